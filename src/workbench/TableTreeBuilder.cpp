#include "workbench/TableTreeBuilder.h"

#include "common/LocaleCompare.h"
#include "workbench/ObjectDescriptions.h"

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

QString tableName(const QString& engineName)
{
    const qsizetype dot = engineName.indexOf(QLatin1Char('.'));
    return dot < 0 ? engineName : engineName.mid(dot + 1);
}

QString caption(const QString& tableName, const QString& description)
{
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

QList<TableNode> build(QStringList engineNames, const ObjectDescriptions& descriptions)
{
    // The full names decide the order, schema included.
    std::stable_sort(engineNames.begin(), engineNames.end(), LocaleCompare::less);
    QList<TableNode> nodes;
    nodes.reserve(engineNames.size());
    for (const QString& engineName : std::as_const(engineNames)) {
        const QString name = tableName(engineName);
        nodes.append({name, caption(name, descriptions.description(name))});
    }
    return nodes;
}

QString nameFromCaption(const QString& caption)
{
    const qsizetype lt = caption.indexOf(QLatin1Char('<'));
    return lt < 0 ? caption : caption.left(lt);
}

namespace {

bool isPlainIdentifier(const QString& name)
{
    if (name.isEmpty())
        return false;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name.at(i);
        const bool start = c.isLetter() || c == QLatin1Char('_') || c == QLatin1Char('#') || c == QLatin1Char('@');
        const bool rest = start || c.isDigit() || c == QLatin1Char('$');
        if (i == 0 ? !start : !rest)
            return false;
    }
    return true;
}

} // namespace

QString selectAllText(const QString& tableName)
{
    QString name = tableName;
    if (!isPlainIdentifier(name)) {
        name.replace(QLatin1Char('"'), QStringLiteral("\"\""));
        name = QLatin1Char('"') + name + QLatin1Char('"');
    }
    return QStringLiteral("SELECT  * FROM ") + name;
}

} // namespace TableTreeBuilder
