#include "search_table.h"

#include <ostream>

std::function<bool(uint32_t, std::vector<HitRow>&)> tableRows(TableSink* sink,
                                                               const std::vector<const HitColumn*>& columns) {
  return [sink, columns](uint32_t, std::vector<HitRow>& rows) {
    for (const HitRow& row : rows) writeRow(sink, hitCellsOf(row, columns));
    sink->out->flush();
    return static_cast<bool>(*sink->out);
  };
}
