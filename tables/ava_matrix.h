// Streaming reader of qelAvA's score matrix: N lines, line i holding the
// scores of the pairs (i, i+1) ... (i, N-1), each followed by a tab. N is
// known from the first line; one line is held at a time.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

struct AvaMatrixReader {
  std::istream* in = nullptr;
  uint64_t entries = 0;  // N, once the first line is read
  uint64_t row = 0;      // rows read so far
  std::string line;
};

enum class AvaRead { row, end, error };

void startAvaMatrix(AvaMatrixReader* reader, std::istream& in);

// Reads row reader->row into scores (N - 1 - row values). end after the N
// rows (and for an empty input: N = 0); error with a reason for a line of
// the wrong number of fields, a field that is not a finite number, a
// missing final tab, missing rows, text after the last row, a read error.
AvaRead readAvaRow(AvaMatrixReader* reader, std::vector<float>* scores, std::string* error);
