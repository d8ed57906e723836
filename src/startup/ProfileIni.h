#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// Reads an ini file the way the Windows profile-string functions do, so that
// settings files written on Windows read the same here:
// - section and key names match ignoring letter case, blanks around them
//   do not count;
// - the value is the text after the first "=", blanks trimmed, one pair of
//   enclosing quotes (both " or both ') removed, at most 2047 bytes of it;
// - the first of duplicate sections, and the first of duplicate keys in it,
//   wins; lines starting with ";" and keys before any section are not seen;
//   a ";" later in a line is part of the value;
// - CR, LF and CR LF all end a line; names and values are CP950.
class ProfileIni {
public:
    static constexpr int MaxValueBytes = 2047;

    ProfileIni() = default;
    // A missing file reads as an empty one; one that exists but cannot be
    // read throws a FileError naming it.
    static ProfileIni fromFile(const QString& path);
    static ProfileIni fromBytes(const QByteArray& content);

    // nullopt when the section or the key is missing; "" for "key=".
    std::optional<QString> value(const QString& section, const QString& key) const;
    QString readString(const QString& section, const QString& key, const QString& defaultValue) const
    {
        return value(section, key).value_or(defaultValue);
    }

    // Overwrites the names and values read, for a file that holds a secret
    // (the settings' password); the file reads as empty afterwards.
    void wipe() noexcept;

private:
    struct Entry {
        QString key;
        QByteArray value; // trimmed, unquoted, not yet cut
    };
    struct Section {
        QString name;
        QList<Entry> entries;
    };
    QList<Section> m_sections;
};
