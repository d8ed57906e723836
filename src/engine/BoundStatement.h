#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

// A statement as it goes to the database: its text, with the "::" rule of
// its database applied (ParameterScan::bind), and its parameters, each a
// place in the text bound to the value given for its name. A backend
// writes each parameter as its own placeholder ("?", "$1", "?1") and hands
// the values to the driver apart from the text: a value never becomes SQL.
class BoundStatement {
public:
    struct Parameter {
        // Where its ":name" stands in text().
        qsizetype start = 0;
        qsizetype length = 0;
        // Which of values() it takes.
        int value = 0;
    };

    BoundStatement() = default;
    // A statement without parameters.
    BoundStatement(QString text) : m_text(std::move(text)) {}
    BoundStatement(const char* text) : m_text(QString::fromUtf8(text)) {}
    // parameters in the order they stand in text.
    BoundStatement(QString text, QList<Parameter> parameters, QStringList values);

    const QString& text() const { return m_text; }
    const QList<Parameter>& parameters() const { return m_parameters; }
    // One a distinct name, in the order the names are first used.
    const QStringList& values() const { return m_values; }
    bool hasParameters() const { return !m_parameters.isEmpty(); }

    // How a backend writes a parameter, from the index of its value.
    using Placeholder = std::function<QString(int value)>;
    static QString questionMark(int value);   // "?": ODBC
    static QString dollarNumber(int value);   // "$1": PostgreSQL
    static QString questionNumber(int value); // "?1": SQLite

    // The text with each parameter written as its placeholder. One that
    // would run into the word before it ("select:x") is set apart by a
    // space.
    QString rendered(const Placeholder& placeholder) const;
    // The values in the order the parameters stand in the text: one for
    // each "?".
    QStringList valuesInTextOrder() const;
    // A place in rendered(placeholder), in characters from 1 as PostgreSQL
    // counts them, as the same place in text(); a parameter's placeholder
    // is its ":name". Below 1 it stays as it is.
    int textPosition(int position, const Placeholder& placeholder) const;

private:
    // What goes in place of the parameter: its placeholder, after a space
    // where one is needed.
    QString written(const Parameter& parameter, const Placeholder& placeholder) const;

    QString m_text;
    QList<Parameter> m_parameters;
    QStringList m_values;
};
