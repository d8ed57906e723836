#pragma once

#include <QString>

// A table as the database lists it.
struct TableName {
    // Empty where the database has no schemas.
    QString schema;
    QString table;
    // Not found by its bare name (PostgreSQL: outside the search path, or
    // behind a table of the same name earlier in it): named with its schema.
    bool qualified = false;
    bool operator==(const TableName&) const = default;
};
