// The built qelOvO run as a subprocess: command line, exit statuses and
// reports on real structures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "pairwise_test_support.h"
#include "chain_of_file.h"

namespace {

// Starts the built qelOvO with chosen arguments and checks its exit status and what it prints.
// Status 0 comes with a report, 1 with the usage line, and 2 with an error about a chain or the
// matrix. Error cases compare the whole output with literal text. Reports on real structures are
// split by parse and alignedResidues, then checked against the residues chainOfFile reads from the
// same files and against values recomputed from the printed alignment.
const std::string kUsage = "Usage is \"qelOvO [-method] [PDB file name] [PDB file name] with method = nw or sw\n";
const char* const kMethods[] = {"-nw1", "-nw2", "-sw1", "-sw2"};

std::string residuesOf(const std::string& path) { return chainOfFile(path).residues; }

// The numbers stay as text so that they can be compared exactly as printed; length -1 marks a
// report that could not be parsed.
struct ParsedReport {
  std::string line1, line2, match;
  int length = -1;
  std::string percentage, score, rmsd;
};

// compare cuts the range at the end of s, so a line shorter than the prefix is simply unequal.
bool startsWith(const std::string& s, const std::string& prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

// Expects exactly seven lines: two sequence lines, the match line and four labelled values. Any
// other count records a failure and returns the default record, so the caller's checks still run
// on empty strings.
ParsedReport parse(const std::string& out) {
  const std::vector<std::string> lines = splitLines(out);
  ParsedReport r;
  if (lines.size() != 7) {
    ADD_FAILURE() << "expected 7 lines:\n" << out;
    return r;
  }
  r.line1 = lines[0];
  r.line2 = lines[1];
  r.match = lines[2];
  EXPECT_TRUE(startsWith(lines[3], "Alignment length: ")) << lines[3];
  // The label "Alignment length: " is 18 characters long, so the number starts there.
  r.length = std::atoi(lines[3].c_str() + 18);
  const std::string pct = "Percentage of matching residues: ";
  EXPECT_TRUE(startsWith(lines[4], pct) && lines[4].size() > pct.size() + 2 &&
              lines[4].compare(lines[4].size() - 2, 2, " %") == 0)
      << lines[4];
  // Drops the label in front and the two characters " %" behind, so "100 %" becomes "100".
  r.percentage = lines[4].substr(pct.size(), lines[4].size() - pct.size() - 2);
  EXPECT_TRUE(startsWith(lines[5], "Score: ")) << lines[5];
  r.score = lines[5].substr(7);
  EXPECT_TRUE(startsWith(lines[6], "RMSD: ")) << lines[6];
  r.rmsd = lines[6].substr(6);
  return r;
}

TEST(CommandLine, WrongArgumentCountPrintsUsage) {
  const std::string pdb = QEL_EXAMPLES_DIR "/bpti.pdb";
  const std::vector<std::vector<std::string>> cases = {
      {}, {"-nw1"}, {"-nw1", pdb}, {"-nw1", pdb, pdb, pdb}, {pdb, pdb}};
  for (const auto& args : cases) {
    const ProgramRun run = runQelOvO(args);
    EXPECT_EQ(run.status, 1) << args.size();
    EXPECT_EQ(run.out, kUsage);
  }
}

// The paths do not exist, so opening either would print a reader error. Output equal to the bare
// usage line therefore shows that the option is judged before any file is touched.
TEST(CommandLine, EveryNearMissOfTheOptionsPrintsUsageAndOpensNothing) {
  const char* options[] = {"nw1",  "sw2",  "-nw",   "-sw",  "-NW1", "-Sw2", "-nw3", "-sw0",  "-nw1x", "-sw22",
                           "--nw1", " -nw1", "-nw1 ", "-nw2\n", "",    "-",    "-mw1", "-nw1\r", "-SW1", "-nW2"};
  for (const char* option : options) {
    const ProgramRun run = runQelOvO({option, "/nonexistent/a.pdb", "/nonexistent/b.pdb"});
    EXPECT_EQ(run.status, 1) << "[" << option << "]";
    EXPECT_EQ(run.out, kUsage) << "[" << option << "]";
  }
}

TEST(CommandLine, EmptyOrShortChainStopsWithStatusTwo) {
  ScratchDir dir;
  const std::string good = dir.write("good.pdb", caLine("ALA", 1, 0, 0, 0) + "\n" + caLine("GLY", 2, 3.8f, 0, 0) +
                                                     "\n" + caLine("SER", 3, 7.6f, 0, 0) + "\n");
  // TER comes before the only atom and ends the chain there, so the file is readable but holds no
  // residue; that is why its case expects no reader message in front of the error.
  const std::string terFirst = dir.write("ter.pdb", "TER\n" + caLine("ALA", 1, 0, 0, 0) + "\n");
  const std::string one = dir.write("one.pdb", caLine("ALA", 1, 0, 0, 0) + "\nTER\n");
  const std::string missing = dir.path + "/missing.pdb";
  const std::string noResidue = "Error, no C-alpha residue read from PDB file ";
  struct Case {
    std::string first, second, out;
  };
  const Case cases[] = {
      {good, missing, "Error, PDB file not found\n" + noResidue + missing + "\n"},
      {missing, good, "Error, PDB file not found\n" + noResidue + missing + "\n"},
      // The second file is read first; the run stops before the first file.
      {missing, terFirst, noResidue + terFirst + "\n"},
      {good, dir.path, "Error, PDB file could not be read\n" + noResidue + dir.path + "\n"},
      {one, good, "Error, " + one + " has only one C-alpha residue, at least two are needed\n"},
      {good, one, "Error, " + one + " has only one C-alpha residue, at least two are needed\n"},
  };
  for (const char* method : {"-nw1", "-sw2"}) {
    for (const Case& c : cases) {
      const ProgramRun run = runQelOvO({method, c.first, c.second});
      EXPECT_EQ(run.status, 2) << method << " " << c.first << " " << c.second;
      EXPECT_EQ(run.out, c.out);
      // Errors go to standard output, and standard error stays empty.
      EXPECT_EQ(run.err, "");
    }
  }
}

TEST(CommandLine, ReaderMessagesOfTheSecondFileComeFirst) {
  ScratchDir dir;
  // Three residues of which only the middle name varies, so each file brings exactly one name that
  // the reader reports.
  auto chain = [](const char* name) {
    return caLine("ALA", 1, 0, 0, 0) + "\n" + caLine(name, 2, 3.8f, 0, 0) + "\n" + caLine("ALA", 3, 7.6f, 1, 0) + "\n";
  };
  const std::string first = dir.write("first.pdb", chain("HYP")), second = dir.write("second.pdb", chain("ABC"));
  const ProgramRun run = runQelOvO({"-nw2", first, second});
  EXPECT_EQ(run.status, 0);
  // Both unknown names become X, and the pair of X counts as identical, so the match line shows
  // the letter.
  EXPECT_TRUE(startsWith(run.out, "error : ABC\nerror : HYP\n0 AXA\n0 AXA\n  AXA\n")) << run.out;
}

// Two residues give a profile of zeros for any width, so both global methods must print the same
// score. The comparison ends at the RMSD label and leaves its value open.
TEST(Report, IdenticalTwoResidueChainsGlobalScore) {
  ScratchDir dir;
  const std::string two = dir.write("two.pdb", caLine("ALA", 1, 0, 0, 0) + "\n" + caLine("GLY", 2, 3.8f, 0, 0) + "\n");
  for (const char* method : {"-nw1", "-nw2"}) {
    const ProgramRun run = runQelOvO({method, two, two});
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(startsWith(run.out,
                           "0 AG\n0 AG\n  AG\nAlignment length: 2\nPercentage of matching residues: 100 %\n"
                           "Score: 0.971008\nRMSD: "))
        << run.out;
  }
}

TEST(Report, LocalWithoutPositiveCellPrintsEmptyAlignment) {
  // Three residues against four on a line: every position distance is large.
  ScratchDir dir;
  std::string three, four;
  for (int k = 0; k < 3; ++k) three += caLine("ALA", k + 1, 3.8f * k, 0, 0) + "\n";
  for (int k = 0; k < 4; ++k) four += caLine("GLY", k + 1, 3.8f * k, 0, 0) + "\n";
  const std::string a = dir.write("three.pdb", three), b = dir.write("four.pdb", four);
  for (const char* method : {"-sw1", "-sw2"}) {
    const ProgramRun run = runQelOvO({method, a, b});
    EXPECT_EQ(run.status, 0);
    // With no columns the sequence and match lines are blank, and the percentage is printed as 0
    // although there are no pairs to divide by.
    EXPECT_EQ(run.out, "\n\n\nAlignment length: 0\nPercentage of matching residues: 0 %\nScore: 0\nRMSD: 0\n");
  }
}

// Residues of line (gaps dropped) after its index field; the index.
std::pair<int, std::string> alignedResidues(const std::string& line) {
  // The index ends at the first blank. Further blanks pad a shorter index, so "5  AC-D" gives 5
  // and "ACD". An empty line gives 0 and no letters, because both searches return npos and the
  // loop never starts.
  const size_t blank = line.find(' ');
  std::string letters;
  for (size_t k = line.find_first_not_of(' ', blank); k < line.size(); ++k)
    if (line[k] != '-') letters.push_back(line[k]);
  return {std::atoi(line.substr(0, blank).c_str()), letters};
}

TEST(RealStructures, EveryMethodOnEveryPairOfExamples) {
  const std::vector<std::string> paths = examplePaths();
  // Fails early if examples are missing, since the loops would otherwise pass with fewer pairs or
  // none.
  ASSERT_EQ(paths.size(), 6u);
  for (const char* method : kMethods) {
    // The second character tells -sw from -nw.
    const bool local = method[1] == 's';
    for (const std::string& first : paths) {
      const std::string firstResidues = residuesOf(first);
      for (const std::string& second : paths) {
        const std::string secondResidues = residuesOf(second);
        const ProgramRun run = runQelOvO({method, first, second});
        SCOPED_TRACE(std::string(method) + " " + first + " " + second);
        ASSERT_EQ(run.status, 0);
        EXPECT_EQ(run.err, "");
        const ParsedReport r = parse(run.out);
        ASSERT_EQ(r.line1.size(), r.line2.size());
        ASSERT_EQ(r.line1.size(), r.match.size());

        // Line 1 belongs to the second file, line 2 to the first.
        const auto [start1, letters1] = alignedResidues(r.line1);
        const auto [start2, letters2] = alignedResidues(r.line2);
        // Without their gaps the printed letters must be one unbroken piece of the chain,
        // beginning at the printed index.
        EXPECT_EQ(secondResidues.compare(start1, letters1.size(), letters1), 0) << r.line1;
        EXPECT_EQ(firstResidues.compare(start2, letters2.size(), letters2), 0) << r.line2;
        // A global alignment may skip leading residues of one chain but not of both.
        if (!local) {
          EXPECT_TRUE(start1 == 0 || start2 == 0);
        }

        int pairs = 0, identical = 0;
        // The columns start after an index field as wide as the longer index plus one.
        const size_t begin = std::max(r.line1.find(' '), r.line2.find(' ')) + 1;
        // With indices 5 and 12 the wider field has two characters, so begin is 3 and the match
        // line is blank up to there.
        EXPECT_EQ(r.match.substr(0, begin), std::string(begin, ' '));
        for (size_t k = begin; k < r.line1.size(); ++k) {
          const char x = r.line1[k], y = r.line2[k];
          if (x != '-' && y != '-') {
            ++pairs;
            if (x == y) ++identical;
            // An identical pair shows its letter and a differing one a dot, except in the first
            // column, where a differing pair shows a blank.
            EXPECT_EQ(r.match[k], x == y ? x : (k == begin ? ' ' : '.'));
          } else {
            EXPECT_EQ(r.match[k], '.');
          }
        }
        // The reported length counts residue pairs only; columns with a gap are left out.
        EXPECT_EQ(r.length, pairs);
        std::ostringstream pct;
        // The same float arithmetic and default stream precision are needed for equal text: 1
        // identical pair of 3 prints 33.3333.
        pct << static_cast<float>(identical) * 100.0f / static_cast<float>(pairs);
        EXPECT_EQ(r.percentage, pct.str());

        if (first == second) {
          EXPECT_EQ(r.percentage, "100");
          EXPECT_EQ(r.length, static_cast<int>(firstResidues.size()));
          // A chain laid over itself need not give exactly 0 after rounding, so only a small bound
          // is asked for.
          EXPECT_LT(std::atof(r.rmsd.c_str()), 1e-3);
          if (local) {
            // Against itself a chain scores one less than its residue count: 58 residues must
            // print 57, with no decimals.
            EXPECT_EQ(r.score, std::to_string(firstResidues.size() - 1));
          }
        }

        // Swapping the names swaps the chains' roles; the score stays.
        const ProgramRun swapped = runQelOvO({method, second, first});
        ASSERT_EQ(swapped.status, 0);
        const ParsedReport s = parse(swapped.out);
        EXPECT_EQ(s.score, r.score);
        const auto [swappedStart, swappedLetters] = alignedResidues(s.line1);
        EXPECT_EQ(firstResidues.compare(swappedStart, swappedLetters.size(), swappedLetters), 0) << s.line1;
      }
    }
  }
}

// Each cell counts as 8 bytes, so 6000 * 6000 * 8 is 288,000,000 bytes against a limit of
// 167,772,160. The run has to end with its own message and status instead of crashing.
TEST(CommandLine, MatrixThatCannotBeAllocatedStopsWithStatusTwo) {
#ifdef QEL_SANITIZED
  GTEST_SKIP() << "address-space limits do not mix with the sanitizer runtime";
#endif
  ScratchDir dir;
  const std::string big = dir.write("big.pdb", helixPdb(6000));
  // 6000 x 6000 cells need 288 MB; allow 160 MB of address space.
  const ProgramRun run = runQelOvO({"-nw1", big, big}, 160u << 20);
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, "Error, not enough memory for the alignment matrix of 6000 x 6000 cells\n");
}

}  // namespace
