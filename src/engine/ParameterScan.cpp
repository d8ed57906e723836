#include "engine/ParameterScan.h"

namespace {

bool endsParameterName(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\r') || c == QLatin1Char('\n') || c == QLatin1Char(',')
        || c == QLatin1Char(';') || c == QLatin1Char(')');
}

bool isQuote(QChar c)
{
    return c == QLatin1Char('\'') || c == QLatin1Char('"') || c == QLatin1Char('`');
}

bool isDoubledColon(const QString& sql, qsizetype colon)
{
    return colon + 1 < sql.size() && sql.at(colon + 1) == QLatin1Char(':');
}

// Walks the text outside quotes. onColon(i) is called at each colon outside
// quotes and returns how many characters it consumed; visit(i) sees every
// other character.
template <typename Visit, typename Colon>
void walk(const QString& sql, Visit&& visit, Colon&& onColon)
{
    QChar quote;
    for (qsizetype i = 0; i < sql.size();) {
        const QChar c = sql.at(i);
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
            visit(i);
            ++i;
        } else if (isQuote(c)) {
            quote = c;
            visit(i);
            ++i;
        } else if (c == QLatin1Char(':')) {
            i += onColon(i);
        } else {
            visit(i);
            ++i;
        }
    }
}

} // namespace

namespace ParameterScan {

DoubledColon doubledColonOf(DatabaseKind kind)
{
    return kind == DatabaseKind::Sqlite ? DoubledColon::Escape : DoubledColon::Verbatim;
}

QStringList parameterNames(const QString& sql)
{
    QStringList names;
    walk(
        sql, [](qsizetype) {},
        [&](qsizetype i) -> qsizetype {
            if (isDoubledColon(sql, i))
                return 2;
            qsizetype end = i + 1;
            while (end < sql.size() && !endsParameterName(sql.at(end)))
                ++end;
            if (end > i + 1)
                names << sql.mid(i + 1, end - i - 1);
            return end - i;
        });
    return names;
}

QString databaseText(const QString& sql, DoubledColon doubled)
{
    if (doubled == DoubledColon::Verbatim)
        return sql;
    QString out;
    out.reserve(sql.size());
    walk(
        sql, [&](qsizetype i) { out += sql.at(i); },
        [&](qsizetype i) -> qsizetype {
            out += QLatin1Char(':');
            return isDoubledColon(sql, i) ? 2 : 1;
        });
    return out;
}

} // namespace ParameterScan
