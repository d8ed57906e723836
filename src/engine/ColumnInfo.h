#pragma once

#include "engine/FieldType.h"

#include <QString>

// What a backend knows about one result column.
struct ColumnInfo {
    QString name;
    FieldType type = FieldType::Unknown;
    qint64 size = 0; // column size / precision as the driver reports it
    int scale = 0;   // decimal digits
    bool nullable = true;
    // A long text (memo) by the database's type, text or ntext say, not by
    // its size: the worksheet has no cell for one.
    bool memo = false;
};
