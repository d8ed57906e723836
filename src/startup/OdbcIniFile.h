#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// The user's data-source file (odbc.ini) as unixODBC finds it, changed all
// or nothing: the new content goes to a copy that replaces the file in one
// rename, under an exclusive lock on a lock file beside it, so that a kill
// or a second program never leaves it cut short or mixed. Sections this
// does not change stay byte for byte.
namespace OdbcIniFile {

struct Entry {
    QString key;
    QString value;
    bool operator==(const Entry& other) const;
};

// $ODBCINI, else ~/.odbc.ini.
QString userPath();

// An exclusive flock() on "<file>.lock", held until this goes.
class Lock {
public:
    Lock() = default;
    // Waits for the lock; throws FileError when the lock file cannot be
    // opened.
    explicit Lock(const QString& file);
    ~Lock();
    Lock(Lock&& other) noexcept;
    Lock& operator=(Lock&& other) noexcept;
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

    bool held() const { return m_fd >= 0; }
    void release() noexcept;

private:
    int m_fd = -1;
};

// The key=value lines of the first section of that name (ASCII letter
// case aside, as libodbcinst has it), in file order; nullopt without one.
// Blanks around "=" do not count; lines starting with "#" or ";" are
// comments; a line ends at a NUL, as libodbcinst reads it.
std::optional<QList<Entry>> section(const QByteArray& content, const QString& name);

// content with the section of that name made of entries alone: replaced
// where it is (later sections of the same name are dropped), appended
// otherwise.
QByteArray withSection(const QByteArray& content, const QString& name, const QList<Entry>& entries);

// content with key set to value in the section, which is made when
// missing; the other lines of the section stay.
QByteArray withValue(const QByteArray& content, const QString& section, const Entry& entry);

// Replaces the file with content through a copy (see above); the caller
// holds the Lock. Throws FileError.
void replace(const QString& path, const QByteArray& content);

} // namespace OdbcIniFile
