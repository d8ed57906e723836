/*
 * Executes the statement in the constructor, then forwards the cursor's blocks one by one; engine
 * errors from either stage are rethrown under one query name.
 */
#include "export/cli/StatementRows.h"

#include "common/AppError.h"
#include "engine/Cursor.h"
#include "engine/Database.h"
#include "engine/Query.h"

namespace {

const QString kName = QStringLiteral("MainData");

template <typename Work>
auto named(Work work)
{
    try {
        return work();
    } catch (const EngineError& e) {
        Query::throwNamed(kName, e);
    }
}

} // namespace

StatementRows::StatementRows(Database& database, const QString& sql, const ParameterValues& values)
{
    // Outside named() because statementFor() is given kName itself.
    const BoundStatement statement = Query::statementFor(kName, sql, database.profile().kind, values);
    m_cursor = named([&] {
        if (!database.connected())
            database.open();
        return database.execute(statement);
    });
    // Reads through *m_cursor, so m_cursor is declared first and destroyed last.
    m_rows = std::make_unique<CursorRowSource>(*m_cursor);
}

StatementRows::~StatementRows() = default;

const QList<ColumnInfo>& StatementRows::columns() const
{
    return m_cursor->columns();
}

const RowBlock* StatementRows::nextBlock()
{
    const RowBlock* block = named([this] { return m_rows->nextBlock(); });
    // Also runs after the call that finds no more rows, but not when fetching throws.
    if (m_onBlock)
        m_onBlock();
    return block;
}

bool StatementRows::nextBlockInto(RowBlock& block)
{
    const bool more = named([&] { return m_rows->nextBlockInto(block); });
    if (m_onBlock)
        m_onBlock();
    return more;
}
