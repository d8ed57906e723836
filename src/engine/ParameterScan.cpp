/*
 * Finds parameters in statement text in one left-to-right pass and turns them into a
 * BoundStatement. walk() keeps track of quotes and hands each colon outside them to a callback,
 * which says how far to move on. parameterNames() and bind() both run on that walk and on
 * nameEnd(), so they agree on where a parameter starts and ends. databaseText() is bind() without
 * values, its missing name ignored.
 */
#include "engine/ParameterScan.h"

#include <algorithm>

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
    // Null outside quotes, else the character that must close the quote. A doubled quote, as in
    // 'it''s', closes and reopens at once, so no colon slips through. An unclosed quote runs to
    // the end of the text.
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
            // onColon must return at least 1, or the loop never ends. Characters it consumes reach
            // neither visit nor the quote test, so a quote inside a name opens nothing.
            i += onColon(i);
        } else {
            visit(i);
            ++i;
        }
    }
}

// Where the name of the parameter whose colon is at i ends; i + 1 for a
// colon without a name.
qsizetype nameEnd(const QString& sql, qsizetype i)
{
    // In "a=:id, b" with i = 2, end stops at 5, the comma. A further colon does not end a name.
    qsizetype end = i + 1;
    while (end < sql.size() && !endsParameterName(sql.at(end)))
        ++end;
    return end;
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
            // Tested before nameEnd(), which would read "x::int" as a parameter named ":int". In
            // ":::id" the first two colons go together and ":id" is still found.
            if (isDoubledColon(sql, i))
                return 2;
            const qsizetype end = nameEnd(sql, i);
            if (end > i + 1)
                names << sql.mid(i + 1, end - i - 1);
            return end - i;
        });
    return names;
}

QStringList distinctNames(const QString& sql)
{
    QStringList names;
    for (const QString& name : parameterNames(sql)) {
        if (std::none_of(names.cbegin(), names.cend(),
                         [&name](const QString& n) { return ParameterValues::sameName(n, name); }))
            names << name;
    }
    return names;
}

QString databaseText(const QString& sql, DoubledColon doubled)
{
    if (doubled == DoubledColon::Verbatim)
        return sql;
    return bind(sql, doubled, {}).statement.text();
}

Binding bind(const QString& sql, DoubledColon doubled, const ParameterValues& values)
{
    QString text;
    text.reserve(sql.size());
    // One entry for each use of a parameter, while names and bound have one for each distinct name
    // and must stay in step: value indexes both.
    QList<BoundStatement::Parameter> parameters;
    QStringList names;
    QStringList bound;
    QString missing;
    walk(
        sql, [&](qsizetype i) { text += sql.at(i); },
        [&](qsizetype i) -> qsizetype {
            if (isDoubledColon(sql, i)) {
                text += doubled == DoubledColon::Escape ? QStringLiteral(":") : QStringLiteral("::");
                return 2;
            }
            const qsizetype end = nameEnd(sql, i);
            if (end == i + 1) {
                text += QLatin1Char(':');
                return 1;
            }
            const QString name = sql.mid(i + 1, end - i - 1);
            const auto known = std::find_if(names.cbegin(), names.cend(),
                                            [&name](const QString& n) { return ParameterValues::sameName(n, name); });
            // For a new name this is names.size(), the index it gets when appended below. ":a, :b,
            // :A" gives 0, 1, 0.
            int value = int(known - names.cbegin());
            if (known == names.cend()) {
                names << name;
                const std::optional<QString> given = values.value(name);
                if (!given && missing.isEmpty())
                    missing = name;
                bound << given.value_or(QString());
            }
            // The position counts in the text built so far, so it is taken before the name is
            // appended. With Escape, "::x :id" becomes ":x :id", and the parameter is at 3, not 4.
            parameters.append({text.size(), end - i, value});
            text += QStringView(sql).mid(i, end - i);
            return end - i;
        });
    return {BoundStatement(std::move(text), std::move(parameters), std::move(bound)), missing};
}

} // namespace ParameterScan
