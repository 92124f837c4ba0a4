// Result tables as TSV and JSON, hit rows with and without alignment columns.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <sstream>

#include "compare_chains.h"
#include "hit_table.h"
#include "table_text.h"
#include "table_writer.h"

namespace {

// Escapes stay as written. Empty fields are kept, even a last one after a closing tab, so field
// counts can be checked; the newline ending the last row adds no extra row.
std::vector<std::vector<std::string>> tsvRows(const std::string& text) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
      const size_t tab = line.find('\t', start);
      fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
      if (tab == std::string::npos) break;
      start = tab + 1;
    }
    rows.push_back(fields);
  }
  return rows;
}

TEST(TableText, EscapesRoundTripAndNumbersUseSixDigits) {
  const struct {
    std::string plain, escaped;
  } cases[] = {{"a b", "a b"},
               {"x\ty", "x\\ty"},
               {"l1\nl2\r", "l1\\nl2\\r"},
               {"back\\slash", "back\\\\slash"},
               {"", ""}};
  for (const auto& c : cases) {
    EXPECT_EQ(escapeField(c.plain), c.escaped);
    EXPECT_EQ(unescapeField(c.escaped), c.plain);
  }
  // A backslash before an unknown letter, or at the very end, comes through unchanged.
  EXPECT_EQ(unescapeField("a\\q\\"), "a\\q\\");
  // Six significant digits, not six decimals: 13.64613 becomes 13.6461, and 3.0 loses its zeros.
  EXPECT_EQ(numberText(0.971008f), "0.971008");
  EXPECT_EQ(numberText(13.64613f), "13.6461");
  EXPECT_EQ(numberText(3.0), "3");
  EXPECT_EQ(numberText(2.512012e-17), "2.51201e-17");
  // The stream-free writer gives the stream's text.
  std::vector<double> values = {0.0, -0.0, 1e-5, 123456.5, 1234567.0, 0.1, -2.5e-300, 1e300, 0.971008f,
                                std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                                std::numeric_limits<double>::denorm_min(), std::nan("")};
  // The fixed seed and unsigned wrap-around give the same values on each run, so a mismatch can be
  // repeated.
  uint64_t state = 12345;
  for (int k = 0; k < 2000; ++k) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    // The top six bits, 0 to 63, give exponents -32 to 31. The next line turns the upper 53 bits
    // into a fraction below 1 and makes it negative for even k.
    const int exponent = static_cast<int>(state >> 58) - 32;
    values.push_back(std::ldexp(static_cast<double>(state >> 11) / 9007199254740992.0, exponent) * (k % 2 ? 1 : -1));
    values.push_back(static_cast<float>(values.back()));
  }
  // Comparing text rather than numbers lets NaN match itself and keeps 0 apart from -0.
  for (const double v : values) {
    std::string fast;
    appendNumber(&fast, v);
    EXPECT_EQ(fast, numberText(v)) << v;
  }
  EXPECT_EQ(residueIdText({52, 'A'}), "52A");
  EXPECT_EQ(residueIdText({-3, ' '}), "-3");
}

TEST(TableWriter, ResidueIdTextReadsBackWhatItWrites) {
  // The lowest int32 is spelled as a subtraction because 2147483648 does not fit an int. In {7,
  // '-'} the dash follows the digits, so it must be read as an insertion code, not a sign.
  const ResidueId written[] = {{52, 'A'},           {-3, ' '}, {0, ' '},           {2147483647, 'z'},
                               {-2147483647 - 1, ' '}, {7, '-'},  {12, '\xf4'}};
  for (const ResidueId& id : written) {
    // Starts from values that no case uses, so a field the parser leaves unset shows as a
    // mismatch.
    ResidueId back{99, '?'};
    ASSERT_TRUE(parseResidueIdText(residueIdText(id), &back)) << residueIdText(id);
    EXPECT_EQ(back.number, id.number);
    EXPECT_EQ(back.insertion, id.insertion);
  }
  // Refused are texts without digits, with two characters after the number, with blanks, a plus
  // sign or control characters, and numbers one past either end of int32. A blank insertion code
  // is written as nothing, so "52 " is not a form the writer gives.
  for (const char* bad : {"", "-", "A", "52AB", "52 ", " 52", "2147483648", "-2147483649", "5\t", "+5", "52\x7f"}) {
    ResidueId id;
    EXPECT_FALSE(parseResidueIdText(bad, &id)) << bad;
  }
}

