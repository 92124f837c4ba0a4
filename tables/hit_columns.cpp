/*
 * Turns a HitRow into table cells by column name. One constant catalogue pairs a name and its
 * meaning with a function that computes the cell, and names are resolved into pointers to its
 * elements, which are then applied row by row. A cell is left empty when the row's flags,
 * optionals or sequences say the value is absent, so a default 0 does not pass for a result.
 * Columns about gaps and letters go through countAlignment and alignedSequences, which walk the
 * residue pairs anew for each cell and cache nothing.
 */
#include "hit_columns.h"

#include <algorithm>

#include "table_text.h"

namespace {

// The aligned flag alone is not enough, because a row can carry alignment scores without its
// pairs. The second test also protects front() and back(), which are undefined on an empty vector.
bool hasPairs(const HitRow& row) { return row.aligned && !row.alignment.pairs.empty(); }

TableCell idCell(bool has, const ResidueId& id) { return has ? textCell(residueIdText(id)) : emptyCell(); }

// Tests presence, not value: an optional holding 0.0 still gives a number cell.
TableCell optionalNumber(const std::optional<double>& value) { return value ? numberCell(*value) : emptyCell(); }

// "x1,x2,...": numbers as the tables write them.
TableCell numberList(const double* values, int count) {
  std::string text;
  for (int k = 0; k < count; ++k) {
    // The comma goes before every number but the first, so there is none at the end and a count of
    // 0 gives an empty text.
    if (k) text.push_back(',');
    appendNumber(&text, values[k]);
  }
  return textCell(std::move(text));
}

// An unaligned row still holds a default HitAlignment, and without this test its zeros would be
// shown as scores. The argument is evaluated before the test, so it has to be readable on
// unaligned rows too.
TableCell alignedInteger(const HitRow& row, int64_t value) { return row.aligned ? integerCell(value) : emptyCell(); }
TableCell alignedNumber(const HitRow& row, double value) { return row.aligned ? numberCell(value) : emptyCell(); }
// Refinement has its own flag, so a row that is aligned but not refined shows its alignment scores
// and leaves these cells empty.
TableCell refinedNumber(const HitRow& row, double value) { return row.refined ? numberCell(value) : emptyCell(); }

// first chooses the end of the alignment, query the chain within the pair.
TableCell pairPosition(const HitRow& row, bool first, bool query) {
  if (!hasPairs(row)) return emptyCell();
  // Pairs increase in both chains, so the front pair holds the lowest position of each and the
  // back pair the highest.
  const std::pair<uint32_t, uint32_t>& p = first ? row.alignment.pairs.front() : row.alignment.pairs.back();
  // Positions are stored from 0 and shown from 1. Widening before the addition keeps the largest
  // uint32_t from wrapping to 0.
  return integerCell(int64_t{query ? p.first : p.second} + 1);
}

// The order here is the order of the listing. The lambdas capture nothing, which lets them convert
// to the plain function pointer in HitColumn, and a trailing true sets needsAlignment. Names have
// to be unique, as findHitColumn stops at the first match. Resolved columns point into this
// vector, so it must not change after construction.
const std::vector<HitColumn> kCatalogue = {
    {"query", "the query's name: its input as named (qelQuery: the file's path)",
     [](const HitRow& r) { return textCell(r.query); }},
    {"query_chain", "the query's chain identifier as read",
     [](const HitRow& r) { return textCell(r.queryChain); }},
    {"target", "the target's name: its input as named, or the path of the names file",
     [](const HitRow& r) { return textCell(r.target); }},
    {"target_chain", "the target's chain identifier",
     [](const HitRow& r) { return textCell(r.targetChain); }},
    {"rank", "the hit's rank among the query's hits, from 1",
     [](const HitRow& r) { return integerCell(r.rank); }},
    {"index", "the target's index from 0: database entry, or position among the targets",
     [](const HitRow& r) { return integerCell(r.index); }},
    {"query_length", "residues (C-alphas) of the query", [](const HitRow& r) { return integerCell(r.queryLength); }},
    {"qlen", "the same as query_length", [](const HitRow& r) { return integerCell(r.queryLength); }},
    {"target_length", "residues (C-alphas) of the target",
     [](const HitRow& r) { return integerCell(r.targetLength); }},
    {"tlen", "the same as target_length", [](const HitRow& r) { return integerCell(r.targetLength); }},
    {"raw", "the profile score of the pair (qelQuery: the search daemon's)",
     [](const HitRow& r) { return numberCell(r.raw); }},
    {"norm", "the profile score normalised by the lengths (local methods: raw / sqrt((Lq-1)(Lt-1)))",
     [](const HitRow& r) { return numberCell(r.norm); }},
    {"profile_score", "the same as raw (the first-stage score)", [](const HitRow& r) { return numberCell(r.raw); }},
    {"profile_rank", "the hit's rank by the profile score, from 1",
     [](const HitRow& r) { return r.profileRank ? integerCell(r.profileRank) : emptyCell(); }},
    {"tm_excess", "tm_mean less the target's background (all against all: the mean of the lowest 80 % of the tm_mean of its refined pairs)",
     [](const HitRow& r) {
       // With TM-scores 0.60 and 0.50 and a background of 0.30 the cell is 0.55 - 0.30 = 0.25. A
       // target scoring below its background gives a negative number, which is kept. Both the
       // background and the alignment are required.
       return r.background ? alignedNumber(r, (r.alignment.tmScoreByQuery + r.alignment.tmScoreByTarget) / 2.0 - *r.background)
                           : emptyCell();
     }},
    {"tm_mean", "the mean of tm_query and tm_target",
     [](const HitRow& r) {
       return alignedNumber(r, (r.alignment.tmScoreByQuery + r.alignment.tmScoreByTarget) / 2.0);
     }},
    {"tm_query", "TM-score of the alignment normalised by the query's length",
     [](const HitRow& r) { return alignedNumber(r, r.alignment.tmScoreByQuery); }},
    {"tm_target", "TM-score of the alignment normalised by the target's length",
     [](const HitRow& r) { return alignedNumber(r, r.alignment.tmScoreByTarget); }},
    {"rmsd", "RMSD of the aligned pairs (refined hits: of the pairs within 5 A), in A",
     [](const HitRow& r) { return alignedNumber(r, r.alignment.rmsd); }},
    {"aligned_length", "aligned pairs (refined hits: the pairs within 5 A under the superposition)",
     [](const HitRow& r) { return alignedInteger(r, r.alignment.alignedLength); }},
    {"identity_pct", "identical pairs x 100 / pairs of the alignment",
     [](const HitRow& r) { return alignedNumber(r, r.alignment.identityPercent); }, true},
    {"query_start", "residue number (and insertion code) of the query's first aligned residue",
     [](const HitRow& r) { return idCell(r.aligned && r.alignment.hasRange, r.alignment.queryStart); }, true},
    {"query_end", "... of its last aligned residue",
     [](const HitRow& r) { return idCell(r.aligned && r.alignment.hasRange, r.alignment.queryEnd); }, true},
    {"target_start", "residue number of the target's first aligned residue",
     [](const HitRow& r) { return idCell(r.aligned && r.alignment.hasRange, r.alignment.targetStart); }, true},
    {"target_end", "... of its last aligned residue",
     [](const HitRow& r) { return idCell(r.aligned && r.alignment.hasRange, r.alignment.targetEnd); }, true},
    {"tm_refined_query", "refined TM-score normalised by the query's length",
     [](const HitRow& r) { return refinedNumber(r, r.refinement.tmByQuery); }},
    {"tm_refined_target", "refined TM-score normalised by the target's length",
     [](const HitRow& r) { return refinedNumber(r, r.refinement.tmByTarget); }},
    {"rmsd_refined", "RMSD of the refined pairs within 5 A",
     [](const HitRow& r) { return refinedNumber(r, r.refinement.rmsd); }},
    {"aligned_refined", "refined pairs within 5 A",
     [](const HitRow& r) { return r.refined ? integerCell(r.refinement.alignedLength) : emptyCell(); }},
    {"fident", "identical pairs / alnlen (0 to 1)",
     [](const HitRow& r) {
       const AlignmentCounts c = countAlignment(r);
       // The divisor counts gap columns, unlike identity_pct, which is per pair: 45 identical
       // pairs in 60 columns give 0.75. Testing columns first avoids dividing by zero, and testing
       // letters keeps unknown sequences from showing as 0. The cast prevents integer division.
       return c.columns && c.letters ? numberCell(static_cast<double>(c.identical) / c.columns) : emptyCell();
     }, true},
    {"alnlen", "alignment columns from the first pair to the last: pairs and gaps",
     [](const HitRow& r) {
       const AlignmentCounts c = countAlignment(r);
       // Needs only the pairs, so it can be filled where fident and mismatch are empty for want of
       // sequences.
       return c.columns ? integerCell(c.columns) : emptyCell();
     }, true},
    {"mismatch", "pairs of different letters",
     [](const HitRow& r) {
       const AlignmentCounts c = countAlignment(r);
       // The unsigned subtraction cannot wrap, since each pair adds at most one to identical.
       return c.columns && c.letters ? integerCell(c.pairs - c.identical) : emptyCell();
     }, true},
    {"gapopen", "runs of gap columns inside the alignment",
     [](const HitRow& r) {
       const AlignmentCounts c = countAlignment(r);
       // Tests columns rather than gapOpens, so an alignment without gaps shows 0 and not an empty
       // cell.
       return c.columns ? integerCell(c.gapOpens) : emptyCell();
     }, true},
    {"qstart", "position of the query's first aligned residue, from 1",
     [](const HitRow& r) { return pairPosition(r, true, true); }, true},
    {"qend", "position of the query's last aligned residue, from 1",
     [](const HitRow& r) { return pairPosition(r, false, true); }, true},
    {"tstart", "position of the target's first aligned residue, from 1",
     [](const HitRow& r) { return pairPosition(r, true, false); }, true},
    {"tend", "position of the target's last aligned residue, from 1",
     [](const HitRow& r) { return pairPosition(r, false, false); }, true},
    {"evalue",
     "expected number of unrelated entries scoring as well by chance (refined hits: on the refined scores; "
     "docs/statistics.md)",
     [](const HitRow& r) { return optionalNumber(r.evalue); }},
    {"prob", "probability that the refined target shares the query's fold (docs/statistics.md)",
     [](const HitRow& r) { return optionalNumber(r.prob); }},
    {"profile_evalue", "the E-value of the profile score against the query's background of profile scores",
     [](const HitRow& r) { return optionalNumber(r.profileEvalue); }},
    {"evalue_source", "where that background came from: query (its own fit) or fallback (a small database)",
     [](const HitRow& r) { return r.evalueSource.empty() ? emptyCell() : textCell(r.evalueSource); }},
    {"bits", "the profile score (raw), for BLAST-style tables", [](const HitRow& r) { return numberCell(r.raw); }},
    {"qseq", "the query's residues, one letter each",
     [](const HitRow& r) { return r.querySequence.empty() ? emptyCell() : textCell(r.querySequence); }, true},
    {"tseq", "the target's residues, one letter each",
     [](const HitRow& r) { return r.targetSequence.empty() ? emptyCell() : textCell(r.targetSequence); }, true},
    {"qaln", "the query's line of the alignment, '-' for gaps",
     [](const HitRow& r) {
       std::string q, t;
       alignedSequences(r, &q, &t);
       // alignedSequences fills both lines or neither, so an empty line means that there is no
       // alignment to show.
       return q.empty() ? emptyCell() : textCell(q);
     }, true},
    {"taln", "the target's line of the alignment, '-' for gaps",
     [](const HitRow& r) {
       std::string q, t;
       alignedSequences(r, &q, &t);
       return t.empty() ? emptyCell() : textCell(t);
     }, true},
    {"rotation", "R of x' = R x + t moving the target onto the query, row by row: R11,R12,...,R33",
     [](const HitRow& r) {
       // The rows of the array are adjacent in memory, so nine values from the first element come
       // out row by row. hasSuperposition is tested because the default is the identity matrix,
       // which would read as a real motion.
       return r.aligned && r.alignment.hasSuperposition ? numberList(&r.alignment.rotation[0][0], 9) : emptyCell();
     }, true},
    {"translation", "t of the same motion: t1,t2,t3 in A",
     [](const HitRow& r) {
       // The same tests as for rotation, so both parts of the motion are filled or empty together.
       return r.aligned && r.alignment.hasSuperposition ? numberList(r.alignment.translation, 3) : emptyCell();
     }, true},
};

}  // namespace

