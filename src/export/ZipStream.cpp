/*
 * Writes a zip archive front to back through a buffer that drains into a file, with one ISA-L
 * state reset for each entry. A whole entry is deflated behind a gap that its local header then
 * fills; a streamed one starts with a replaceable head and ends with a data descriptor. Finished
 * entries collect in a list, from which finish() writes the central directory. A single worker
 * thread may compress one piece at a time, and the calls that add to the archive first wait for it
 * in settle(), so buffer, deflate state and running CRC are never used by two threads at once.
 */
#include "export/ZipStream.h"

#include "common/AppError.h"
#include "common/AtomicFile.h"

#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>
#include <zlib.h>

#include <cstring>

namespace {

constexpr quint16 kVersion = 45; // 4.5: zip64
constexpr quint16 kDataDescriptor = 0x0008;
constexpr quint16 kDeflated = 8;
// 1980-01-01 00:00, the earliest a DOS date holds, as libxlsxwriter and
// most writers of generated files put.
constexpr quint16 kDosTime = 0;
// A DOS date packs the year since 1980 from bit 9 up, the month from bit 5 and the day in the low
// five bits, so January 1st 1980 is 33.
constexpr quint16 kDosDate = (1 << 5) | 1;
// In a 32-bit field of the central directory or end record this value sends the reader to the
// zip64 field instead.
constexpr quint32 kMax32 = 0xFFFFFFFFu;
// Room asked of the output buffer before each deflate call.
constexpr qsizetype kOutRoom = 256 * 1024;

// Puts little-endian numbers at a moving pointer, whatever the machine's own byte order:
// u32(0x04034b50) gives 50 4b 03 04. Nothing checks the room, so callers reserve all of it with
// need() first.
class Bytes {
public:
    explicit Bytes(char* p) : m_start(p), m_p(p) {}
    void u8(quint8 v) { *m_p++ = char(v); }
    void u16(quint16 v)
    {
        m_p[0] = char(v);
        m_p[1] = char(v >> 8);
        m_p += 2;
    }
    void u32(quint32 v)
    {
        for (int i = 0; i < 4; ++i)
            m_p[i] = char(v >> (8 * i));
        m_p += 4;
    }
    void u64(quint64 v)
    {
        for (int i = 0; i < 8; ++i)
            m_p[i] = char(v >> (8 * i));
        m_p += 8;
    }
    void bytes(QByteArrayView b)
    {
        // An empty view may hold a null pointer, which memcpy must not get even for zero bytes.
        if (!b.isEmpty())
            std::memcpy(m_p, b.data(), size_t(b.size()));
        m_p += b.size();
    }
    char* end() const { return m_p; }
    qsizetype size() const { return m_p - m_start; }

private:
    char* m_start;
    char* m_p;
};

// Continues a running CRC: 0 starts one, and an earlier result passed back in carries it on over
// the next piece.
quint32 crc32Of(quint32 crc, const char* data, qsizetype n)
{
    // ISA-L's CRC-32 is zlib's and gzip's, folded with carry-less
    // multiplication where the processor has it.
    if (n <= 0)
        return crc;
    return crc32_gzip_refl(crc, reinterpret_cast<const unsigned char*>(data), quint64(n));
}

[[noreturn]] void deflateFailed(int code)
{
    throw AppError(QStringLiteral("Compression failed (%1)").arg(code));
}

} // namespace

ZipStream::ZipStream(AtomicFile& file)
    : m_file(file)
    , m_out(file)
    , m_stream(std::make_unique<isal_zstream>())
    , m_levelBuffer(std::make_unique<unsigned char[]>(ISAL_DEF_LVL2_DEFAULT))
{
    static_assert(Level == 2, "the level buffer is sized for level 2");
    // The init call sets defaults, so level, buffer and format have to come after it. The
    // isal_deflate_reset() of each entry leaves them in place.
    isal_deflate_init(m_stream.get());
    m_stream->level = Level;
    m_stream->level_buf = m_levelBuffer.get();
    m_stream->level_buf_size = ISAL_DEF_LVL2_DEFAULT;
    // Raw deflate without a gzip or zlib wrapper, which is what a zip entry holds.
    m_stream->gzip_flag = IGZIP_DEFLATE;
    m_stream->flush = NO_FLUSH;
}

ZipStream::~ZipStream()
{
    if (m_thread.joinable()) {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            // Set under the mutex, so that the thread cannot miss it between testing its condition
            // and going to sleep. A piece already being compressed is finished before the join
            // returns.
            m_stop = true;
        }
        m_wake.notify_one();
        m_thread.join();
    }
}

