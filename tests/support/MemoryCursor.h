#pragma once

#include "common/AppError.h"
#include "engine/Cursor.h"
#include "support/MemoryDatabase.h"

#include <QVariant>

#include <functional>
#include <optional>

// The cursor of a MemoryDatabase statement: hands out the canned rows, and
// fails the chosen fetch call when asked to.
class MemoryCursor : public Cursor {
public:
    // fetchErrorAt: 1-based fetch call that throws fetchError; 0 = never.
    // beforeFetch, when set, is called with the 1-based call number before
    // each fetch (on the fetching thread).
    MemoryCursor(MemoryDatabase::Result result, int fetchErrorAt, std::optional<EngineError> fetchError,
                 std::function<void(int)> beforeFetch = {});

    const QList<ColumnInfo>& columns() const override { return m_result.columns; }
    int fetch(RowBlock& block, int maxRows) override;

private:
    static void appendCell(RowBlock& block, FieldType type, const QVariant& v);

    MemoryDatabase::Result m_result;
    qsizetype m_next = 0;
    int m_fetchCalls = 0;
    int m_fetchErrorAt;
    std::optional<EngineError> m_fetchError;
    std::function<void(int)> m_beforeFetch;
};
