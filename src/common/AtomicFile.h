#pragma once

#include <QByteArray>
#include <QString>

// Every file the program writes goes through here: written as a file with
// no name in the target's folder (O_TMPFILE), through one large buffer, with
// no write left unchecked (a short write, a full disk or the file-size limit
// is an error). commit() links it under a temporary name and puts it in
// place of the target in one rename; dropped without commit(), or when the
// process is killed, the file is gone with its descriptor, so a failure
// never leaves a partial file nor harms an existing one.
//
// Where the file system has no O_TMPFILE, the file is written under a
// hidden temporary name instead, which is removed on SIGINT, SIGTERM and
// SIGHUP too (when the program has no handler of its own for them).
//
// As with an editor's save, an existing file the user may not write is
// refused, a link is written through (the file it points at is replaced,
// with a temporary file beside that one) and the replacement keeps the
// replaced file's permissions. Only a regular file, or none, is replaced:
// a folder, a named pipe, a socket, a device or a loop of links is refused
// before anything is written. Names go to the system in NativeName's bytes.
//
// Errors are FileError; how they read depends on the kind of file.
class AtomicFile {
public:
    enum class Style {
        // Every failure in the classic I/O texts: "File access denied", "Disk full".
        ClassicErrors,
        // Creation failures read "Cannot create file "<name>". <reason>";
        // later ones use the classic texts.
        NamedCreateError,
        // A file the user saves, or the program's settings: every failure
        // reads like a creation failure, and the data reaches the disk
        // before the rename.
        Document,
    };

    // Errors name the file as given here.
    AtomicFile(const QString& fileName, Style style);
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // Append to buffer(), then call flushIfFull() now and then.
    QByteArray& buffer() { return m_buffer; }
    void flushIfFull()
    {
        if (m_buffer.size() >= FlushSize)
            flush();
    }
    void flush();
    // Writes size bytes over what flush() already wrote at offset from the
    // file's start (a length filled in afterwards); the file does not grow.
    // Throws FileError.
    void writeAt(qint64 offset, const char* data, qsizetype size);
    // Flushes, closes and renames over the target. Throws FileError.
    void commit();

    // The open file, for a library that writes it by a name of its own
    // (/proc/self/fd/N); what it writes goes in with commit().
    int descriptor() const { return m_fd; }

    // The absolute path the file replaces (a link's target).
    const QString& targetPath() const { return m_target; }

    static constexpr qsizetype FlushSize = 1 << 20;

    // Off only in a fuzz target that saves thousands of throw-away files a
    // second, where each fsync() costs more than the rest of the run. The
    // programs never turn it off. Process-wide; call before any file is
    // written.
    static void setSyncBeforeRename(bool on) noexcept;

    // Removes every named temporary file now, for a process about to end
    // without unwinding. Async-signal-safe.
    static void removeTemporaryFiles() noexcept;

private:
    enum class Step { Create, Write, Replace };
    [[noreturn]] void fail(int systemError, Step step) const;
    [[noreturn]] void failNamed(const QString& reason, int systemError) const;
    // A fresh hidden name beside the target.
    QString temporaryName() const;
    void createNamed();
    // Gives the nameless file the temporary name.
    void linkUnnamed();
    void discard() noexcept;
    // All of data, at offset (at the file's position when negative).
    void writeFully(const char* data, qsizetype size, qint64 offset);

    Style m_style;
    QString m_shownName;
    QString m_target;
    // The named temporary file, while one exists.
    QString m_temporary;
    QByteArray m_buffer;
    int m_fd = -1;
    // The slot of m_temporary in the list the signal handler removes.
    int m_signalSlot = -1;
};
