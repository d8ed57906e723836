#pragma once

#include "engine/FieldType.h"

#include <QLocale>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class RowBlock;

// The grid's sort by one column, on the typed values of the row blocks:
// numbers, dates and times by value, texts by the locale (one collation
// key a row, not one a comparison), NULL first, equal values in the
// database's order; descending the other way round. Reads only the blocks
// it is given (shared, never changed), so it runs on any thread.
namespace GridSort {

// The types the grid shows as numbers: right-aligned, sorted by value.
bool isNumber(FieldType type);

struct Request {
    std::vector<std::shared_ptr<const RowBlock>> blocks; // from the result's first row on
    int column = -1;
    FieldType type = FieldType::Unknown;
    bool descending = false;
    QLocale locale; // the texts' collation
};

// The result's rows, top to bottom; nothing when stopped() said so (it is
// asked every few thousand rows and comparisons).
std::optional<std::vector<int>> order(const Request& request, const std::function<bool()>& stopped = {});

} // namespace GridSort
