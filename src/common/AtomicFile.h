#pragma once

#include <QByteArray>
#include <QString>

// Every file the program writes goes through here: written under a
// temporary name in the target's folder, through one large buffer, with no
// write left unchecked (a short write, a full disk or the file-size limit is
// an error). commit() puts it in place of the target in one rename; dropped
// without commit(), the temporary file is removed, so a failure never
// leaves a partial file nor harms an existing one.
//
// As with an editor's save, an existing file the user may not write is
// refused, a link is written through (the file it points at is replaced,
// with a temporary file beside that one) and the replacement keeps the
// replaced file's permissions.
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
    // Flushes, closes and renames over the target. Throws FileError.
    void commit();

    // The absolute path the file replaces (a link's target).
    const QString& targetPath() const { return m_target; }
    const QString& temporaryPath() const { return m_temporary; }

    static constexpr qsizetype FlushSize = 1 << 20;

private:
    enum class Step { Create, Write, Replace };
    [[noreturn]] void fail(int systemError, Step step) const;
    [[noreturn]] void failNamed(const QString& reason, int systemError) const;
    void discard() noexcept;

    Style m_style;
    QString m_shownName;
    QString m_target;
    QString m_temporary;
    QByteArray m_buffer;
    int m_fd = -1;
};
