#pragma once

#include "engine/FieldType.h"

#include <sql.h>
#include <sqlext.h>

// How one result column is described to the program and fetched from the
// driver: the field type, and the C type and buffer it is read into.
struct OdbcColumnType {
    enum class Fetch { Text, Integer, Double, Bit, Decimal, Date, Time, TimeText, Timestamp, Binary };

    FieldType fieldType = FieldType::Unknown;
    Fetch fetch = Fetch::Text;
    SQLSMALLINT cType = SQL_C_WCHAR;
    // Bytes per bound cell (terminator included for text).
    SQLLEN width = 0;
    // Size unknown or large: the cell may not fit a bound buffer.
    bool isLong = false;
    // A long text type (SQL_LONGVARCHAR, SQL_WLONGVARCHAR, xml).
    bool memo = false;

    // sqlType/columnSize/decimalDigits as SQLDescribeCol reports them.
    static OdbcColumnType map(SQLSMALLINT sqlType, SQLULEN columnSize, SQLSMALLINT decimalDigits);
};