const std::vector<HitColumn>& hitColumnCatalogue() { return kCatalogue; }

bool columnsNeedAlignment(const std::vector<const HitColumn*>& columns) {
  // Trusts the flag set in the catalogue: a new column that reads pairs or sequences without
  // setting it would not be reported here. An empty selection gives false.
  return std::any_of(columns.begin(), columns.end(), [](const HitColumn* c) { return c->needsAlignment; });
}

bool columnsNeedStatistics(const std::vector<const HitColumn*>& columns) {
  return std::any_of(columns.begin(), columns.end(), [](const HitColumn* c) {
    // Converting to std::string makes the comparisons below compare characters instead of
    // pointers. The names are listed by hand, so a new statistics column has to be added here as
    // well.
    const std::string name = c->name;
    return name == "evalue" || name == "prob" || name == "profile_evalue" || name == "evalue_source";
  });
}

const HitColumn* findHitColumn(const std::string& name) {
  // Has to iterate by reference, because the address of the element is returned and outlives the
  // loop. The match is exact and case-sensitive.
  for (const HitColumn& column : kCatalogue)
    if (name == column.name) return &column;
  return nullptr;
}

// Cuts the list at its commas and looks up each piece. On failure, columns keeps the ones found
// before the bad name, so callers should use it only after true.
bool parseHitColumns(const std::string& list, std::vector<const HitColumn*>* columns, std::string* error) {
  columns->clear();
  size_t start = 0;
  for (;;) {
    const size_t comma = list.find(',', start);
    // For "query,raw" the first pass finds the comma at 5 and takes "query"; the second starts at
    // 6, finds no comma and takes the rest, "raw".
    const std::string name = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    // Catches an empty list, a doubled comma and a trailing one: after "raw," start equals the
    // size, where substr gives "" rather than throwing.
    if (name.empty()) {
      *error = "empty column name in \"" + list + "\"";
      return false;
    }
    const HitColumn* column = findHitColumn(name);
    if (!column) {
      *error = "unknown column " + name + " (--list-columns shows them)";
      return false;
    }
    // Repeated names are kept, so "raw,raw" gives the column twice.
    columns->push_back(column);
    if (comma == std::string::npos) return true;
    start = comma + 1;
  }
}

