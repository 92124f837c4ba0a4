/*
 * Builds row callbacks that can be chained: keptRows drops rows in place and passes the rest to
 * the next callback, which may be the writer from tableRows.
 */
#include "search_table.h"

#include <algorithm>
#include <cmath>
#include <ostream>

std::function<bool(uint32_t, std::vector<HitRow>&)> tableRows(TableSink* sink,
                                                               const std::vector<const HitColumn*>& columns) {
  // The column list is copied but sink is only a pointer, so the sink must outlive the callback.
  return [sink, columns](uint32_t, std::vector<HitRow>& rows) {
    for (const HitRow& row : rows) writeRow(sink, hitCellsOf(row, columns));
    sink->out->flush();
    return static_cast<bool>(*sink->out);
  };
}

std::function<bool(uint32_t query, std::vector<HitRow>& rows)> keptRows(
    const HitFilter& filter, std::function<bool(uint32_t query, std::vector<HitRow>& rows)> next) {
  return [filter, next](uint32_t query, std::vector<HitRow>& rows) {
    // A missing E-value or probability reaches the filter as NAN.
    rows.erase(std::remove_if(rows.begin(), rows.end(),
                              [&](const HitRow& r) { return !filter.keeps(r.evalue.value_or(NAN), r.prob.value_or(NAN)); }),
               rows.end());
    return next(query, rows);
  };
}
