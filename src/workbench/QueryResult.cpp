/*
 * Ties the model to the rows, whose errors carry the name.
 */
#include "workbench/QueryResult.h"

QueryResult::QueryResult(const QString& name) : m_model(m_rows)
{
    m_rows.setObjectName(name);
    m_rows.setErrorPrefix(name + QStringLiteral(": "));
}
