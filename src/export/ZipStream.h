#pragma once

#include "export/OutBuffer.h"

#include <QByteArray>
#include <QByteArrayView>

#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class AtomicFile;
struct isal_zstream;

// A zip archive written front to back into an AtomicFile, every entry
// deflated by ISA-L as it comes: nothing is kept but the entry being
// compressed and the list of entries for the central directory, and
// nothing goes to a temporary file.
//
// A streamed entry's local header carries bit 3 (sizes and CRC-32 in a
// data descriptor after the data) and no zip64 extra field. Zip64 is used
// only where a number needs it, as Go's and Java's archive writers do and
// Excel reads: a data descriptor with 8-byte sizes for an entry of 4 GiB
// or more, in the central directory a zip64 extra field with just the
// sizes (and the local header's offset, past 4 GiB) that do not fit, and
// the zip64 end records only when the central directory starts past
// 4 GiB. Every header says version 4.5 needed, as Excel's own files do.
class ZipStream {
public:
    explicit ZipStream(AtomicFile& file);
    ~ZipStream();
    ZipStream(const ZipStream&) = delete;
    ZipStream& operator=(const ZipStream&) = delete;

    // A small entry whole: sizes and CRC-32 in its local header.
    void addEntry(QByteArrayView name, QByteArrayView data);

    // A streamed entry: beginEntry(), write() any number of times, then
    // endEntry(). The entry opens with head, kept as a stored deflate block
    // so that endEntry() can put its final bytes (of the same length) in
    // its place; the file and the CRC-32 are fixed up then.
    void beginEntry(QByteArrayView name, QByteArrayView head);
    void write(const char* data, qsizetype n);
    // As write(), on the archive's own thread: returns at once, and data
    // must stay as it is until the next call of any member but size().
    // An error comes out of that next call.
    void writeLater(const char* data, qsizetype n);
    void endEntry(QByteArrayView head);

    // The central directory and the end records; the archive is then
    // complete in the file's buffer (the file itself is not committed).
    void finish();

    // Bytes of the archive so far (not counting a writeLater() under way).
    qint64 size() const { return m_flushed + m_out.written(); }

    // For tests: sizes and offsets from this one on are written in their
    // zip64 forms (normally 0xFFFFFFFF, the largest a 32-bit field holds).
    void setZip64Limit(quint64 limit) { m_zip64Limit = limit; }

    // Deflate level (ISA-L, 0 to 3).
    static constexpr int Level = 2;

private:
    struct Entry {
        QByteArray name;
        quint32 crc = 0;
        quint64 compressed = 0;
        quint64 uncompressed = 0;
        quint64 offset = 0;
        bool streamed = false;
    };

    // Writes e's local header at out; returns its size.
    static qsizetype localHeader(const Entry& e, char* out);
    void append(const char* data, qsizetype n);
    // One isal_deflate call into the buffer; returns the bytes it made.
    quint64 deflateStep();
    void deflate(const char* data, qsizetype n, bool last);
    void overwrite(quint64 offset, QByteArrayView bytes);
    void flushIfFull();
    // Waits for the piece writeLater() handed over; throws its error.
    void settle();
    void deflateThread();
    bool zip64Sizes(const Entry& e) const { return e.uncompressed >= m_zip64Limit || e.compressed >= m_zip64Limit; }

    AtomicFile& m_file;
    OutBuffer m_out;
    qint64 m_flushed = 0; // bytes already handed to the file
    std::unique_ptr<isal_zstream> m_stream;
    std::unique_ptr<unsigned char[]> m_levelBuffer;
    std::vector<Entry> m_entries;
    // The streamed entry: where its head is, and the CRC-32 of what came
    // after it.
    Entry m_current;
    quint64 m_headOffset = 0;
    qsizetype m_headSize = 0;
    quint32 m_restCrc = 0;
    quint64 m_compressedNow = 0; // the current streamed entry's data so far
    quint64 m_zip64Limit = 0xFFFFFFFFu;
    bool m_open = false;

    // The deflate thread, started by the first writeLater(); one piece at
    // a time.
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_done;
    const char* m_piece = nullptr;
    qsizetype m_pieceSize = 0;
    bool m_busy = false;
    bool m_stop = false;
    std::exception_ptr m_error;
};
