// qelOvO's superposition outputs: the report stays as it is, the matrix
// file and the moved structure agree with it, and written files read back
// reproduce the RMSD.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "chain_of_file.h"
#include "compare_chains.h"
#include "methods.h"
#include "pairwise_test_support.h"
#include "structure_file.h"

namespace {

// Runs qelOvO with --matrix and --superposed, reads the written files back and compares them with
// the printed report and with compareChains called in process. The program moves its first file
// onto its second, so the tests pass the second file as chain a and the first as chain b. Each
// test writes into its own ScratchDir, which leaves the bundled examples untouched.
const std::string kExamples = QEL_EXAMPLES_DIR;

// Binary mode keeps line ends as they are, so two files can be compared byte for byte. A file that
// cannot be opened gives an empty string.
std::string fileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// EXPECT is used because ASSERT needs a function returning void. The test carries on after a
// failure, so an empty chain is returned instead of calling front() on an empty list.
StructureChain chainOf(const std::string& path) {
  const StructureRead read = readStructureFile(path);
  EXPECT_FALSE(read.chains.empty()) << path << ": " << read.reason;
  return read.chains.empty() ? StructureChain() : read.chains.front();
}

// Nothing is superposed here: the points are measured where they lie, so a small result requires
// that the file already holds moved coordinates. The pairs must not be empty, as the sum is
// divided by their number.
double rmsdOfPairs(const StructureChain& a, const StructureChain& b, const std::vector<AlignedPair>& pairs) {
  double sum = 0;
  for (const AlignedPair& p : pairs) {
    const _point u = a.points[p.a], v = b.points[p.b];
    sum += (u.x - v.x) * (u.x - v.x) + (u.y - v.y) * (u.y - v.y) + (u.z - v.z) * (u.z - v.z);
  }
  return std::sqrt(sum / static_cast<double>(pairs.size()));
}

// The 6 skips the label "RMSD: ", and stod stops at the first character after the number. The -1
// for a missing label cannot pass for an RMSD, which is never negative.
double printedRmsd(const std::string& report) {
  const size_t at = report.find("RMSD: ");
  EXPECT_NE(at, std::string::npos) << report;
  return at == std::string::npos ? -1 : std::stod(report.substr(at + 6));
}

// Record names fill six columns in PDB, hence the two blanks after ATOM. Shorter lines are
// compared over what they have and do not match.
size_t atomRecords(const std::string& pdbText) {
  size_t n = 0;
  for (const std::string& line : splitLines(pdbText))
    if (line.compare(0, 6, "ATOM  ") == 0 || line.compare(0, 6, "HETATM") == 0) ++n;
  return n;
}

TEST(OvoOutputs, MovedFirstFileReadBackReproducesTheRmsd) {
  ScratchDir dir;
  struct Case {
    const char* method;
    const char* first;
    const char* second;
  };
  for (const Case& c : {Case{"-sw2", "1sp1.pdb", "3znf.pdb"}, Case{"-nw1", "bpti.pdb", "1hpv.pdb"},
                        Case{"-sw1", "1hpv.pdb", "3al1.pdb"}}) {
    for (const std::string extension : {".pdb", ".cif"}) {
      SCOPED_TRACE(std::string(c.method) + " " + c.first + " " + c.second + " " + extension);
      const std::string first = kExamples + "/" + c.first, second = kExamples + "/" + c.second;
      const std::string moved = dir.path + "/moved" + extension, matrix = dir.path + "/matrix.txt";
      // This run without output options supplies the report that the run with them must repeat
      // exactly.
      const ProgramRun plain = runQelOvO({c.method, first, second});
      const ProgramRun run = runQelOvO({c.method, first, second, "--matrix", matrix, "--superposed", moved});
      ASSERT_EQ(run.status, 0) << run.err;
      EXPECT_EQ(run.out, plain.out);
      EXPECT_EQ(run.err, "");

      // The first file moved onto the second: the aligned C-alphas of the
      // file read back lie at the printed RMSD from the second's.
      ChainComparison comparison;
      std::string error;
      const StructureChain a = chainOf(second), b = chainOf(first);
      ASSERT_TRUE(compareChains(*findProfileMethod(c.method), a, b, &comparison, &error)) << error;
      const StructureChain back = chainOf(moved);
      // The pairs were computed on b but are used to index back, so both must hold the same number
      // of points.
      ASSERT_EQ(back.points.size(), b.points.size());
      // PDB coordinates have three decimals, so rounding can move an atom by almost 0.001, and the
      // printed RMSD is rounded too. The tolerance leaves room for both.
      EXPECT_NEAR(rmsdOfPairs(a, back, comparison.pairs), printedRmsd(run.out), 2e-3);
      EXPECT_EQ(back.residues, b.residues);

      // The matrix file names the roles and holds the same motion.
      const std::vector<std::string> lines = splitLines(fileText(matrix));
      ASSERT_EQ(lines.size(), 7u);
      EXPECT_EQ(lines[1], "moved\t" + first);
      EXPECT_EQ(lines[2], "fixed\t" + second);
      for (int m = 0; m < 3; ++m) {
        std::istringstream row(lines[4 + m]);
        int index;
        double t, u[3];
        // Each row holds its number counted from one, then the translation, then three rotation
        // entries; row 1 belongs to translation[0] and rotation[0].
        row >> index >> t >> u[0] >> u[1] >> u[2];
        EXPECT_EQ(index, m + 1);
        EXPECT_NEAR(t, comparison.superposition.translation[m], 1e-9);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(u[k], comparison.superposition.rotation[m][k], 1e-9);
      }
      // Every atom is moved, not only the C-alphas.
      if (extension == ".pdb") {
        // atomRecords recognises PDB records only, so the count makes no sense for the mmCIF
        // output.
        EXPECT_EQ(atomRecords(fileText(moved)), atomRecords(fileText(first)));
      }
    }
  }
}

TEST(OvoOutputs, MmcifInputIsMovedAsWell) {
  ScratchDir dir;
  const std::string first = kExamples + "/1sp1.pdb", second = kExamples + "/3znf.pdb";
  const std::string asCif = dir.path + "/1sp1.cif", moved = dir.path + "/again.pdb";
  // Identity motion: 1sp1 onto itself.
  ASSERT_EQ(runQelOvO({"-sw2", first, first, "--superposed", asCif}).status, 0);
  // The ending of the output name chooses its format, so an mmCIF input is written as PDB here.
  const ProgramRun run = runQelOvO({"-sw2", asCif, second, "--superposed", moved});
  ASSERT_EQ(run.status, 0) << run.err;
  ChainComparison comparison;
  std::string error;
  const StructureChain a = chainOf(second);
  // The comparison reads the same mmCIF file as the program, so both work from identical
  // coordinates.
  ASSERT_TRUE(compareChains(*findProfileMethod("-sw2"), a, chainOf(asCif), &comparison, &error)) << error;
  EXPECT_NEAR(rmsdOfPairs(a, chainOf(moved), comparison.pairs), printedRmsd(run.out), 2e-3);
}

// Outputs that cannot be right are refused before anything is read or
// printed: an input file as output, and chain names PDB cannot hold.
TEST(OvoOutputs, OutputsThatCannotBeRightAreRefusedFirst) {
  ScratchDir dir;
  const std::string first = dir.path + "/long.cif", second = kExamples + "/3znf.pdb";
  { std::ofstream(first) << caCif(chainOf(kExamples + "/1sp1.pdb"), "LONG"); }
  // The second input is copied because one case names it as output; a run that wrongly went ahead
  // would then overwrite only the copy.
  const std::string copy = dir.path + "/3znf.pdb";
  { std::ofstream(copy) << fileText(second); }
  // The cases are the second input as output, the first input as output although it is given with
  // a :LONG chain suffix, one name for both outputs, and a four-letter chain name for PDB.
  const struct {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"-sw2", first, copy, "--superposed", copy}, "qelOvO: --superposed " },
      {{"-sw2", first + ":LONG", second, "--matrix", first}, "qelOvO: --matrix "},
      {{"-sw2", first, second, "--matrix", dir.path + "/m.pdb", "--superposed", dir.path + "/m.pdb"},
       "qelOvO: --matrix and --superposed name the same file"},
      {{"-sw2", first, second, "--superposed", dir.path + "/moved.pdb"},
       "chain name LONG does not fit the PDB format (two characters at most): write mmCIF instead (a --superposed name "
       "ending in .cif)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    const ProgramRun run = runQelOvO(c.args);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  }
  // The refused run must leave the input it was told to overwrite unchanged, byte for byte.
  EXPECT_EQ(fileText(copy), fileText(second));
  // A stream on a missing file converts to false, which shows that the refusal left no partial
  // file behind.
  EXPECT_FALSE(std::ifstream(dir.path + "/moved.pdb"));
  // As mmCIF the same structure is written, and its report is the plain one.
  const ProgramRun cif = runQelOvO({"-sw2", first, second, "--superposed", dir.path + "/moved.cif"});
  EXPECT_EQ(cif.status, 0) << cif.err;
  EXPECT_EQ(cif.out, runQelOvO({"-sw2", first, second}).out);
  // mmCIF has room for the four-letter name, so it must come back whole.
  EXPECT_EQ(chainOf(dir.path + "/moved.cif").chain, "LONG");
}

TEST(OvoOutputs, WrongOptionsAndUnwritableFiles) {
  ScratchDir dir;
  const std::string first = kExamples + "/1sp1.pdb", second = kExamples + "/3znf.pdb";
  const std::string usage =
      "Usage is \"qelOvO [-method] [PDB file name] [PDB file name] with method = nw or sw\n";
  // In order: an option without its value, an unknown option, an ending that is neither structure
  // format, and an empty file name.
  const std::vector<std::vector<std::string>> wrong = {
      {"-sw2", first, second, "--matrix"},
      {"-sw2", first, second, "--bogus", "x"},
      {"-sw2", first, second, "--superposed", dir.path + "/moved.xyz"},
      {"-sw2", first, second, "--matrix", ""},
  };
  for (const auto& args : wrong) {
    SCOPED_TRACE(args[3]);
    const ProgramRun run = runQelOvO(args);
    // Wrong arguments end with status 1 and the usage text on standard output, with the reason on
    // standard error; refused or failed outputs end with status 2.
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, usage);
    EXPECT_NE(run.err.find("qelOvO: "), std::string::npos);
  }
  // An output that cannot be written: the report is printed, status 2.
  const ProgramRun plain = runQelOvO({"-sw2", first, second});
  for (const std::string option : {"--matrix", "--superposed"}) {
    SCOPED_TRACE(option);
    // The directory does not exist, so opening the file fails. The .pdb ending is valid for
    // --superposed, which keeps this apart from the argument errors above.
    const ProgramRun run = runQelOvO({"-sw2", first, second, option, dir.path + "/absent/out.pdb"});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, plain.out);
    EXPECT_NE(run.err.find("absent/out.pdb: cannot be written"), std::string::npos) << run.err;
  }
}

}  // namespace