void ZipStream::deflateThread()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_busy || m_stop; });
        if (m_stop)
            return;
        const char* data = m_piece;
        const qsizetype n = m_pieceSize;
        // Compression runs unlocked. m_busy stays true meanwhile, and that alone keeps settle()
        // waiting and the caller away from the buffer and the deflate state.
        lock.unlock();
        std::exception_ptr error;
        // An exception leaving a thread's function would end the program, so it is kept for
        // settle() to throw in the caller's thread.
        try {
            append(data, n);
        } catch (...) {
            error = std::current_exception();
        }
        lock.lock();
        if (error && !m_error)
            m_error = error;
        m_busy = false;
        m_done.notify_one();
    }
}

void ZipStream::settle()
{
    if (!m_thread.joinable())
        return;
    std::unique_lock<std::mutex> lock(m_mutex);
    m_done.wait(lock, [this] { return !m_busy; });
    if (m_error) {
        // Once failed, the archive is of no use: every later call fails.
        std::rethrow_exception(m_error);
    }
}

void ZipStream::writeLater(const char* data, qsizetype n)
{
    // The piece before must be done, since there is only one slot for a piece; its error, if any,
    // comes out here.
    settle();
    if (n <= 0)
        return;
    if (!m_thread.joinable())
        m_thread = std::thread([this] { deflateThread(); });
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_piece = data;
        m_pieceSize = n;
        m_busy = true;
    }
    m_wake.notify_one();
}

void ZipStream::flushIfFull()
{
    if (m_out.written() >= AtomicFile::FlushSize) {
        // Has to grow by exactly what leaves the buffer: size() and every offset in the archive
        // are m_flushed plus what is still buffered.
        m_flushed += m_out.written();
        m_out.flushIfFull();
    }
}

// Needs room for 30 fixed bytes and the name at out. The 30 also stand in the room asked for by
// addEntry() and beginEntry(), so a change here must be made there.
qsizetype ZipStream::localHeader(const Entry& e, char* out)
{
    Bytes b(out);
    b.u32(0x04034b50);
    b.u16(kVersion);
    b.u16(e.streamed ? kDataDescriptor : 0);
    b.u16(kDeflated);
    b.u16(kDosTime);
    b.u16(kDosDate);
    // A streamed entry's CRC-32 and sizes follow its data (zeros here); a
    // whole one's are never past 4 GiB, its data being in memory.
    b.u32(e.crc);
    b.u32(quint32(e.compressed));
    b.u32(quint32(e.uncompressed));
    b.u16(quint16(e.name.size()));
    b.u16(0); // no extra field
    b.bytes(e.name);
    return b.size();
}

quint64 ZipStream::deflateStep()
{
    isal_zstream& s = *m_stream;
    char* out = m_out.need(kOutRoom);
    s.next_out = reinterpret_cast<uint8_t*>(out);
    s.avail_out = quint32(kOutRoom);
    const int rc = isal_deflate(&s);
    if (rc != COMP_OK)
        deflateFailed(rc);
    // The room not left over is what was made: with 200000 of the 262144 bytes still free, 62144
    // were produced.
    const qsizetype produced = kOutRoom - qsizetype(s.avail_out);
    m_out.advance(out + produced);
    return quint64(produced);
}

// Feeds the input in pieces of at most 1 GiB, as avail_in has 32 bits. With last set, 2.5 GiB go
// in as 1, 1 and 0.5, and only the third may end the stream. Without last, ISA-L may hold back
// some output until a later call, so m_compressedNow is final only after the last one.
void ZipStream::deflate(const char* data, qsizetype n, bool last)
{
    isal_zstream& s = *m_stream;
    s.end_of_stream = last ? 1 : 0;
    for (;;) {
        const quint32 in = quint32(std::min<qsizetype>(n, qsizetype(1) << 30));
        s.next_in = reinterpret_cast<uint8_t*>(const_cast<char*>(data));
        s.avail_in = in;
        if (in < n)
            s.end_of_stream = 0;
        do {
            m_compressedNow += deflateStep();
            flushIfFull();
        } while (s.avail_in > 0 || (s.end_of_stream && s.internal_state.state != ZSTATE_END));
        data += in;
        n -= in;
        if (n == 0)
            break;
        s.end_of_stream = last ? 1 : 0;
    }
}

