// The text report of one alignment.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>

#include "alignment_path.h"
#include "chain.h"

// Decimal text of value as a default text stream writes it.
std::string convertInt(int32_t value);

struct AlignmentReport {
  std::string line1;  // residues of a, "-" for a gap in a
  std::string line2;  // residues of b, "-" for a gap in b
  std::string match;  // shared letter, "." otherwise, blank for a mismatched end column
  int32_t length = 0;    // pair columns, end column included
  int32_t identity = 0;  // pair columns with equal letters
  float percentage = 0.0f;
  float score = 0.0f;
  double rmsd = 0.0;
};

// Lines with their index prefix fields, counts and the RMSD of the paired
// C-alphas (fast_rmsd). An empty path gives empty lines and zeros.
AlignmentReport buildReport(const _seq& a, const _seq& b, const AlignmentPath& path);

// Seven lines, each flushed.
void printReport(const AlignmentReport& report, std::ostream& out);
