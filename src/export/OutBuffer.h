#pragma once

#include "common/AtomicFile.h"

#include <QByteArray>

#include <cstring>

// Writes into an AtomicFile's buffer by pointer: room is made in large
// steps, so a cell costs a compare, not a QByteArray call. The buffer's
// size counts the room too until sync() sets it back to what was written;
// flushIfFull(), flush() and commit() do that first.
class OutBuffer {
public:
    explicit OutBuffer(AtomicFile& file) : m_file(file) { attach(); }
    OutBuffer(const OutBuffer&) = delete;
    OutBuffer& operator=(const OutBuffer&) = delete;

    // Room for n more bytes at the returned pointer; advance() past what
    // was written.
    char* need(qsizetype n)
    {
        if (m_end - m_p < n)
            grow(n);
        return m_p;
    }
    void advance(char* end) { m_p = end; }
    void put(char c)
    {
        *need(1) = c;
        ++m_p;
    }
    void put(const char* bytes, qsizetype n)
    {
        // An empty view may have no pointer at all, which memcpy must not see.
        if (n <= 0)
            return;
        std::memcpy(need(n), bytes, size_t(n));
        m_p += n;
    }
    qsizetype written() const { return m_p - m_begin; }
    // What was written at offset, for filling in a length afterwards.
    char* at(qsizetype offset) { return m_begin + offset; }

    void sync() { m_file.buffer().resize(written()); }
    // Writes out what is there once it is past the file's flush size.
    void flushIfFull()
    {
        if (written() >= AtomicFile::FlushSize) {
            sync();
            m_file.flush();
            attach();
        }
    }
    // Writes out everything written so far.
    void flush()
    {
        sync();
        m_file.flush();
        attach();
    }
    void commit()
    {
        sync();
        m_file.commit();
        attach();
    }

private:
    static constexpr qsizetype kStep = 64 * 1024;

    void attach() { reserveFrom(m_file.buffer().size(), kStep); }
    // Doubling, so a long value costs a few copies, not one per step.
    void grow(qsizetype n) { reserveFrom(written(), qMax(n, qMax(kStep, written()))); }
    void reserveFrom(qsizetype used, qsizetype room)
    {
        QByteArray& b = m_file.buffer();
        const qsizetype size = used + room > b.capacity() ? used + room : b.capacity();
        b.resize(size);
        m_begin = b.data();
        m_p = m_begin + used;
        m_end = m_begin + size;
    }

    AtomicFile& m_file;
    char* m_begin = nullptr;
    char* m_p = nullptr;
    char* m_end = nullptr;
};
