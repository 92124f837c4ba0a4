// The one-shot search against the two-stage search it must agree with: the
// same hits and the same bits, whatever the threads, the window of queries in
// flight, or whether chains are held or read again.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "hit_columns.h"
#include "input_set.h"
#include "search_run.h"
#include "structure_file.h"
#include "two_stage.h"

namespace {

namespace fs = std::filesystem;

// Checks searchAllAgainstAll and searchTargets against twoStageSearch, which serves as the
// reference. File names go through readSet into a SearchSet, the search hands each query's rows to
// the callbacks made by collect, and the Collected rows are then compared with the reference hits
// or turned into text by tableText. Scores are compared for equality without a tolerance, so a
// change in the order of floating point operations can fail these tests. A Collected must outlive
// the search that fills it, since the callbacks keep a pointer to it.
const std::string kFixtures = std::string(QEL_SOURCE_DIR) + "/tests/refine/data";
const std::string kExamples = QEL_EXAMPLES_DIR;
// This folder lies outside the source tree and may be absent, in which case the test that samples
// it is skipped.
const std::string kScop40 = std::string(QEL_SOURCE_DIR) + "/../shared/scop40/pdb";

// Sorting matters because directory iteration has no fixed order and tests refer to files by
// position, such as globins[3]. Subfolders are not entered, so files in scop40 under the fixtures
// must be named by hand. With every = 20 it picks files 0, 20, 40 and so on; every must be at
// least 1 or the loop would not end.
std::vector<std::string> filesOf(const std::string& dir, size_t every = 1) {
  std::vector<std::string> files;
  for (const fs::directory_entry& e : fs::directory_iterator(dir))
    if (e.is_regular_file()) files.push_back(e.path().string());
  std::sort(files.begin(), files.end());
  std::vector<std::string> picked;
  for (size_t k = 0; k < files.size(); k += every) picked.push_back(files[k]);
  return picked;
}

std::vector<const ProfileMethod*> methodsOf(const char* first, const char* second = nullptr) {
  std::vector<const ProfileMethod*> methods = {findProfileMethod(first)};
  if (second) methods.push_back(findProfileMethod(second));
  return methods;
}

// The default of 64 MiB lets the set hold its chains, while 0 makes the search read them again
// from their files. A failed read is recorded as a test failure but still returns the set, so the
// test goes on after it.
SearchSet readSet(const std::vector<std::string>& names, const std::vector<const ProfileMethod*>& methods,
                  size_t chainBytes = size_t{64} << 20) {
  InputOptions options;
  options.chainBytes = chainBytes;
  SearchSet set;
  InputReport report;
  std::string error;
  EXPECT_TRUE(readInputSet(names, {}, methods, options, "test", [](const std::string&) {}, &set, &report, &error))
      << error;
  return set;
}

// Copies the coordinates for the reference search, which works on plain points. It needs a set
// that holds its chains, so sets read with chainBytes 0 cannot be used here.
std::vector<std::vector<_point>> chainsOf(const SearchSet& set) {
  std::vector<std::vector<_point>> chains;
  for (const StructureChain& c : set.chains) chains.push_back(c.points);
  return chains;
}

// Every query's rows, as the callback got them.
struct Collected {
  std::vector<uint32_t> order;               // queries in the order handed over
  std::vector<std::vector<HitRow>> rows;     // by query
  std::vector<std::string> warnings;
};

// Makes one empty slot per query first, so a query that is never handed over shows up as having no
// rows. Returning true asks the search to go on; StopsWhenTheRowsAreRefused covers the other
// answer.
SearchCallbacks collect(Collected* c, uint32_t queries) {
  c->rows.assign(queries, {});
  SearchCallbacks callbacks;
  callbacks.rows = [c](uint32_t q, std::vector<HitRow>& rows) {
    c->order.push_back(q);
    c->rows[q] = rows;
    return true;
  };
  callbacks.warning = [c](const std::string& line) { c->warnings.push_back(line); };
  return callbacks;
}

// The rows as text of every column, for exact comparisons.
std::string tableText(const Collected& c) {
  std::vector<const HitColumn*> all;
  for (const HitColumn& column : hitColumnCatalogue()) all.push_back(&column);
  std::ostringstream out;
  TableSink sink;
  beginTable(&sink, out, TableFormat::tsv, columnNames(all));
  // Rows are written by query number and not in the order of arrival, so the text alone does not
  // show a wrong order; tests that care check c.order as well.
  for (const std::vector<HitRow>& rows : c.rows)
    for (const HitRow& row : rows) writeRow(&sink, hitCellsOf(row, all));
  endTable(&sink);
  return out.str();
}

// The size check returns from this helper only, so the caller still compares its other queries. It
// also keeps hits[k] within range below.
void expectSameAsTwoStage(const std::vector<HitRow>& rows, const std::vector<Hit>& hits, uint32_t query) {
  ASSERT_EQ(rows.size(), hits.size()) << "query " << query;
  for (size_t k = 0; k < rows.size(); ++k) {
    SCOPED_TRACE("query " + std::to_string(query) + " hit " + std::to_string(k));
    const HitRow& r = rows[k];
    const Hit& h = hits[k];
    EXPECT_EQ(r.index, h.target);
    // Ranks count from 1, while k counts from 0.
    EXPECT_EQ(r.rank, k + 1);
    // An unrefined row has no refinement to compare, so the check stops here instead of reporting
    // each score as different.
    ASSERT_TRUE(r.refined);
    EXPECT_EQ(r.refinement.tmByQuery, h.tmByQuery);
    EXPECT_EQ(r.refinement.tmByTarget, h.tmByTarget);
    // The alignment carries its own copy of the score, which must belong to the same refinement as
    // the row.
    EXPECT_EQ(r.alignment.tmScoreByQuery, h.tmByQuery);
    EXPECT_EQ(r.refinement.rmsd, h.rmsd);
    EXPECT_EQ(r.refinement.alignedLength, h.alignedLength);
    EXPECT_EQ(r.raw, h.profileScore);
  }
}

// One configuration of the search. second is null when a single method is used, and chainBytes 0
// means the set does not hold its chains.
struct AllCase {
  uint32_t k;
  HitRanking ranking;
  bool bothWays;
  const char* second;
  unsigned threads, window;
  size_t chainBytes;
  uint32_t fullTop;  // 0: no cascade
};

TEST(SearchAllAgainstAll, IsTheTwoStageSearch) {
  // The set is the fixtures, the examples and two domains from the scop40 folder, which filesOf
  // does not enter.
  std::vector<std::string> inputs = filesOf(kFixtures);
  for (const std::string& e : filesOf(kExamples)) inputs.push_back(e);
  // A pair whose quick refinement beats the full one.
  for (const char* name : {"d1biaa2", "d2veaa3"}) inputs.push_back(kFixtures + "/scop40/" + name + ".pdb");
  // The cases vary threads, window, ranking and chain storage together instead of trying each
  // combination. A k of 200 is far above the number of inputs, so no pair is cut off by it.
  const AllCase cases[] = {
      {3, HitRanking::Mean, false, nullptr, 0, 0, size_t{64} << 20, 0},
      {1, HitRanking::Query, false, nullptr, 1, 1, size_t{64} << 20, 0},
      {2, HitRanking::Mean, true, nullptr, 4, 2, size_t{64} << 20, 0},
      {4, HitRanking::Mean, false, "-nw2", 3, 0, size_t{64} << 20, 0},
      {200, HitRanking::Query, true, nullptr, 2, 3, 0, 0},  // every pair; chains read again
      {3, HitRanking::Mean, false, nullptr, 4, 1, 0, 0},
      // The cascade: scores alone, with alignments, with chains read again.
      {5, HitRanking::Mean, false, nullptr, 3, 0, size_t{64} << 20, 2},
      {4, HitRanking::Query, true, "-nw2", 4, 2, size_t{64} << 20, 1},
      {5, HitRanking::Mean, true, nullptr, 2, 1, 0, 2},
  };
  for (const AllCase& c : cases) {
    SCOPED_TRACE("k=" + std::to_string(c.k) + " both=" + std::to_string(c.bothWays) + " window=" +
                 std::to_string(c.window) + " chainBytes=" + std::to_string(c.chainBytes) +
                 " fullTop=" + std::to_string(c.fullTop));
    const SearchSet set = readSet(inputs, methodsOf("-sw2", c.second), c.chainBytes);
    // Makes sure the cases with chainBytes 0 really take the path that reads chains again;
    // otherwise they would repeat the others.
    EXPECT_EQ(set.holdsChains(), c.chainBytes > 0);
    // The reference needs the coordinates even when the set under test does not hold them, so a
    // second set is read with the default size. Only its points are used, which is why the second
    // method is not needed here.
    const SearchSet held = readSet(inputs, methodsOf("-sw2"));
    TwoStageOptions two;
    two.method = findProfileMethod("-sw2");
    two.second = c.second ? findProfileMethod(c.second) : nullptr;
    two.topK = c.k;
    two.ranking = c.ranking;
    two.bothWays = c.bothWays;
    two.fullTop = c.fullTop;
    const std::vector<std::vector<Hit>> expected = twoStageSearch(chainsOf(held), two);
    SearchOptions options;
    options.topK = c.k;
    options.ranking = c.ranking;
    options.bothWays = c.bothWays;
    options.threads = c.threads;
    options.window = c.window;
    options.fullTop = c.fullTop;
    Collected got;
    ASSERT_TRUE(searchAllAgainstAll(set, options, collect(&got, set.size())));
    // This must stop the test on a mismatch, because the loop indexes got.order by query.
    ASSERT_EQ(got.order.size(), set.size());
    for (uint32_t q = 0; q < set.size(); ++q) {
      // Rows must arrive in query order even when several threads and a window of several queries
      // are at work.
      EXPECT_EQ(got.order[q], q);
      expectSameAsTwoStage(got.rows[q], expected[q], q);
    }
  }
}

// A sample of SCOP40 (every 20th domain), all against all at the default
// ranking and with shared hits.
TEST(SearchAllAgainstAll, IsTheTwoStageSearchOnAScop40Sample) {
  if (!fs::is_directory(kScop40)) GTEST_SKIP() << "no " << kScop40;
  const std::vector<std::string> inputs = filesOf(kScop40, 20);
  const SearchSet set = readSet(inputs, methodsOf("-sw2"));
  // Guards against a folder that exists but holds too few domains for the comparison to mean much.
  ASSERT_GE(set.size(), 40u);
  for (const bool both : {false, true}) {
    TwoStageOptions two;
    two.method = findProfileMethod("-sw2");
    two.topK = 10;
    two.bothWays = both;
    const std::vector<std::vector<Hit>> expected = twoStageSearch(chainsOf(set), two);
    // Neither side sets a ranking, so this also requires the two option types to have matching
    // defaults.
    SearchOptions options;
    options.topK = 10;
    options.bothWays = both;
    Collected got;
    ASSERT_TRUE(searchAllAgainstAll(set, options, collect(&got, set.size())));
    for (uint32_t q = 0; q < set.size(); ++q) expectSameAsTwoStage(got.rows[q], expected[q], q);
  }
}

// Queries against other targets: the profile scores are qelAvA's for the
// pair, and with the queries first in one joined set, every pair the
// two-stage search refines with the query as chain a; so its hits among the
// targets, ranked again, are the search's. A query among the targets finds
// itself.
TEST(SearchTargets, GivesTheTwoStageScoresOfEveryQueryTargetPair) {
  const std::vector<std::string> globins = filesOf(kFixtures);
  // Queries 1 and 2 are also among the targets: globins[3] is added below, and 1sp1.pdb is one of
  // the examples.
  const std::vector<std::string> queryNames = {globins[0], globins[3], kExamples + "/1sp1.pdb"};
  std::vector<std::string> targetNames = filesOf(kExamples);
  targetNames.push_back(globins[1]);
  targetNames.push_back(globins[3]);
  targetNames.push_back(globins[4]);
  for (const HitRanking ranking : {HitRanking::Mean, HitRanking::Query}) {
    const SearchSet queries = readSet(queryNames, methodsOf("-sw2")), targets = readSet(targetNames, methodsOf("-sw2"));
    // The joined list holds the three queries first and then the targets, so target t stands at nq
    // + t. Putting the queries first makes the query chain a of each pair, as in the search under
    // test; another order could change the refined scores.
    std::vector<std::vector<_point>> joined = chainsOf(queries);
    for (const std::vector<_point>& t : chainsOf(targets)) joined.push_back(t);
    const uint32_t nq = queries.size(), n = static_cast<uint32_t>(joined.size());
    TwoStageOptions two;
    two.method = findProfileMethod("-sw2");
    // With topK equal to the number of chains the reference drops no pair, so removing the hits
    // between queries later cannot leave gaps.
    two.topK = n;
    two.ranking = ranking;
    const std::vector<std::vector<Hit>> all = twoStageSearch(joined, two);
    const std::vector<float> ava = profileScores(joined, *two.method, 0);

    SearchOptions options;
    // More than the number of targets, so each target appears among the rows.
    options.topK = 1000;
    options.ranking = ranking;
    Collected got;
    ASSERT_TRUE(searchTargets(queries, targets, options, collect(&got, nq)));
    for (uint32_t q = 0; q < nq; ++q) {
      // Hits on other queries are dropped and the rest move back to target numbering: with nq = 3,
      // joined index 10 becomes target 7. The order of the remaining hits is unchanged, so their
      // ranks are again their positions plus one.
      std::vector<Hit> expected;
      for (Hit h : all[q])
        if (h.target >= nq) {
          h.target -= nq;
          expected.push_back(h);
        }
      expectSameAsTwoStage(got.rows[q], expected, q);
      // The reference scores form a square table stored row by row. For query 1 and target 7, with
      // n = 12 and nq = 3, the entry is 1 * 12 + 3 + 7 = 22.
      for (const HitRow& row : got.rows[q])
        EXPECT_EQ(row.raw, ava[static_cast<size_t>(q) * n + nq + row.index]) << q << " " << row.index;
    }
    // globins[3] is query 1 and target 7.
    ASSERT_FALSE(got.rows[1].empty());
    // The six examples are targets 0 to 5 and globins[1] is 6, which puts globins[3] at 7. Its
    // match with itself must come first, with a score of exactly 1.
    EXPECT_EQ(got.rows[1][0].index, 7u);
    EXPECT_EQ(got.rows[1][0].refinement.tmByQuery, 1.0);
  }
}

TEST(SearchTargets, RowsDoNotDependOnThreadsWindowOrHeldChains) {
  const std::vector<std::string> queryNames = filesOf(kFixtures);
  std::vector<std::string> targetNames = filesOf(kExamples);
  for (const std::string& g : filesOf(kFixtures)) targetNames.push_back(g);
  std::string first;
  // Twelve runs in all: two ways of storing chains, two thread counts and three windows. Both sets
  // are read anew in each run, because chainBytes is fixed when a set is read.
  for (const size_t chainBytes : {size_t{64} << 20, size_t{0}})
    for (const unsigned threads : {1u, 4u})
      for (const unsigned window : {1u, 2u, 0u}) {
        SCOPED_TRACE("chainBytes=" + std::to_string(chainBytes) + " threads=" + std::to_string(threads) +
                     " window=" + std::to_string(window));
        const SearchSet queries = readSet(queryNames, methodsOf("-sw2", "-nw1"), chainBytes);
        const SearchSet targets = readSet(targetNames, methodsOf("-sw2", "-nw1"), chainBytes);
        SearchOptions options;
        options.topK = 4;
        // Four candidates are taken per query but three rows are given, so the cut after
        // refinement is covered too.
        options.results = 3;
        options.threads = threads;
        options.window = window;
        Collected got;
        ASSERT_TRUE(searchTargets(queries, targets, options, collect(&got, queries.size())));
        EXPECT_EQ(got.order, (std::vector<uint32_t>{0, 1, 2, 3, 4}));
        for (const std::vector<HitRow>& rows : got.rows) EXPECT_EQ(rows.size(), 3u);
        const std::string text = tableText(got);
        // The first run becomes the reference for the eleven that follow.
        if (first.empty()) first = text;
        EXPECT_EQ(text, first);
      }
}

// The cascade against targets: each query's candidates refined quickly,
// its fullTop best by that again in full; the same rows (alignments too)
// whatever the threads or whether chains are held.
TEST(SearchTargets, CascadeRefinesEachQuerysBestQuickHitsAgain) {
  std::vector<std::string> queryNames = filesOf(kFixtures);
  for (const char* name : {"d1jz8a2", "d1bj7a_"}) queryNames.push_back(kFixtures + "/scop40/" + name + ".pdb");
  std::vector<std::string> targetNames = filesOf(kExamples);
  for (const char* name : {"d1llaa3", "d1czya1", "d1bvoa_", "d1fnfa2"})
    targetNames.push_back(kFixtures + "/scop40/" + name + ".pdb");
  // One query is also a target, so the cascade has to deal with a chain matched to itself.
  targetNames.push_back(queryNames[1]);
  const uint32_t nq = static_cast<uint32_t>(queryNames.size());
  // Runs one search with the given refinement; a fullTop of 0 turns the cascade off. Everything
  // but the parameters stays the same, so differences between runs come from them.
  auto run = [&](const RefineOptions& refine, uint32_t fullTop, size_t chainBytes, unsigned threads) {
    SearchOptions options;
    options.topK = 6;
    options.refine = refine;
    options.fullTop = fullTop;
    options.threads = threads;
    Collected got;
    EXPECT_TRUE(searchTargets(readSet(queryNames, methodsOf("-sw2"), chainBytes),
                              readSet(targetNames, methodsOf("-sw2"), chainBytes), options, collect(&got, nq)));
    return got;
  };
  // The quick and full runs give both possible results for each pair. As all three runs use the
  // same topK and method, they refine the same candidates, and the cascade can be checked pair by
  // pair.
  const Collected quick = run(quickRefineOptions(), 0, size_t{64} << 20, 0);
  const Collected full = run(RefineOptions(), 0, size_t{64} << 20, 0);
  const Collected cascade = run(RefineOptions(), 2, size_t{64} << 20, 0);
  // These count pairs whose quick and full scores differ, on either side of the cut. Without such
  // pairs the checks below would also pass for a search that ignored fullTop, so both must end
  // above zero.
  uint32_t keptQuick = 0, tookFull = 0;
  for (uint32_t q = 0; q < nq; ++q) {
    SCOPED_TRACE("query " + std::to_string(q));
    // Rows are looked up by target because a full refinement can change the order. A missing
    // target is recorded as a failure and an empty row is returned, so the loop can go on.
    auto byTarget = [](const std::vector<HitRow>& rows, uint32_t t) {
      for (const HitRow& r : rows)
        if (r.index == t) return r;
      ADD_FAILURE() << "no target " << t;
      return HitRow();
    };
    // The quick rows are ranked by the mean: the first two go again.
    ASSERT_EQ(cascade.rows[q].size(), quick.rows[q].size());
    for (size_t k = 0; k < quick.rows[q].size(); ++k) {
      const HitRow& qr = quick.rows[q][k];
      const HitRow fr = byTarget(full.rows[q], qr.index), got = byTarget(cascade.rows[q], qr.index);
      // The position in the quick ranking decides: with fullTop 2, hits 0 and 1 must equal the
      // full run and hits 2 to 5 the quick one.
      const HitRow& expected = k < 2 ? fr : qr;
      EXPECT_EQ(got.refinement.tmByQuery, expected.refinement.tmByQuery) << qr.index;
      EXPECT_EQ(got.refinement.tmByTarget, expected.refinement.tmByTarget) << qr.index;
      EXPECT_EQ(got.alignment.pairs, expected.alignment.pairs) << qr.index;
      const bool differ = qr.refinement.tmByQuery != fr.refinement.tmByQuery;
      keptQuick += k >= 2 && differ;
      tookFull += k < 2 && differ;
    }
  }
  EXPECT_GT(keptQuick, 0u);
  EXPECT_GT(tookFull, 0u);
  const std::string text = tableText(cascade);
  for (const size_t chainBytes : {size_t{64} << 20, size_t{0}})
    for (const unsigned threads : {1u, 4u})
      EXPECT_EQ(tableText(run(RefineOptions(), 2, chainBytes, threads)), text)
          << "chainBytes=" << chainBytes << " threads=" << threads;
}

// Sets of chains given in memory (the library call without the command
// line) give the rows of the same chains read from their files.
TEST(SearchTargets, SetsOfChainsInMemoryGiveTheRowsOfTheirFiles) {
  const std::vector<std::string> queryNames = {kExamples + "/1sp1.pdb", kExamples + "/bpti.pdb"};
  const std::vector<std::string> targetNames = filesOf(kExamples);
  // Takes the first chain of each file and passes the names in the same order, one per chain, so
  // that the rows carry the same names as those read from files.
  auto inMemory = [](const std::vector<std::string>& names) {
    std::vector<StructureChain> chains;
    for (const std::string& name : names) chains.push_back(readStructureFile(name).chains.front());
    return makeSearchSet(std::move(chains), names, methodsOf("-sw2"), 2);
  };
  SearchOptions options;
  options.topK = 3;
  Collected fromFiles, fromMemory;
  ASSERT_TRUE(searchTargets(readSet(queryNames, methodsOf("-sw2")), readSet(targetNames, methodsOf("-sw2")), options,
                            collect(&fromFiles, 2)));
  ASSERT_TRUE(searchTargets(inMemory(queryNames), inMemory(targetNames), options, collect(&fromMemory, 2)));
  EXPECT_EQ(tableText(fromMemory), tableText(fromFiles));
  // Query 1 is bpti.pdb, which must find itself first and under the name given for the chain in
  // memory.
  EXPECT_EQ(fromMemory.rows[1][0].target, kExamples + "/bpti.pdb");
}

TEST(SearchTargets, StopsWhenTheRowsAreRefused) {
  const SearchSet queries = readSet(filesOf(kFixtures), methodsOf("-sw2"));
  const SearchSet targets = readSet(filesOf(kExamples), methodsOf("-sw2"));
  std::vector<uint32_t> seen;
  SearchCallbacks callbacks;
  callbacks.rows = [&](uint32_t q, std::vector<HitRow>&) {
    seen.push_back(q);
    // Accepts query 0 and refuses query 1.
    return q < 1;
  };
  SearchOptions options;
  // With a window of one query, refusing query 1 must end the search before another query is
  // handed over, so exactly 0 and 1 are seen and the search returns false.
  options.window = 1;
  EXPECT_FALSE(searchTargets(queries, targets, options, callbacks));
  EXPECT_EQ(seen, (std::vector<uint32_t>{0, 1}));
}

// A target whose file is gone when its pair is refined: the hit keeps its
// profile score, comes after the refined hits, and is reported once.
TEST(SearchTargets, ATargetThatCannotBeReadAgainIsListedUnrefined) {
  // mkdtemp writes the final name into its argument, so this has to be a writable array and not a
  // string literal.
  char pattern[] = "/tmp/qel-search-XXXXXX";
  const fs::path dir = mkdtemp(pattern);
  std::vector<std::string> targetNames;
  for (const std::string name : {"1sp1.pdb", "1sp2.pdb", "3znf.pdb"}) {
    // The targets are copies, so one can be deleted without touching the examples.
    fs::copy_file(kExamples + "/" + name, dir / name);
    targetNames.push_back((dir / name).string());
  }
  // The order matters: the set is read while all three files exist, and with chainBytes 0 it does
  // not hold the coordinates. Removing 1sp2.pdb afterwards leaves its profile usable but makes its
  // refinement fail.
  const SearchSet targets = readSet(targetNames, methodsOf("-sw2"), 0);
  fs::remove(dir / "1sp2.pdb");
  // The queries come from the examples folder and are held, so only the removed target can fail.
  const SearchSet queries = readSet({kExamples + "/1sp1.pdb", kExamples + "/3znf.pdb"}, methodsOf("-sw2"));
  SearchOptions options;
  Collected got;
  ASSERT_TRUE(searchTargets(queries, targets, options, collect(&got, queries.size())));
  for (const std::vector<HitRow>& rows : got.rows) {
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_TRUE(rows[0].refined && rows[1].refined);
    EXPECT_FALSE(rows[2].refined);
    // Index 1 is 1sp2.pdb, the removed file. It has to be last for both queries, whatever its
    // profile score, because unrefined hits follow the refined ones.
    EXPECT_EQ(rows[2].index, 1u);
    EXPECT_GT(rows[2].raw, 0.0f);
  }
  // Both queries need the missing file, yet only one warning may be given, and it must name the
  // file.
  ASSERT_EQ(got.warnings.size(), 1u);
  EXPECT_NE(got.warnings[0].find("1sp2.pdb"), std::string::npos) << got.warnings[0];
  fs::remove_all(dir);
}

}  // namespace
