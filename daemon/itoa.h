// Decimal formatter for log lines.
#pragma once

// Decimal text of value in a static buffer shared by all calls; valid until
// the next call. 0 gives the empty text; a negative value gets a leading '-'.
const char* itoa(int value);
