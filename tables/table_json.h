// A table cell as the JSON writer gives it, for callers that build their own
// JSON documents around table cells (the web API).
#pragma once

#include <nlohmann/json.hpp>

#include "table_writer.h"

// Text as a string, an integer as itself, a number as its six-digit text read
// back (null when not finite), an empty cell as null.
nlohmann::json jsonOfCell(const TableCell& cell);
