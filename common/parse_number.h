// Strict parsing of numeric command-line values.
#pragma once

#include <cstdint>

// Whole text is a decimal number in [min, max]; no sign, blanks or suffix.
bool parseUnsigned(const char* text, uint64_t min, uint64_t max, uint64_t& value);

// Whole text is a decimal int, optionally signed.
bool parseInt(const char* text, int& value);
