/*
 * Converts text both ways through one ICU converter, which the object opens, owns and closes.
 * Encoding sizes the output for the worst case, lets ICU fill it and trims it to the end ICU
 * reports; a callback notes each character without a mapping on the way. Decoding works alike, and
 * its exact form swaps in a callback that stops instead of substituting.
 */
#include "common/IcuConverter.h"

#include "common/AppError.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>

struct IcuCallbacks {
    // Called by ICU only for what has no mapping: counts or records, then
    // writes the substitute, "?".
    static void substitute(const void* context, UConverterFromUnicodeArgs* args, const UChar* codeUnits, int32_t length,
                           UChar32 codePoint, UConverterCallbackReason reason, UErrorCode* err)
    {
        // ICU also calls this when the converter is reset or closed. Those calls carry no
        // character and must not be counted.
        if (reason == UCNV_UNASSIGNED || reason == UCNV_ILLEGAL || reason == UCNV_IRREGULAR) {
            auto* self = static_cast<IcuConverter*>(const_cast<void*>(context));
            if (self->m_record)
                self->m_record->append(char32_t(codePoint));
            else
                ++*self->m_replaced;
        }
        UCNV_FROM_U_CALLBACK_SUBSTITUTE(nullptr, args, codeUnits, length, codePoint, reason, err);
    }
};

IcuConverter::IcuConverter(const char* name, quint64* replaced) : m_replaced(replaced ? replaced : &m_ownCount)
{
    UErrorCode status = U_ZERO_ERROR;
    m_cnv = ucnv_open(name, &status);
    if (U_FAILURE(status))
        throw AppError(QStringLiteral("No converter for %1").arg(QLatin1StringView(name)));
    // Unmappable characters become '?', not the SUB byte 0x1A.
    status = U_ZERO_ERROR;
    ucnv_setSubstChars(m_cnv, "?", 1, &status);
    status = U_ZERO_ERROR;
    // ICU keeps this pointer as the callback's context, so the object has to stay at its address
    // while the converter is open.
    ucnv_setFromUCallBack(m_cnv, IcuCallbacks::substitute, this, nullptr, nullptr, &status);
    if (U_FAILURE(status)) {
        // The destructor does not run when a constructor throws.
        ucnv_close(m_cnv);
        throw AppError(QStringLiteral("No converter for %1").arg(QLatin1StringView(name)));
    }
}

IcuConverter::~IcuConverter()
{
    ucnv_close(m_cnv);
}

void IcuConverter::append(QByteArray& out, QStringView text)
{
    const qsizetype base = out.size();
    out.resize(base + room(text));
    try {
        out.resize(encodeInto(out.data() + base, text) - out.constData());
    } catch (...) {
        // Drops the unwritten room again, so that a caller who catches the error finds out as it
        // was.
        out.resize(base);
        throw;
    }
}

qsizetype IcuConverter::room(QStringView text) const
{
    // At two bytes a unit, three units give 3 * 2 + 8 = 14 bytes.
    return text.size() * ucnv_getMaxCharSize(m_cnv) + 8;
}

char* IcuConverter::encodeInto(char* p, QStringView text)
{
    // Each text stands alone: half a surrogate pair ending one call cannot join the next.
    ucnv_reset(m_cnv);
    UErrorCode status = U_ZERO_ERROR;
    const int32_t len = ucnv_fromUChars(m_cnv, p, int32_t(room(text)), reinterpret_cast<const UChar*>(text.utf16()),
                                        int32_t(text.size()), &status);
    if (U_FAILURE(status) && status != U_STRING_NOT_TERMINATED_WARNING)
        throw AppError(QStringLiteral("Character conversion failed"));
    return p + len;
}

QString IcuConverter::decode(QByteArrayView bytes)
{
    ucnv_reset(m_cnv);
    // One unit a byte, plus the terminator. A longer result would make ICU report an overflow,
    // which throws below, not write past the end.
    QString out(bytes.size() + 1, Qt::Uninitialized);
    UErrorCode status = U_ZERO_ERROR;
    const int32_t len = ucnv_toUChars(m_cnv, reinterpret_cast<UChar*>(out.data()), int32_t(out.size()), bytes.data(),
                                      int32_t(bytes.size()), &status);
    if (U_FAILURE(status) && status != U_STRING_NOT_TERMINATED_WARNING)
        throw AppError(QStringLiteral("Character conversion failed"));
    out.truncate(len);
    return out;
}

std::optional<QString> IcuConverter::decodeExact(QByteArrayView bytes)
{
    ucnv_reset(m_cnv);
    UErrorCode status = U_ZERO_ERROR;
    // ucnv_reset() leaves callbacks in place, so a later decode() on this object would throw at
    // bad bytes.
    ucnv_setToUCallBack(m_cnv, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    if (U_FAILURE(status))
        throw AppError(QStringLiteral("Character conversion failed"));
    QString out(bytes.size() + 1, Qt::Uninitialized);
    const int32_t len = ucnv_toUChars(m_cnv, reinterpret_cast<UChar*>(out.data()), int32_t(out.size()), bytes.data(),
                                      int32_t(bytes.size()), &status);
    // These three mean the bytes do not fit the encoding, such as a lone lead byte 0xA4 at the end
    // in windows-950; other failures throw.
    if (status == U_ILLEGAL_CHAR_FOUND || status == U_INVALID_CHAR_FOUND || status == U_TRUNCATED_CHAR_FOUND)
        return std::nullopt;
    if (U_FAILURE(status) && status != U_STRING_NOT_TERMINATED_WARNING)
        throw AppError(QStringLiteral("Character conversion failed"));
    out.truncate(len);
    return out;
}
