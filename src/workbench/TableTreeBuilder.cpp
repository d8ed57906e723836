/*
 * Turns table names into sorted, captioned tree nodes, and a node's name into the SELECT that
 * reads the table. build() joins schema and table with a NUL and selectAllText() splits at it, so
 * the two must change together. Captions are for display and don't enter the statement.
 */
#include "workbench/TableTreeBuilder.h"

#include "common/LocaleCompare.h"
#include "workbench/ObjectDescriptions.h"
#include "workbench/SqlReservedWords.h"

#include <algorithm>

namespace TableTreeBuilder {

QString rootCaption()
{
    return QStringLiteral("Ov_tem->DBName");
}

QString tablesCaption()
{
    return QStringLiteral("Tables");
}

QString caption(const QString& tableName, const QString& description)
{
    // Characters up to code 32, such as tabs and line breaks, count as blank; an empty description
    // does too.
    bool blank = true;
    for (const QChar c : description) {
        if (c.unicode() > 32) {
            blank = false;
            break;
        }
    }
    if (blank)
        return tableName;
    return tableName + QLatin1Char('<') + description + QLatin1Char('>');
}

QList<TableNode> build(QList<TableName> tables, const ObjectDescriptions& descriptions)
{
    // Stable, so names that compare equal keep the order they came in.
    std::stable_sort(tables.begin(), tables.end(), [](const TableName& a, const TableName& b) {
        const int bySchema = LocaleCompare::compare(a.schema, b.schema);
        return bySchema != 0 ? bySchema < 0 : LocaleCompare::less(a.table, b.table);
    });
    QList<TableNode> nodes;
    nodes.reserve(tables.size());
    for (const TableName& table : std::as_const(tables)) {
        if (table.qualified && !table.schema.isEmpty()) {
            const QString shown = table.schema + QLatin1Char('.') + table.table;
            // The description is looked up under the dotted name, while the node keeps the NUL
            // form, as a dot may be part of a name.
            nodes.append({table.schema + QChar(0) + table.table, caption(shown, descriptions.description(shown))});
        } else {
            nodes.append({table.table, caption(table.table, descriptions.description(table.table))});
        }
    }
    return nodes;
}

namespace {

bool isPlainIdentifier(const QString& name)
{
    if (name.isEmpty())
        return false;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name.at(i);
        // Letters of any script pass, but the test sees UTF-16 units, so a letter stored as a
        // surrogate pair makes the name need quotes.
        const bool start = c.isLetter() || c == QLatin1Char('_');
        const bool rest = start || c.isDigit() || c == QLatin1Char('$');
        if (i == 0 ? !start : !rest)
            return false;
    }
    return true;
}

bool keepsCase(const QString& name, IdentifierRules::Fold fold)
{
    switch (fold) {
    case IdentifierRules::Fold::Lower:
        // When the database folds to lower case, orders survives unquoted but Orders does not.
        return name == name.toLower();
    case IdentifierRules::Fold::Upper:
        return name == name.toUpper();
    case IdentifierRules::Fold::None:
        break;
    }
    return true;
}

} // namespace

QString selectAllText(const QString& tableName, const IdentifierRules& rules)
{
    const qsizetype split = tableName.indexOf(QChar(0));
    if (split >= 0 && !rules.quote.isEmpty()) {
        const auto quoted = [&rules](QString part) {
            // Doubling comes before wrapping, or the outer quotes would be doubled too: with a
            // double quote as the mark, a"b becomes "a""b".
            part.replace(rules.quote, rules.quote + rules.quote);
            return rules.quote + part + rules.quote;
        };
        return QStringLiteral("SELECT  * FROM ") + quoted(tableName.left(split)) + QLatin1Char('.')
            + quoted(tableName.mid(split + 1));
    }
    QString name = tableName;
    // All three must hold to go unquoted; select is a plain identifier but reserved, so it is
    // quoted.
    const bool plain = isPlainIdentifier(name) && !SqlReservedWords::contains(name) && keepsCase(name, rules.fold);
    if (!plain && !rules.quote.isEmpty()) {
        name.replace(rules.quote, rules.quote + rules.quote);
        name = rules.quote + name + rules.quote;
    }
    return QStringLiteral("SELECT  * FROM ") + name;
}

} // namespace TableTreeBuilder
