/*
 * Converts between UTF-16 text and code page 950 bytes with one ICU converter per thread. Pure
 * ASCII is copied directly in both directions without touching ICU; other text resets the thread's
 * converter and runs through it whole. While encoding, ICU calls back for what it cannot map, and
 * the callback either raises the thread's running count or, while unmappable() has a list
 * attached, adds the character to that list instead. encode() and unmappable() both go through
 * appendEncoded(), so they agree on what is lost.
 */
#include "common/Cp950.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>

#include <stdexcept>

namespace {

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
        // ICU keeps this pointer as the callback's context, so the object must stay at its
        // address; that is why copying is deleted.
        ucnv_setFromUCallBack(m_cnv, substitute, this, nullptr, nullptr, &status);
        if (U_FAILURE(status))
            throw std::runtime_error("ICU refused the substitution callback");
    }
    ~Converter() { ucnv_close(m_cnv); }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
    UConverter* get() { return m_cnv; }

    quint64 replaced = 0;
    QList<char32_t>* record = nullptr; // set while unmappable() collects

private:
    // Called by ICU only for what has no mapping: counts, then writes '?'.
    static void substitute(const void* context, UConverterFromUnicodeArgs* args, const UChar* codeUnits, int32_t length,
                           UChar32 codePoint, UConverterCallbackReason reason, UErrorCode* err)
    {
        // ICU also calls back with notices such as reset and close, which carry no lost character
        // and must not be counted.
        if (reason == UCNV_UNASSIGNED || reason == UCNV_ILLEGAL || reason == UCNV_IRREGULAR) {
            auto* self = static_cast<Converter*>(const_cast<void*>(context));
            if (self->record)
                self->record->append(char32_t(codePoint));
            else
                ++self->replaced;
        }
        UCNV_FROM_U_CALLBACK_SUBSTITUTE(nullptr, args, codeUnits, length, codePoint, reason, err);
    }

    UConverter* m_cnv = nullptr;
};

Converter& threadConverter()
{
    // Built on the thread's first use; if the constructor throws, the next call tries again.
    thread_local Converter c;
    return c;
}

UConverter* converter()
{
    UConverter* cnv = threadConverter().get();
    ucnv_reset(cnv);
    return cnv;
}

} // namespace

namespace Cp950 {

void appendEncoded(QByteArray& out, QStringView text)
{
    if (text.isEmpty())
        return;
    // Fast path: plain ASCII maps to itself.
    const char16_t* src = text.utf16();
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n && src[i] < 0x80)
        ++i;
    // One character above 0x7F sends the whole text to ICU, not just the rest: for "ab中" the scan
    // stops at 2 of 3.
    if (i == n) {
        const qsizetype base = out.size();
        out.resize(base + n);
        char* dst = out.data() + base;
        for (qsizetype k = 0; k < n; ++k)
            dst[k] = char(src[k]);
        return;
    }
    UConverter* cnv = converter();
    const qsizetype base = out.size();
    // Two bytes for each UTF-16 unit, plus slack: "中" reserves 10 bytes and the final resize keeps
    // 2.
    const int32_t cap = int32_t(n * 2 + 8);
    out.resize(base + cap);
    UErrorCode status = U_ZERO_ERROR;
    const int32_t len
        = ucnv_fromUChars(cnv, out.data() + base, cap, reinterpret_cast<const UChar*>(src), int32_t(n), &status);
    if (U_FAILURE(status) && status != U_STRING_NOT_TERMINATED_WARNING)
        throw std::runtime_error("CP950 conversion failed");
    out.resize(base + len);
}

quint64 replacedCount()
{
    return threadConverter().replaced;
}

// A trial encoding whose bytes are dropped. Losses found here leave replacedCount() unchanged.
QList<char32_t> unmappable(QStringView text)
{
    QList<char32_t> found;
    Converter& c = threadConverter();
    c.record = &found;
    try {
        QByteArray scratch;
        appendEncoded(scratch, text);
    } catch (...) {
        // The list dies with this call, so the converter must not keep pointing at it.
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
    // One UTF-16 unit per byte is enough; the extra one is for ICU's terminator.
    QString out(n + 1, Qt::Uninitialized);
    UErrorCode status = U_ZERO_ERROR;
    const int32_t len
        = ucnv_toUChars(cnv, reinterpret_cast<UChar*>(out.data()), int32_t(out.size()), src, int32_t(n), &status);
    if (U_FAILURE(status) && status != U_STRING_NOT_TERMINATED_WARNING)
        throw std::runtime_error("CP950 conversion failed");
    out.truncate(len);
    return out;
}

} // namespace Cp950