std::vector<const HitColumn*> hitColumnsNamed(const std::vector<std::string>& names) {
  std::vector<const HitColumn*> columns;
  columns.reserve(names.size());
  // A name missing from the catalogue would put a null pointer in the result, which columnNames
  // and hitCellsOf dereference. Use this for fixed lists and parseHitColumns for user input.
  for (const std::string& name : names) columns.push_back(findHitColumn(name));
  return columns;
}

std::vector<std::string> columnNames(const std::vector<const HitColumn*>& columns) {
  std::vector<std::string> names;
  names.reserve(columns.size());
  for (const HitColumn* column : columns) names.push_back(column->name);
  return names;
}

std::vector<TableCell> hitCellsOf(const HitRow& row, const std::vector<const HitColumn*>& columns) {
  std::vector<TableCell> cells;
  cells.reserve(columns.size());
  // Cells follow the order of columns, which keeps them under the header that columnNames makes
  // from the same vector.
  for (const HitColumn* column : columns) cells.push_back(column->cell(row));
  return cells;
}

const std::vector<std::string>& m8ColumnNames() {
  static const std::vector<std::string> names = {"query",  "target", "fident", "alnlen", "mismatch", "gapopen",
                                                 "qstart", "qend",   "tstart", "tend",   "evalue",   "bits"};
  return names;
}

