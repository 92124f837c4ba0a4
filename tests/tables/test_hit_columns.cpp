// The column catalogue of hit tables: the BLAST-style columns of an
// alignment with gaps in both chains, empty cells where a row has nothing to
// show, the column lists, and the m8 format.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "hit_columns.h"

namespace {

// Query ACDEFGHIK against target ACXEGHWIK: pairs (0,0) (1,1) (2,2) (3,3),
// query 4 unaligned, (5,4) (6,5) (7,6), target 7 unaligned, (8,8).
HitRow gappedRow() {
  HitRow row;
  row.query = "q.pdb";
  row.target = "t.pdb";
  row.raw = 12.5f;
  row.querySequence = "ACDEFGHIK";
  row.targetSequence = "ACXEGHWIK";
  row.aligned = true;
  // Positions count from 0 in both chains. Between (3,3) and (5,4) query 4 is passed over, and
  // between (7,6) and (8,8) target 7, which makes one gap in either chain.
  row.alignment.pairs = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {5, 4}, {6, 5}, {7, 6}, {8, 8}};
  row.alignment.hasSuperposition = true;
  // The rotation is left at its default, which the tests expect to print as the identity.
  row.alignment.translation[0] = 1.5;
  return row;
}

// Writes a table of one column and one row. The m8 format has no header line, so the output is the
// cell and its newline, and removing the last character leaves the cell, "" when it is empty.
std::string cellText(const HitRow& row, const std::string& column) {
  std::ostringstream out;
  TableSink sink;
  beginTable(&sink, out, TableFormat::m8, {column});
  writeRow(&sink, hitCellsOf(row, hitColumnsNamed({column})));
  endTable(&sink);
  std::string text = out.str();
  text.pop_back();  // the newline
  return text;
}

// Positions print counted from 1, so pairs from (0,0) to (8,8) give 1 to 9. A residue that was
// passed over takes an alignment column of its own and stands opposite a dash in qaln or taln.
TEST(HitColumns, AlignmentColumnsCountPairsGapsAndMismatches) {
  const HitRow row = gappedRow();
  const std::pair<const char*, const char*> expected[] = {
      {"alnlen", "10"},  // 8 pairs and 2 gap columns
      {"mismatch", "2"}, // D/X and I/W
      {"gapopen", "2"},
      {"fident", "0.6"},  // 6 identical of 10 columns
      {"qstart", "1"},   {"qend", "9"},          {"tstart", "1"}, {"tend", "9"},
      {"qaln", "ACDEFGHI-K"}, {"taln", "ACXE-GHWIK"},
      {"qseq", "ACDEFGHIK"},  {"bits", "12.5"},   {"evalue", ""}, {"prob", ""},
      {"rotation", "1,0,0,0,1,0,0,0,1"}, {"translation", "1.5,0,0"},
  };
  for (const auto& [column, text] : expected) EXPECT_EQ(cellText(row, column), text) << column;
}

TEST(HitColumns, RowsWithoutAnAlignmentOrLettersLeaveThoseCellsEmpty) {
  HitRow plain;
  plain.raw = 3;
  // Clearing just the query letters separates what needs letters from what needs pairs: identity,
  // mismatches and the aligned text go empty, while alnlen still follows from the pair positions.
  HitRow noLetters = gappedRow();
  noLetters.querySequence.clear();
  for (const char* column : {"fident", "alnlen", "qstart", "qaln", "tm_query", "aligned_length", "tm_refined_query",
                             "profile_rank", "rotation", "query_start"})
    EXPECT_EQ(cellText(plain, column), "") << column;
  EXPECT_EQ(cellText(noLetters, "fident"), "");
  EXPECT_EQ(cellText(noLetters, "mismatch"), "");
  EXPECT_EQ(cellText(noLetters, "alnlen"), "10");
  EXPECT_EQ(cellText(noLetters, "qaln"), "");
}

TEST(HitColumns, CatalogueNamesAreUniqueAndListsAreChecked) {
  std::set<std::string> names;
  for (const HitColumn& c : hitColumnCatalogue()) {
    EXPECT_TRUE(names.insert(c.name).second) << c.name;
    EXPECT_GT(std::string(c.meaning).size(), 5u) << c.name;
  }
  // The ready-made lists name their columns as text, and a name without an entry in the catalogue
  // would have nothing to refer to.
  for (const std::string& name : m8ColumnNames()) EXPECT_TRUE(names.count(name)) << name;
  for (const std::string& name : hitColumns(true)) EXPECT_TRUE(names.count(name)) << name;
  std::vector<const HitColumn*> columns;
  std::string error;
  EXPECT_TRUE(parseHitColumns("query,target,tm_mean", &columns, &error));
  EXPECT_EQ(columnNames(columns), (std::vector<std::string>{"query", "target", "tm_mean"}));
  // An empty item is refused at the start, middle or end of the list, as is an unknown name. The
  // latter comes last because the check after the loop reads the message of the final round.
  for (const char* bad : {"", "query,", ",query", "query,,target", "query,nope"}) {
    EXPECT_FALSE(parseHitColumns(bad, &columns, &error)) << bad;
    EXPECT_FALSE(error.empty());
  }
  EXPECT_NE(error.find("nope"), std::string::npos);
}

TEST(HitColumns, EvalueAndProbAreNumbersWhenKnownAndNullInJsonOtherwise) {
  HitRow known = gappedRow(), unknown = gappedRow();
  known.evalue = 2.5e-7;
  known.prob = 0.93;
  std::ostringstream out;
  TableSink sink;
  beginTable(&sink, out, TableFormat::json, {"evalue", "prob"});
  const std::vector<const HitColumn*> columns = hitColumnsNamed({"evalue", "prob"});
  writeRow(&sink, hitCellsOf(known, columns));
  writeRow(&sink, hitCellsOf(unknown, columns));
  endTable(&sink);
  const nlohmann::json rows = nlohmann::json::parse(out.str());
  EXPECT_DOUBLE_EQ(rows[0]["evalue"].get<double>(), 2.5e-7);
  EXPECT_DOUBLE_EQ(rows[0]["prob"].get<double>(), 0.93);
  // The second row was never given these values, and JSON shows that as null, where the m8 cell is
  // empty.
  EXPECT_TRUE(rows[1]["evalue"].is_null());
  EXPECT_TRUE(rows[1]["prob"].is_null());
}

TEST(HitColumns, M8HasNoHeaderLine) {
  std::ostringstream out;
  TableSink sink;
  beginTable(&sink, out, TableFormat::m8, m8ColumnNames());
  writeRow(&sink, hitCellsOf(gappedRow(), hitColumnsNamed(m8ColumnNames())));
  endTable(&sink);
  EXPECT_EQ(out.str(), "q.pdb\tt.pdb\t0.6\t10\t2\t2\t1\t9\t1\t9\t\t12.5\n");
  TableFormat format;
  EXPECT_TRUE(parseHitTableFormat("m8", &format));
  EXPECT_EQ(format, TableFormat::m8);
  EXPECT_FALSE(parseTableFormat("m8", &format));  // the other tables keep tsv and json
}

}  // namespace
