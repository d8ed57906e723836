#pragma once

#include "export/ExportRowLoop.h"

#include <memory>
#include <vector>

class Query;

// An open query's rows for the export's row loop: the blocks it holds, then
// the rest of its statement a block at a time. The export of the rows on
// show, without running the statement again.
class QueryRowSource final : public RowSource {
public:
    explicit QueryRowSource(Query& query);

    const RowBlock* nextBlock() override;

private:
    Query& m_query;
    std::vector<std::shared_ptr<const RowBlock>> m_held;
    size_t m_next = 0;
    std::shared_ptr<const RowBlock> m_current;
};