std::string hitColumnListing() {
  std::string text;
  for (const HitColumn& column : kCatalogue) text += std::string(column.name) + "\t" + column.meaning + "\n";
  return text;
}

// Walks the pairs once, counting identical letters and the residues skipped between neighbouring
// pairs. Without pairs all counts stay 0, which the cells above take as empty.
AlignmentCounts countAlignment(const HitRow& row) {
  AlignmentCounts c;
  if (!hasPairs(row)) return c;
  const std::vector<std::pair<uint32_t, uint32_t>>& pairs = row.alignment.pairs;
  const std::string& q = row.querySequence;
  const std::string& t = row.targetSequence;
  c.letters = !q.empty() && !t.empty();
  c.pairs = static_cast<uint32_t>(pairs.size());
  // Each pair is one column; the loop adds the gap columns.
  c.columns = c.pairs;
  for (size_t k = 0; k < pairs.size(); ++k) {
    const auto [i, j] = pairs[k];
    if (c.letters) {
      // A position beyond its sequence means that letters and pairs do not belong together. Letter
      // counting stops for good, while gaps are still counted from the positions.
      if (i >= q.size() || j >= t.size())
        c.letters = false;
      else if (q[i] == t[j])
        ++c.identical;
    }
    if (k == 0) continue;
    // Pairs increase in both chains; anything else adds no gap.
    const uint32_t queryGap = i > pairs[k - 1].first ? i - pairs[k - 1].first - 1 : 0;
    const uint32_t targetGap = j > pairs[k - 1].second ? j - pairs[k - 1].second - 1 : 0;
    c.columns += queryGap + targetGap;
    // Residues skipped in both chains between the same two pairs count as two runs. Pairs (0,0)
    // and (3,2) skip two query residues and one target residue: 2 + 3 = 5 columns and 2 gap
    // openings.
    c.gapOpens += (queryGap > 0) + (targetGap > 0);
  }
  // Drops a partial count left from before a position fell outside its sequence.
  if (!c.letters) c.identical = 0;
  return c;
}

