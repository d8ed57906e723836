#include "statement/QueryRule.h"

#include "common/Cp950.h"
#include "common/TextLines.h"

#include <QStringList>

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

QString refusalReason(const QString& statement)
{
    if (isQueryOnly(statement))
        return {};
    QStringList reasons;
    // The same lowering as the test: a Big5 second byte may complete the
    // word, so the bytes decide, not the characters.
    QByteArray bytes = Cp950::encode(statement);
    for (char& b : bytes) {
        if (b >= 0x41 && b <= 0x5A)
            b = char(b + 0x20);
    }
    if (!bytes.contains("select"))
        reasons << QStringLiteral("語句中沒有 select");
    // No Big5 byte is "-", so the characters find the same "--".
    const qsizetype dash = statement.indexOf(QStringLiteral("--"));
    if (dash >= 0) {
        const int line = TextLines::lineNumberAt(QStringView(statement), dash);
        reasons << QStringLiteral("第 %1 行有 \"--\"（不可含註解）").arg(line);
    }
    return reasons.join(QLatin1Char('\n'));
}

std::optional<QString> runnableStatement(const QString& selectedText, const QString& wholeText)
{
    QString statement = chooseStatement(selectedText, wholeText);
    if (!isQueryOnly(statement))
        return std::nullopt;
    return statement;
}

} // namespace QueryRule
