// A search's rows written straight into a table as each query is done.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "hit_columns.h"
#include "hit_filter.h"
#include "table_writer.h"

// A rows callback for SearchCallbacks: each row's cells in the columns,
// written to sink (begun by the caller) and flushed; false once the stream
// has failed.
std::function<bool(uint32_t query, std::vector<HitRow>& rows)> tableRows(
    TableSink* sink, const std::vector<const HitColumn*>& columns);

// A rows callback that passes on only the rows filter keeps (by their
// evalue and prob) to next.
std::function<bool(uint32_t query, std::vector<HitRow>& rows)> keptRows(
    const HitFilter& filter, std::function<bool(uint32_t query, std::vector<HitRow>& rows)> next);
