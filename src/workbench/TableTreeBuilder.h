#pragma once

#include "engine/IdentifierRules.h"
#include "engine/TableName.h"

#include <QList>
#include <QString>
#include <QStringList>

class ObjectDescriptions;

// One table node of the tree: the name queries use and the caption shown.
// A table named with its schema has schema, NUL, table as its name (no
// database allows NUL in a name), shown as "schema.table".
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

// "name" or "name<description>"; a description of blanks only is none.
QString caption(const QString& tableName, const QString& description);

// Sorts the tables by schema, then name, by the locale ignoring case, then
// builds one node per table: the table's own name, without its schema
// unless the table is found only with it.
QList<TableNode> build(QList<TableName> tables, const ObjectDescriptions& descriptions);

// The statement a double-click runs: "SELECT  * FROM " and the name. A name
// that is not a plain identifier, is a reserved word or would change case
// out of quotes goes in the database's quotes (inner quotes doubled), so
// that it stands for that table only and a crafted name cannot add
// statements of its own. A name with its schema (see TableNode) has both
// parts quoted.
QString selectAllText(const QString& tableName, const IdentifierRules& rules = {});

} // namespace TableTreeBuilder
