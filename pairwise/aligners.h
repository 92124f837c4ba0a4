// Full-matrix aligners of two chains: a is the first chain argument (one
// matrix column per residue), b the second (one row per residue).
#pragma once

#include <cstdint>
#include <iosfwd>

#include "alignment_path.h"
#include "chain.h"

// Global method (gaps free of cost). Fills the matrix column by column, walks
// back from the last cell to row 0 or column 0 and collects the path; the
// score is the last cell normalised by sqrt((la - 1) * (lb - 1)), 0 when a
// chain has fewer than two residues. False when the matrix cannot be
// allocated (path untouched).
bool globalPath(uint32_t dim, const _seq& a, const _seq& b, float nu, AlignmentPath* path);

// Local method (linear gap value). Walks back from the first cell, in column
// order, that holds the largest value, down to the first cell that is not
// positive; the score is that largest value. No positive cell: an empty path
// with score 0. False when the matrix cannot be allocated.
bool localPath(uint32_t dim, const _seq& a, const _seq& b, float nu, float gap, AlignmentPath* path);

// Align and print the report on standard output. On allocation failure print
// one "Error, ..." line instead and return false.
bool nwa(uint32_t dim, _seq a, _seq b, float nu);
bool swa(uint32_t dim, _seq a, _seq b, float nu, float gap);

// The same, printing on out.
bool nwa(uint32_t dim, const _seq& a, const _seq& b, float nu, std::ostream& out);
bool swa(uint32_t dim, const _seq& a, const _seq& b, float nu, float gap, std::ostream& out);
