/*
 * Passes each call on to the query with the stored index and caches nothing, so the query must
 * outlive the field, and fieldName() and dataType() need its columns loaded.
 */
#include "engine/Field.h"

#include "engine/Query.h"

QString Field::fieldName() const
{
    return m_query->columns().at(m_index).name;
}
FieldType Field::dataType() const
{
    return m_query->columns().at(m_index).type;
}
bool Field::isNull() const
{
    return m_query->isNull(m_index);
}
QString Field::asString() const
{
    return m_query->asString(m_index);
}
qint64 Field::asInteger() const
{
    return m_query->asInteger(m_index);
}
double Field::asFloat() const
{
    return m_query->asFloat(m_index);
}
std::optional<double> Field::asExactFloat() const
{
    return m_query->asExactFloat(m_index);
}