void ZipStream::addEntry(QByteArrayView name, QByteArrayView data)
{
    settle();
    Q_ASSERT(!m_open && data.size() < (qsizetype(1) << 31));
    Entry e;
    e.name = name.toByteArray();
    e.offset = quint64(size());
    e.uncompressed = quint64(data.size());
    e.crc = crc32Of(0, data.data(), data.size());
    // Room for the local header, filled in once the data is deflated; the
    // entry stays in the buffer until then.
    const qsizetype headerAt = m_out.written();
    const qsizetype headerSize = 30 + e.name.size();
    m_out.advance(m_out.need(headerSize) + headerSize);
    isal_deflate_reset(m_stream.get());
    isal_zstream& s = *m_stream;
    s.end_of_stream = 1;
    s.next_in = reinterpret_cast<uint8_t*>(const_cast<char*>(data.data()));
    s.avail_in = quint32(data.size());
    do {
        // Calls deflateStep() directly, because deflate() may flush between steps and the gap for
        // the header must still be in the buffer afterwards.
        e.compressed += deflateStep();
    } while (s.avail_in > 0 || s.internal_state.state != ZSTATE_END);
    // The gap is found again by its offset, which stays right even if need() has moved the buffer
    // since.
    localHeader(e, m_out.at(headerAt));
    m_entries.push_back(std::move(e));
    flushIfFull();
}

void ZipStream::beginEntry(QByteArrayView name, QByteArrayView head)
{
    settle();
    Q_ASSERT(!m_open && head.size() <= 0xFFFF);
    m_current = Entry();
    m_current.name = name.toByteArray();
    m_current.offset = quint64(size());
    m_current.streamed = true;
    char* const start = m_out.need(30 + m_current.name.size() + 5 + head.size());
    char* p = start + localHeader(m_current, start);
    // A stored block, not the last: BFINAL 0 and BTYPE 00 in the first
    // bits, the rest of the byte unused; then the length and its
    // complement, then the bytes.
    Bytes b(p);
    b.u8(0);
    b.u16(quint16(head.size()));
    b.u16(quint16(~quint16(head.size())));
    // Taken before advance(), while size() still gives the entry's start: an entry at 1000 with a
    // name of 10 bytes has its head at 1000 + 30 + 10 + 5 = 1045.
    m_headOffset = quint64(size() + (b.end() - start));
    b.bytes(head);
    m_out.advance(b.end());
    m_headSize = head.size();
    m_compressedNow = 5 + quint64(head.size());
    m_current.uncompressed = quint64(head.size());
    m_restCrc = 0;
    // A stored block ends on a byte boundary, so a fresh deflate stream can follow it directly.
    // Having never seen the head, that stream holds no references back into it, and the head can
    // be replaced without harm to the data after it.
    isal_deflate_reset(m_stream.get());
    m_open = true;
    flushIfFull();
}

void ZipStream::write(const char* data, qsizetype n)
{
    settle();
    append(data, n);
}

// Runs on the caller's thread or on the worker. It must not call settle(): on the worker m_busy is
// true, and it would wait for itself forever.
void ZipStream::append(const char* data, qsizetype n)
{
    Q_ASSERT(m_open);
    if (n <= 0)
        return;
    m_restCrc = crc32Of(m_restCrc, data, n);
    m_current.uncompressed += quint64(n);
    deflate(data, n, false);
}

// Replaces bytes already written, wherever they are now. With 1000 bytes flushed, 200 bytes at
// offset 900 go half into the file and half to the start of the buffer.
void ZipStream::overwrite(quint64 offset, QByteArrayView bytes)
{
    const char* p = bytes.data();
    qsizetype n = bytes.size();
    if (offset < quint64(m_flushed)) {
        const qsizetype inFile = std::min<qsizetype>(n, qsizetype(quint64(m_flushed) - offset));
        m_file.writeAt(qint64(offset), p, inFile);
        p += inFile;
        n -= inFile;
        offset += quint64(inFile);
    }
    if (n > 0)
        std::memcpy(m_out.at(qsizetype(offset - quint64(m_flushed))), p, size_t(n));
}

