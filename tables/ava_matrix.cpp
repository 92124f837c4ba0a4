/*
 * Reads a score matrix one line at a time and checks each line as it goes. startAvaMatrix must
 * come first, since it resets the counters and sets the stream; readAvaRow is then called until it
 * returns something other than row. The first line fixes the number of entries, and with it the
 * length each later line must have.
 */
#include "ava_matrix.h"

#include <charconv>
#include <cmath>
#include <istream>

void startAvaMatrix(AvaMatrixReader* reader, std::istream& in) {
  *reader = AvaMatrixReader();
  reader->in = &in;
}

namespace {

std::string where(uint64_t row) { return "matrix line " + std::to_string(row + 1); }

// Fields "S\t" back to back; false with a reason.
bool parseFields(const std::string& line, uint64_t row, std::vector<float>* scores, std::string* error) {
  scores->clear();
  const char* p = line.data();
  const char* const end = p + line.size();
  while (p < end) {
    float value = 0.0f;
    const std::from_chars_result r = std::from_chars(p, end, value);
    // from_chars accepts "inf" and "nan", so the finite test is needed besides the error code.
    if (r.ec != std::errc() || r.ptr == p || !std::isfinite(value)) {
      *error = where(row) + ", field " + std::to_string(scores->size() + 1) + ": not a finite number";
      return false;
    }
    if (r.ptr == end || *r.ptr != '\t') {
      *error = where(row) + ", field " + std::to_string(scores->size() + 1) + ": not followed by a tab";
      return false;
    }
    scores->push_back(value);
    p = r.ptr + 1;
  }
  return true;
}

}  // namespace

AvaRead readAvaRow(AvaMatrixReader* reader, std::vector<float>* scores, std::string* error) {
  std::istream& in = *reader->in;
  const bool first = reader->row == 0;
  // Before the first row both counters are 0, so without the test for first an unread matrix would
  // look finished.
  if (!first && reader->row == reader->entries) {
    // Past the last row: only the end of the input may follow.
    while (std::getline(in, reader->line))
      if (!reader->line.empty()) {
        *error = "text after the " + std::to_string(reader->entries) + " rows of the matrix";
        return AvaRead::error;
      }
    if (in.bad()) {
      *error = "read error in the matrix";
      return AvaRead::error;
    }
    return AvaRead::end;
  }
  if (!std::getline(in, reader->line)) {
    if (in.bad()) {
      *error = "read error in the matrix";
      return AvaRead::error;
    }
    if (first) return AvaRead::end;  // empty database
    *error = "matrix ends after " + std::to_string(reader->row) + " of " + std::to_string(reader->entries) + " rows";
    return AvaRead::error;
  }
  if (!parseFields(reader->line, reader->row, scores, error)) return AvaRead::error;
  if (first) reader->entries = scores->size() + 1;
  // With 4 entries the lines hold 3, 2, 1 and 0 scores; the last line is empty but must still be
  // there.
  const uint64_t expected = reader->entries - 1 - reader->row;
  if (scores->size() != expected) {
    *error = where(reader->row) + " has " + std::to_string(scores->size()) + " scores, " + std::to_string(expected) +
             " expected";
    return AvaRead::error;
  }
  ++reader->row;
  return AvaRead::row;
}
