#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// The table descriptions of objects.ini: a flat list of name=description
// lines in file order. Sections and lines without "=" match nothing.
class ObjectDescriptions {
public:
    // objects.ini in the given folder (with or without a trailing "/").
    static QString filePath(const QString& programDir);

    // Reads the whole file as CP950. Throws FileError
    // "Cannot open file "<path>". <reason>" and leaves the list empty.
    void load(const QString& path);
    // Replaces the lines by those of the bytes: a line ends at CR, LF or
    // CR LF; everything from the first zero byte on is ignored.
    void parse(const QByteArray& bytes);
    void clear() { m_lines.clear(); }

    const QStringList& lines() const { return m_lines; }

    // The text after the first "=" of the first line whose text before it
    // equals name by the locale, ignoring case. Empty when none does.
    QString description(const QString& name) const;

private:
    QStringList m_lines;
};
