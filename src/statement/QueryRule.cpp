#include "statement/QueryRule.h"

#include "common/Cp950.h"

namespace QueryRule {

QString refusalMessage()
{
    return QStringLiteral(" 只能執行查詢語句 ! ");
}

QString chooseStatement(const QString& selectedText, const QString& wholeText)
{
    // CP950 keeps bytes below 0x80 as ASCII and never uses them as the
    // second byte of a control character, so testing UTF-16 units <= 32 is
    // the same as testing the bytes.
    for (const QChar c : selectedText) {
        if (c.unicode() > 32)
            return selectedText;
    }
    return wholeText;
}

bool isQueryOnly(const QString& statement)
{
    QByteArray bytes = Cp950::encode(statement);
    // Byte-wise on purpose: a Big5 second byte in A-Z is lowered too.
    for (char& b : bytes) {
        if (b >= 0x41 && b <= 0x5A)
            b = char(b + 0x20);
    }
    return bytes.contains("select") && !bytes.contains("--");
}

std::optional<QString> runnableStatement(const QString& selectedText, const QString& wholeText)
{
    QString statement = chooseStatement(selectedText, wholeText);
    if (!isQueryOnly(statement))
        return std::nullopt;
    return statement;
}

} // namespace QueryRule
