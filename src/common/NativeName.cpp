/*
 * Turns file names from bytes to QString and back without loss. decode() splits the bytes into
 * valid UTF-8 runs and stray bytes, which become escapes; encode() finds those escapes and
 * converts the text between them through QFile. absolute() joins folder and name as bytes, after
 * encode(). Both directions rely on the same escape range and the 0xDC00 offset, so a change to
 * one must be matched in the other.
 */
#include "common/NativeName.h"

#include <QFile>

#include <cerrno>
#include <unistd.h>

namespace NativeName {

namespace {

constexpr char16_t kFirstEscape = 0xDC80;
constexpr char16_t kLastEscape = 0xDCFF;

// The length of the valid UTF-8 sequence at p (strict: no overlong form, no
// surrogate, nothing past U+10FFFF), or 0.
qsizetype sequenceAt(const unsigned char* p, qsizetype left)
{
    const unsigned char b = p[0];
    if (b < 0x80)
        return 1;
    qsizetype n = 0;
    // Only the second byte can have a narrower range. E0 80 80 is refused as overlong because lo
    // is A0 there, and ED A0 80, a surrogate, because hi is 9F.
    unsigned char lo = 0x80;
    unsigned char hi = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
        n = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
        n = 3;
        if (b == 0xE0)
            lo = 0xA0;
        else if (b == 0xED)
            hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        n = 4;
        if (b == 0xF0)
            lo = 0x90;
        else if (b == 0xF4)
            hi = 0x8F;
    } else {
        return 0;
    }
    if (left < n || p[1] < lo || p[1] > hi)
        return 0;
    for (qsizetype i = 2; i < n; ++i) {
        if (p[i] < 0x80 || p[i] > 0xBF)
            return 0;
    }
    return n;
}

bool isEscape(QStringView name, qsizetype i)
{
    const char16_t c = name[i].unicode();
    // After a high surrogate this is half of a real character: D83D DC80 is U+1F480, not an
    // escaped byte 80.
    return c >= kFirstEscape && c <= kLastEscape && (i == 0 || !name[i - 1].isHighSurrogate());
}

} // namespace

QString decode(const QByteArray& bytes)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
    const qsizetype size = bytes.size();
    QString out;
    out.reserve(size);
    qsizetype run = 0; // start of the valid bytes not yet decoded
    qsizetype i = 0;
    while (i < size) {
        const qsizetype n = sequenceAt(p + i, size - i);
        if (n > 0) {
            i += n;
            continue;
        }
        out += QString::fromUtf8(bytes.constData() + run, i - run);
        // Byte A4 becomes U+DCA4. ASCII is always a valid sequence, so only bytes from 80 up get
        // here and the result stays within the escape range.
        out += QChar(char16_t(0xDC00 + p[i]));
        run = ++i;
    }
    out += QString::fromUtf8(bytes.constData() + run, size - run);
    return out;
}

QByteArray encode(const QString& name)
{
    QByteArray out;
    out.reserve(name.size());
    qsizetype run = 0;
    for (qsizetype i = 0; i < name.size(); ++i) {
        if (!isEscape(name, i))
            continue;
        out += QFile::encodeName(name.mid(run, i - run));
        out += char(name[i].unicode() - 0xDC00);
        run = i + 1;
    }
    out += QFile::encodeName(name.mid(run));
    return out;
}

bool isUtf8(const QString& name)
{
    for (qsizetype i = 0; i < name.size(); ++i) {
        if (isEscape(name, i))
            return false;
    }
    return true;
}

QByteArray absolute(const QString& name)
{
    QByteArray path = encode(name);
    if (path.startsWith('/'))
        return path;
    QByteArray folder(4096, Qt::Uninitialized);
    // ERANGE means the buffer is too small for the path, so it doubles until the path fits.
    while (::getcwd(folder.data(), size_t(folder.size())) == nullptr) {
        if (errno != ERANGE)
            return path; // the relative name then, as open() would take it
        folder.resize(folder.size() * 2);
    }
    folder.truncate(qsizetype(qstrlen(folder.constData())));
    if (!folder.endsWith('/'))
        folder += '/';
    return folder + path;
}

} // namespace NativeName
