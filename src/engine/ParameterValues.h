#pragma once

#include <QList>
#include <QString>

#include <optional>
#include <utility>

// The values given for a statement's parameters (":name", see
// ParameterScan), by name. Names match without regard to letter case,
// so ":Id" and ":id" take one value. A value is text, which the database
// casts as it needs; an empty text is a value too.
class ParameterValues {
public:
    // Gives name its value, in place of one it had (spelt as given now).
    void set(const QString& name, const QString& value);
    // The value given for name; none when it has none.
    std::optional<QString> value(const QString& name) const;

    bool isEmpty() const { return m_values.isEmpty(); }
    // Name and value, in the order the names were first given.
    const QList<std::pair<QString, QString>>& entries() const { return m_values; }

    static bool sameName(const QString& a, const QString& b);

    bool operator==(const ParameterValues& other) const = default;

private:
    QList<std::pair<QString, QString>> m_values;
};
