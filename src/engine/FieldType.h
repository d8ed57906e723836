#pragma once

#include <QString>

// The engine's field types: what the cursors give a column (OdbcColumnType,
// PostgresColumnType, SqliteColumnType), and Memo, which the worksheet
// export gives a long text column. Their names (fieldTypeName) are those
// the README and the tests' messages use.
enum class FieldType : int {
    Unknown,
    String,
    SmallInt,
    Integer,
    Boolean,
    Float,
    Bcd,
    Date,
    Time,
    DateTime,
    Bytes,
    VarBytes,
    Blob,
    Memo,
    WideString,
    LargeInt,
    Guid,
    FmtBcd
};

QString fieldTypeName(FieldType type);