TEST(TableWriter, TsvHasAHeaderAndOneLinePerRow) {
  std::ostringstream out;
  TableSink sink;
  beginTable(&sink, out, TableFormat::tsv, {"name", "n", "x", "gap"});
  writeRow(&sink, {textCell("a\tb"), integerCell(-7), numberCell(1.0 / 3.0), emptyCell()});
  // 4294967295 is beyond int32, so integer cells need a wider type. Empty text and emptyCell look
  // the same in TSV: nothing after the last tab.
  writeRow(&sink, {textCell("c"), integerCell(4294967295LL), numberCell(std::numeric_limits<double>::infinity()),
                   textCell("")});
  endTable(&sink);
  EXPECT_EQ(out.str(), "name\tn\tx\tgap\na\\tb\t-7\t0.333333\t\nc\t4294967295\tinf\t\n");
}

TEST(TableWriter, JsonIsAnArrayOfObjectsWithTheTsvNumbers) {
  std::ostringstream out;
  TableSink sink;
  beginTable(&sink, out, TableFormat::json, {"name", "n", "x", "gap"});
  writeRow(&sink, {textCell("a\tb\xff"), integerCell(-7), numberCell(1.0 / 3.0), emptyCell()});
  writeRow(&sink, {textCell("c"), integerCell(3), numberCell(std::nan("")), numberCell(13.64613f)});
  endTable(&sink);
  const nlohmann::json j = nlohmann::json::parse(out.str());
  ASSERT_TRUE(j.is_array());
  ASSERT_EQ(j.size(), 2u);
  EXPECT_EQ(j[0]["name"], "a\tb\xef\xbf\xbd");  // invalid UTF-8 replaced
  EXPECT_EQ(j[0]["n"], -7);
  // Not 1.0 / 3.0: a JSON number carries the same six digits as the TSV text.
  EXPECT_EQ(j[0]["x"].get<double>(), 0.333333);
  EXPECT_TRUE(j[0]["gap"].is_null());
  EXPECT_TRUE(j[1]["x"].is_null());
  EXPECT_EQ(j[1]["gap"].get<double>(), 13.6461);

  std::ostringstream empty;
  // The sink is used again after endTable, so beginTable must reset what the first table left in
  // it. Without rows the output must still be a complete array.
  beginTable(&sink, empty, TableFormat::json, {"a"});
  endTable(&sink);
  EXPECT_EQ(nlohmann::json::parse(empty.str()), nlohmann::json::array());
}

// The alignment fields are filled even when aligned is false, so blank columns show that the
// writer goes by the flag and not by the values. prob is never set, evalue only for an aligned
// hit.
HitRow sampleHit(bool aligned) {
  HitRow row;
  row.query = "q.pdb";
  row.queryChain = "A";
  row.rank = 1;
  row.target = "/db/t\t1.pdb";
  row.targetChain = "";
  row.index = 17;
  row.raw = 41.25f;
  row.norm = 0.5f;
  row.queryLength = 120;
  row.targetLength = 98;
  row.aligned = aligned;
  row.alignment.alignedLength = 80;
  row.alignment.identityPercent = 31.0345f;
  row.alignment.hasRange = true;
  row.alignment.queryStart = {5, ' '};
  row.alignment.queryEnd = {90, 'B'};
  row.alignment.targetStart = {-2, ' '};
  row.alignment.targetEnd = {77, ' '};
  row.alignment.rmsd = 2.75737;
  row.alignment.tmScoreByQuery = 0.61;
  row.alignment.tmScoreByTarget = 0.7;
  if (aligned) {
    row.evalue = 1.5e-7;
    row.evalueSource = "query";
  }
  return row;
}

// The 10 hit columns are followed by evalue, prob and evalue_source, 13 in all; the 9 alignment
// columns go between them, which makes 22.
TEST(HitTable, TsvParsesWithAndWithoutAlignmentColumns) {
  std::ostringstream plain;
  writeHitTable(plain, TableFormat::tsv, {sampleHit(true)}, false);
  auto rows = tsvRows(plain.str());
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], (std::vector<std::string>{"query", "query_chain", "rank", "target", "target_chain", "index",
                                               "raw", "norm", "query_length", "target_length", "evalue", "prob",
                                               "evalue_source"}));
  EXPECT_EQ(rows[1], (std::vector<std::string>{"q.pdb", "A", "1", "/db/t\\t1.pdb", "", "17", "41.25", "0.5", "120",
                                               "98", "1.5e-07", "", "query"}));

  std::ostringstream full;
  writeHitTable(full, TableFormat::tsv, {sampleHit(true), sampleHit(false)}, true);
  rows = tsvRows(full.str());
  ASSERT_EQ(rows.size(), 3u);
  ASSERT_EQ(rows[0].size(), 22u);
  EXPECT_EQ(rows[0][10], "aligned_length");
  EXPECT_EQ(rows[0][18], "tm_target");
  EXPECT_EQ(rows[0][19], "evalue");
  EXPECT_EQ(std::vector<std::string>(rows[1].begin() + 10, rows[1].end()),
            (std::vector<std::string>{"80", "31.0345", "5", "90B", "-2", "77", "2.75737", "0.61", "0.7", "1.5e-07", "",
                                      "query"}));
  ASSERT_EQ(rows[2].size(), 22u);
  // Columns 10 to 18 are blank because aligned is false, 19 to 21 because sampleHit then sets no
  // e-value or source.
  for (size_t c = 10; c < 22; ++c) EXPECT_EQ(rows[2][c], "") << c;
}