void ZipStream::endEntry(QByteArrayView head)
{
    settle();
    Q_ASSERT(m_open && head.size() == m_headSize);
    // Ends the deflate stream, which is needed even if nothing was written after the head, as the
    // head's block is not marked as the last.
    deflate(nullptr, 0, true);
    m_open = false;
    overwrite(m_headOffset, head);
    const quint32 headCrc = crc32Of(0, head.data(), head.size());
    // Joins the CRC of the final head to that of the rest, whose length crc32_combine needs, so
    // the data need not be read again.
    m_current.crc = quint32(crc32_combine(headCrc, m_restCrc, z_off_t(m_current.uncompressed - quint64(head.size()))));
    m_current.compressed = m_compressedNow;
    const bool wide = zip64Sizes(m_current);
    Bytes b(m_out.need(24));
    b.u32(0x08074b50);
    b.u32(m_current.crc);
    if (wide) {
        b.u64(m_current.compressed);
        b.u64(m_current.uncompressed);
    } else {
        b.u32(quint32(m_current.compressed));
        b.u32(quint32(m_current.uncompressed));
    }
    m_out.advance(b.end());
    m_entries.push_back(std::move(m_current));
    m_current = Entry();
    flushIfFull();
}

void ZipStream::finish()
{
    settle();
    Q_ASSERT(!m_open);
    const quint64 directoryOffset = quint64(size());
    for (const Entry& e : m_entries) {
        const bool bigSize = e.uncompressed >= m_zip64Limit || e.compressed >= m_zip64Limit;
        // The compressed size goes to the extra field only when it needs
        // to; the uncompressed one whenever a size does (the field order
        // is fixed: uncompressed, compressed, offset).
        const bool bigCompressed = e.compressed >= m_zip64Limit;
        const bool bigOffset = e.offset >= m_zip64Limit;
        // An entry of 5 GiB that deflates to 1 GiB and starts past 4 GiB needs its uncompressed
        // size and its offset here: 16 bytes, after 4 for the field's id and length.
        const quint16 extra = quint16((bigSize ? 8 : 0) + (bigCompressed ? 8 : 0) + (bigOffset ? 8 : 0));
        Bytes b(m_out.need(46 + e.name.size() + 4 + extra));
        b.u32(0x02014b50);
        b.u16(kVersion); // made by 4.5 on MS-DOS: no Unix permissions
        b.u16(kVersion);
        b.u16(e.streamed ? kDataDescriptor : 0);
        b.u16(kDeflated);
        b.u16(kDosTime);
        b.u16(kDosDate);
        b.u32(e.crc);
        b.u32(bigCompressed ? kMax32 : quint32(e.compressed));
        b.u32(bigSize ? kMax32 : quint32(e.uncompressed));
        b.u16(quint16(e.name.size()));
        b.u16(extra ? quint16(4 + extra) : 0);
        b.u16(0); // comment
        b.u16(0); // disk
        b.u16(0); // internal attributes
        b.u32(0); // external attributes
        b.u32(bigOffset ? kMax32 : quint32(e.offset));
        b.bytes(e.name);
        if (extra) {
            b.u16(0x0001);
            b.u16(extra);
            if (bigSize)
                b.u64(e.uncompressed);
            if (bigCompressed)
                b.u64(e.compressed);
            if (bigOffset)
                b.u64(e.offset);
        }
        m_out.advance(b.end());
        flushIfFull();
    }
    const quint64 directorySize = quint64(size()) - directoryOffset;
    const quint64 count = quint64(m_entries.size());
    // 0xFFFF in the 16-bit count is itself the zip64 mark, so an archive of exactly 65535 entries
    // already needs the zip64 records.
    const bool bigCount = count >= 0xFFFF;
    const bool bigDirectory = directoryOffset >= m_zip64Limit || directorySize >= m_zip64Limit;
    Bytes b(m_out.need(56 + 20 + 22));
    if (bigCount || bigDirectory) {
        // Still the position where this record starts, since bytes put through b count in size()
        // only after advance().
        const quint64 recordOffset = quint64(size());
        b.u32(0x06064b50);
        b.u64(44); // the record's size after this field
        b.u16(kVersion);
        b.u16(kVersion);
        b.u32(0);
        b.u32(0);
        b.u64(count);
        b.u64(count);
        b.u64(directorySize);
        b.u64(directoryOffset);
        // The locator.
        b.u32(0x07064b50);
        b.u32(0);
        b.u64(recordOffset);
        b.u32(1);
    }
    b.u32(0x06054b50);
    b.u16(0);
    b.u16(0);
    b.u16(bigCount ? 0xFFFF : quint16(count));
    b.u16(bigCount ? 0xFFFF : quint16(count));
    b.u32(directorySize >= m_zip64Limit ? kMax32 : quint32(directorySize));
    b.u32(directoryOffset >= m_zip64Limit ? kMax32 : quint32(directoryOffset));
    b.u16(0); // no comment
    m_out.advance(b.end());
    m_out.sync();
}
