/*
 * Converts UTF-16 text to Big5-HKSCS with one ICU converter held for the object's life. The
 * constructor opens it and ties its error callback to m_replaced, so encodeInto() writes "?" for
 * what the code page lacks, while the total grows across calls for a caller to pass to notice().
 */
#include "export/Big5HkscsText.h"

#include "common/AppError.h"

#include <QString>

#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>

namespace {

void substitute(const void* context, UConverterFromUnicodeArgs* args, const UChar* codeUnits, int32_t length,
                UChar32 codePoint, UConverterCallbackReason reason, UErrorCode* err)
{
    // ICU also calls back on reset, close and clone, which replace no character; these must not
    // count.
    if (reason == UCNV_UNASSIGNED || reason == UCNV_ILLEGAL || reason == UCNV_IRREGULAR)
        ++*static_cast<qint64*>(const_cast<void*>(context));
    UCNV_FROM_U_CALLBACK_SUBSTITUTE(nullptr, args, codeUnits, length, codePoint, reason, err);
}

} // namespace

Big5HkscsText::Big5HkscsText()
{
    UErrorCode status = U_ZERO_ERROR;
    m_cnv = ucnv_open("Big5-HKSCS", &status);
    if (U_FAILURE(status))
        throw AppError(QStringLiteral("No converter for Big5-HKSCS"));
    status = U_ZERO_ERROR;
    ucnv_setSubstChars(m_cnv, "?", 1, &status);
    status = U_ZERO_ERROR;
    // ICU keeps this address and counts through it, so the object must not move.
    ucnv_setFromUCallBack(m_cnv, substitute, &m_replaced, nullptr, nullptr, &status);
}

Big5HkscsText::~Big5HkscsText()
{
    ucnv_close(m_cnv);
}

char* Big5HkscsText::encodeInto(char* p, QStringView text)
{
    if (text.isEmpty())
        return p;
    ucnv_reset(m_cnv);
    UErrorCode status = U_ZERO_ERROR;
    const int32_t n = ucnv_fromUChars(m_cnv, p, int32_t(room(text)), reinterpret_cast<const UChar*>(text.utf16()),
                                      int32_t(text.size()), &status);
    if (U_FAILURE(status))
        throw AppError(QStringLiteral("Character conversion failed"));
    return p + n;
}

QString Big5HkscsText::notice(qint64 characters, qint64 cells)
{
    return QStringLiteral("有 %1 個字元無法以 Big5-HKSCS 表示，已寫成「?」，共 %2 個欄位值。")
        .arg(characters)
        .arg(cells);
}
