#pragma once

#include "engine/FieldType.h"

#include <QString>

#include <optional>

class Query;

// One field of the query's current row: a name for a column index, read
// through the query, so it follows the cursor.
class Field {
public:
    Field(const Query& query, int index) : m_query(&query), m_index(index) {}
    int index() const { return m_index; }
    QString fieldName() const;
    FieldType dataType() const;
    bool isNull() const;
    QString asString() const; // empty for NULL
    qint64 asInteger() const; // 0 for NULL
    double asFloat() const;   // 0 for NULL
    // The value as a double only if the double holds it exactly.
    std::optional<double> asExactFloat() const;

private:
    const Query* m_query;
    int m_index;
};
