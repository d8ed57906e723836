#pragma once

#include "engine/ParameterValues.h"
#include "export/CursorRowSource.h"

#include <QString>

#include <functional>
#include <memory>

class Cursor;
class Database;

// Runs a statement on the database and hands its rows to the export's row
// loop straight from the cursor, a block at a time: qtool-export keeps no
// cache of the result, whatever the format. Engine errors read as the
// result query's do ("MainData: ...").
class StatementRows final : public RowSource {
public:
    // Runs sql (connecting first when needed), its parameters bound to
    // values. Throws EngineError, as the result query's check does for a
    // parameter without a value.
    StatementRows(Database& database, const QString& sql, const ParameterValues& values = {});
    ~StatementRows() override;

    const QList<ColumnInfo>& columns() const;
    // Called after every block: the database answered.
    void setOnBlock(std::function<void()> onBlock) { m_onBlock = std::move(onBlock); }

    const RowBlock* nextBlock() override;
    bool nextBlockInto(RowBlock& block) override;

private:
    std::unique_ptr<Cursor> m_cursor;
    std::unique_ptr<CursorRowSource> m_rows;
    std::function<void()> m_onBlock;
};
