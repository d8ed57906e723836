#include "common/Cp950.h"

#include "common/AppError.h"
#include "common/IcuConverter.h"

#include <atomic>

namespace {

// Characters this thread wrote as "?", by either path.
thread_local quint64 t_replaced = 0;

// One converter per thread: ICU converters are stateful and not thread-safe.
IcuConverter& threadConverter()
{
    thread_local IcuConverter c("windows-950", &t_replaced);
    return c;
}

// ICU's answer for each UTF-16 unit outside the surrogates, asked once per
// unit and process: windows-950 is stateless, so a unit's bytes never depend
// on its neighbours. An entry is its bytes plus one (0x0001-0x0100 one byte,
// 0x8141 on two), kNoForm for "?", 0 not asked yet. Threads that race on an
// entry store the same value.
constexpr quint16 kNoForm = 0xFFFF;
std::atomic<quint16> g_units[0x10000];

quint16 askIcu(char16_t unit)
{
    IcuConverter& c = threadConverter();
    QList<char32_t> missing;
    QByteArray bytes;
    c.setRecord(&missing);
    bool converted = true;
    try {
        c.append(bytes, QStringView(&unit, 1));
    } catch (const AppError&) {
        converted = false;
    }
    c.setRecord(nullptr);
    quint16 entry = kNoForm;
    if (converted && missing.isEmpty()) {
        if (bytes.size() == 1)
            entry = quint16(quint8(bytes[0]) + 1);
        else if (bytes.size() == 2)
            entry = quint16(((quint8(bytes[0]) << 8) | quint8(bytes[1])) + 1);
    }
    g_units[unit].store(entry, std::memory_order_relaxed);
    return entry;
}

} // namespace

namespace Cp950 {

char* encodeInto(char* dst, QStringView text)
{
    const char16_t* src = text.utf16();
    const qsizetype n = text.size();
    quint64 replaced = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t u = src[i];
        if (u < 0x80) {
            *dst++ = char(u);
            continue;
        }
        if (QChar::isSurrogate(u))
            return nullptr;
        quint16 entry = g_units[u].load(std::memory_order_relaxed);
        if (entry == 0)
            entry = askIcu(u);
        if (entry == kNoForm) {
            *dst++ = '?';
            ++replaced;
        } else if (entry <= 0x100) {
            *dst++ = char(entry - 1);
        } else {
            const unsigned bytes = entry - 1u;
            *dst++ = char(bytes >> 8);
            *dst++ = char(bytes & 0xFF);
        }
    }
    t_replaced += replaced;
    return dst;
}

void appendEncoded(QByteArray& out, QStringView text)
{
    if (text.isEmpty())
        return;
    const qsizetype base = out.size();
    out.resize(base + text.size() * 2);
    char* const start = out.data() + base;
    if (char* end = encodeInto(start, text)) {
        out.resize(base + (end - start));
        return;
    }
    // Surrogates: the whole text through ICU, which knows the pairs.
    out.resize(base);
    threadConverter().append(out, text);
}

quint64 replacedCount()
{
    return t_replaced;
}

QList<char32_t> unmappable(QStringView text)
{
    QList<char32_t> found;
    IcuConverter& c = threadConverter();
    c.setRecord(&found);
    try {
        QByteArray scratch;
        c.append(scratch, text);
    } catch (...) {
        c.setRecord(nullptr);
        throw;
    }
    c.setRecord(nullptr);
    return found;
}

QByteArray encode(QStringView text)
{
    QByteArray out;
    appendEncoded(out, text);
    return out;
}

QString decode(QByteArrayView bytes)
{
    if (bytes.isEmpty())
        return {};
    const char* src = bytes.data();
    const qsizetype n = bytes.size();
    qsizetype i = 0;
    while (i < n && static_cast<unsigned char>(src[i]) < 0x80)
        ++i;
    if (i == n)
        return QString::fromLatin1(src, n);
    return threadConverter().decode(bytes);
}

std::optional<QString> decodeExact(QByteArrayView bytes)
{
    // Rare (a file being opened): a converter of its own that stops at the
    // first byte sequence it cannot map, instead of the shared one's U+FFFD.
    IcuConverter exact("windows-950");
    return exact.decodeExact(bytes);
}

} // namespace Cp950
