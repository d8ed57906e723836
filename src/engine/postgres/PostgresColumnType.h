#pragma once

#include "engine/FieldType.h"

#include <QByteArrayView>
#include <QtGlobal>

class RowBlock;

// How one result column of a PostgreSQL type is described to the program
// and read from the server's text form: the same field types as the
// PostgreSQL ODBC driver gives.
struct PostgresColumnType {
    enum class Read { Text, Integer, Float, Money, Decimal, Bool, Date, Time, DateTime, Bytes, Guid };

    FieldType fieldType = FieldType::WideString;
    Read read = Read::Text;
    qint64 size = 0; // precision or characters, as the ODBC driver reports them
    int scale = 0;
    // A long text, as the ODBC driver reports it (text, xml, a char or
    // varchar longer than 255): see ColumnInfo::memo.
    bool memo = false;

    // typeOid/typeModifier as PQftype/PQfmod give them.
    static PostgresColumnType map(unsigned int typeOid, int typeModifier);

    // Appends one cell read as read from the server's text form (DateStyle
    // ISO): the value, or the server's own text when the field cannot hold
    // it. Any bytes at all give one cell.
    static void appendValue(RowBlock& block, Read read, QByteArrayView text);
};
