#include "common/Cp950.h"

#include <QScopeGuard>

#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>

#include <atomic>
#include <stdexcept>

namespace {

// Characters this thread wrote as "?", by either path.
thread_local quint64 t_replaced = 0;

// One converter per thread: ICU converters are stateful and not thread-safe.
class Converter {
public:
    Converter()
    {
        UErrorCode status = U_ZERO_ERROR;
        m_cnv = ucnv_open("windows-950", &status);
        if (U_FAILURE(status))
            throw std::runtime_error("ICU has no windows-950 converter");
        // Unmappable characters become '?', not the SUB byte 0x1A.
        status = U_ZERO_ERROR;
        ucnv_setSubstChars(m_cnv, "?", 1, &status);
        status = U_ZERO_ERROR;
        ucnv_setFromUCallBack(m_cnv, substitute, this, nullptr, nullptr, &status);
        if (U_FAILURE(status))
            throw std::runtime_error("ICU refused the substitution callback");
    }
    ~Converter() { ucnv_close(m_cnv); }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
    UConverter* get() { return m_cnv; }

    QList<char32_t>* record = nullptr; // set while unmappable() collects

private:
    // Called by ICU only for what has no mapping: counts, then writes '?'.
    static void substitute(const void* context, UConverterFromUnicodeArgs* args, const UChar* codeUnits, int32_t length,
                           UChar32 codePoint, UConverterCallbackReason reason, UErrorCode* err)
    {
        if (reason == UCNV_UNASSIGNED || reason == UCNV_ILLEGAL || reason == UCNV_IRREGULAR) {
            auto* self = static_cast<Converter*>(const_cast<void*>(context));
            if (self->record)
                self->record->append(char32_t(codePoint));
            else
                ++t_replaced;
        }
        UCNV_FROM_U_CALLBACK_SUBSTITUTE(nullptr, args, codeUnits, length, codePoint, reason, err);
    }

    UConverter* m_cnv = nullptr;
};

Converter& threadConverter()
{
    thread_local Converter c;
    return c;
}

UConverter* converter()
{
    UConverter* cnv = threadConverter().get();
    ucnv_reset(cnv);
    return cnv;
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
    Converter& c = threadConverter();
    QList<char32_t> missing;
    c.record = &missing;
    char bytes[8];
    UErrorCode status = U_ZERO_ERROR;
    const int32_t len
        = ucnv_fromUChars(converter(), bytes, sizeof bytes, reinterpret_cast<const UChar*>(&unit), 1, &status);
    c.record = nullptr;
    quint16 entry = kNoForm;
    if (U_SUCCESS(status) && missing.isEmpty()) {
        if (len == 1)
            entry = quint16(quint8(bytes[0]) + 1);
        else if (len == 2)
            entry = quint16(((quint8(bytes[0]) << 8) | quint8(bytes[1])) + 1);
    }
    g_units[unit].store(entry, std::memory_order_relaxed);
    return entry;
}

void appendThroughIcu(QByteArray& out, QStringView text)
{
    const char16_t* src = text.utf16();
    const qsizetype n = text.size();
    UConverter* cnv = converter();
    const qsizetype base = out.size();
    const int32_t cap = int32_t(n * 2 + 8);
    out.resize(base + cap);
    UErrorCode status = U_ZERO_ERROR;
    const int32_t len
        = ucnv_fromUChars(cnv, out.data() + base, cap, reinterpret_cast<const UChar*>(src), int32_t(n), &status);
    if (U_FAILURE(status) && status != U_STRING_NOT_TERMINATED_WARNING)
        throw std::runtime_error("CP950 conversion failed");
    out.resize(base + len);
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
    appendThroughIcu(out, text);
}

quint64 replacedCount()
{
    return t_replaced;
}

QList<char32_t> unmappable(QStringView text)
{
    QList<char32_t> found;
    Converter& c = threadConverter();
    c.record = &found;
    try {
        QByteArray scratch;
        appendThroughIcu(scratch, text);
    } catch (...) {
        c.record = nullptr;
        throw;
    }
    c.record = nullptr;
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
    UConverter* cnv = converter();
    QString out(n + 1, Qt::Uninitialized);
    UErrorCode status = U_ZERO_ERROR;
    const int32_t len
        = ucnv_toUChars(cnv, reinterpret_cast<UChar*>(out.data()), int32_t(out.size()), src, int32_t(n), &status);
    if (U_FAILURE(status) && status != U_STRING_NOT_TERMINATED_WARNING)
        throw std::runtime_error("CP950 conversion failed");
    out.truncate(len);
    return out;
}

std::optional<QString> decodeExact(QByteArrayView bytes)
{
    // Rare (a file being opened): a converter of its own that stops at the
    // first byte sequence it cannot map, instead of the shared one's U+FFFD.
    UErrorCode status = U_ZERO_ERROR;
    UConverter* cnv = ucnv_open("windows-950", &status);
    if (U_FAILURE(status))
        throw std::runtime_error("ICU has no windows-950 converter");
    const auto closer = qScopeGuard([cnv] { ucnv_close(cnv); });
    ucnv_setToUCallBack(cnv, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    if (U_FAILURE(status))
        throw std::runtime_error("ICU refused the stop callback");
    QString out(bytes.size() + 1, Qt::Uninitialized);
    const int32_t len = ucnv_toUChars(cnv, reinterpret_cast<UChar*>(out.data()), int32_t(out.size()), bytes.data(),
                                      int32_t(bytes.size()), &status);
    if (status == U_ILLEGAL_CHAR_FOUND || status == U_INVALID_CHAR_FOUND || status == U_TRUNCATED_CHAR_FOUND)
        return std::nullopt;
    if (U_FAILURE(status) && status != U_STRING_NOT_TERMINATED_WARNING)
        throw std::runtime_error("CP950 conversion failed");
    out.truncate(len);
    return out;
}

} // namespace Cp950
