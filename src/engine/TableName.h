#pragma once

#include <QString>

// A table as the database lists it.
struct TableName {
    // Empty where the database has no schemas.
    QString schema;
    QString table;
    bool operator==(const TableName&) const = default;
};
