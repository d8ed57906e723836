#pragma once

#include <QByteArray>
#include <QString>

// An output file written under a temporary name in the target's folder,
// through one large buffer. commit() puts it in place of the target in one
// rename; dropped without commit(), the temporary file is removed, so a failed
// export never leaves a partial file nor harms an existing one.
//
// Errors are FileError. How creation failures read differs between the
// exports: the worksheet names the file and the system's reason, the text
// export uses the classic I/O texts.
class AtomicFile {
public:
    enum class CreateErrorStyle { NamedReason, ClassicText };

    AtomicFile(const QString& fileName, CreateErrorStyle style);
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

    const QString& targetPath() const { return m_target; }
    const QString& temporaryPath() const { return m_temporary; }

    static constexpr qsizetype FlushSize = 1 << 20;

private:
    [[noreturn]] void raiseIoError(int systemError, bool creating) const;
    void discard() noexcept;

    QString m_target;
    QString m_temporary;
    QByteArray m_buffer;
    int m_fd = -1;
};
