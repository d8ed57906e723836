#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class ObjectDescriptions;

// One table node of the tree: the name queries use and the caption shown.
struct TableNode {
    QString tableName;
    QString caption;
    bool operator==(const TableNode&) const = default;
};

// Turns the engine's table names into the tree's table nodes.
namespace TableTreeBuilder {

// Fixed captions of the two upper levels.
QString rootCaption();
QString tablesCaption();

// "dbo.T_qj" -> "T_qj": everything up to and including the first "." is
// the schema; a name without "." is whole.
QString tableName(const QString& engineName);

// "name" or "name<description>"; a description of blanks only is none.
QString caption(const QString& tableName, const QString& description);

// Sorts the full engine names by the locale ignoring case, then builds one
// node per name.
QList<TableNode> build(QStringList engineNames, const ObjectDescriptions& descriptions);

// The name a caption stands for: the text before its first "<".
QString nameFromCaption(const QString& caption);

// The statement a double-click runs: "SELECT  * FROM " and the name. A name
// that is not a plain identifier goes in double quotes (inner quotes
// doubled), so that a crafted table name cannot add statements of its own.
QString selectAllText(const QString& tableName);

} // namespace TableTreeBuilder
