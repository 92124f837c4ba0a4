/*
 * Writes pair rows as tab-separated text under a header of matching column order; the row's four
 * string pointers must be set.
 */
#include "pair_table.h"

void writePairTableHeader(std::ostream& out) { out << "i\tj\tname_i\tchain_i\tname_j\tchain_j\traw\tnorm\n"; }

void writePairRow(std::ostream& out, const PairRow& row) {
  out << row.i << '\t' << row.j << '\t' << *row.nameI << '\t' << *row.chainI << '\t' << *row.nameJ << '\t'
      << *row.chainJ << '\t' << row.raw << '\t' << row.norm << '\n';
}
