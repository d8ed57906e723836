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
};