// Residues before the first pair and after the last are not written. Both lines grow by one
// character at each step, so they end equally long.
void alignedSequences(const HitRow& row, std::string* queryLine, std::string* targetLine) {
  queryLine->clear();
  targetLine->clear();
  const std::string& q = row.querySequence;
  const std::string& t = row.targetSequence;
  if (!hasPairs(row) || q.empty() || t.empty()) return;
  const std::vector<std::pair<uint32_t, uint32_t>>& pairs = row.alignment.pairs;
  // Pairs increase in both chains, so checking the last one bounds every index used below.
  if (pairs.back().first >= q.size() || pairs.back().second >= t.size()) return;
  for (size_t k = 0; k < pairs.size(); ++k) {
    const auto [i, j] = pairs[k];
    if (k > 0) {
      // For pairs (0,0) and (3,2) this writes query residues 1 and 2 against '-', and the next
      // loop writes target residue 1 against '-'.
      for (uint32_t x = pairs[k - 1].first + 1; x < i; ++x) {
        queryLine->push_back(q[x]);
        targetLine->push_back('-');
      }
      for (uint32_t y = pairs[k - 1].second + 1; y < j; ++y) {
        queryLine->push_back('-');
        targetLine->push_back(t[y]);
      }
    }
    queryLine->push_back(q[i]);
    targetLine->push_back(t[j]);
  }
}