TEST(HitTable, JsonCarriesTheSameFieldsAndNullsForAMissingAlignment) {
  std::ostringstream out;
  writeHitTable(out, TableFormat::json, {sampleHit(true), sampleHit(false)}, true);
  const nlohmann::json j = nlohmann::json::parse(out.str());
  ASSERT_EQ(j.size(), 2u);
  EXPECT_EQ(j[0]["target"], "/db/t\t1.pdb");
  EXPECT_EQ(j[0]["index"], 17);
  EXPECT_EQ(j[0]["raw"].get<double>(), 41.25);
  EXPECT_EQ(j[0]["query_end"], "90B");
  EXPECT_EQ(j[0]["tm_query"].get<double>(), 0.61);
  EXPECT_EQ(j[0].size(), 22u);
  EXPECT_EQ(j[0]["evalue"].get<double>(), 1.5e-7);
  EXPECT_EQ(j[0]["evalue_source"], "query");
  EXPECT_TRUE(j[0]["prob"].is_null());
  // Missing values must be null members, not absent keys: j is const, and its operator[] may not
  // be used with a key that is not there.
  EXPECT_TRUE(j[1]["evalue"].is_null());
  EXPECT_TRUE(j[1]["evalue_source"].is_null());
  EXPECT_TRUE(j[1]["rmsd"].is_null());
  EXPECT_TRUE(j[1]["query_start"].is_null());
  EXPECT_EQ(j[1]["norm"].get<double>(), 0.5);
}

// A chain on a gentle helix with its own residue numbers.
StructureChain helix(size_t n, int32_t firstNumber, char insertion) {
  StructureChain chain;
  for (size_t k = 0; k < n; ++k) {
    // The turn and rise per step do not depend on n, so a shorter helix has the same points as the
    // start of a longer one.
    const double t = 1.7 * k;
    chain.points.push_back(
        {static_cast<float>(2.3 * std::cos(t)), static_cast<float>(2.3 * std::sin(t)), static_cast<float>(1.5 * k)});
    chain.residues.push_back("ACDEFGHIKL"[k % 10]);
    // Index k is residue firstNumber + k: from -5, index 7 is residue 2. Only index 3 carries the
    // insertion code.
    chain.ids.push_back({firstNumber + static_cast<int32_t>(k), k == 3 ? insertion : ' '});
  }
  return chain;
}

TEST(HitTable, AlignmentColumnsTakeEachChainsOwnNumbersAndLength) {
  const StructureChain query = helix(30, 100, 'A'), target = helix(24, -5, 'Z');
  // The query is compared once as chain A and once as chain B; hitAlignmentOf must swap the sides
  // of pairs and scores to match.
  for (const bool queryIsA : {true, false}) {
    SCOPED_TRACE(queryIsA);
    ChainComparison c;
    std::string error;
    ASSERT_TRUE(compareChains(*findProfileMethod("-sw1"), queryIsA ? query : target, queryIsA ? target : query, &c,
                              &error))
        << error;
    ASSERT_FALSE(c.pairs.empty());
    const HitAlignment a = hitAlignmentOf(c, queryIsA, query, target);
    const AlignedPair first = c.pairs.front(), last = c.pairs.back();
    const uint32_t qFirst = queryIsA ? first.a : first.b, qLast = queryIsA ? last.a : last.b;
    const uint32_t tFirst = queryIsA ? first.b : first.a, tLast = queryIsA ? last.b : last.a;
    // Starting at 100 and -5 makes a swapped chain or a bare index fail: index 4 must read 104 in
    // the query and -1 in the target.
    EXPECT_EQ(a.queryStart.number, 100 + static_cast<int32_t>(qFirst));
    EXPECT_EQ(a.queryEnd.number, 100 + static_cast<int32_t>(qLast));
    EXPECT_EQ(a.targetStart.number, -5 + static_cast<int32_t>(tFirst));
    EXPECT_EQ(a.targetEnd.number, -5 + static_cast<int32_t>(tLast));
    EXPECT_EQ(a.tmScoreByQuery, queryIsA ? c.tmScoreA : c.tmScoreB);
    EXPECT_EQ(a.tmScoreByTarget, queryIsA ? c.tmScoreB : c.tmScoreA);
    EXPECT_EQ(a.alignedLength, c.length);
  }
}

}  // namespace
