// The qelTable program: command line, outputs and errors, on a hand-checked
// fixture and on databases built by qelMkDB and scored by qelAvA.
#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <sstream>

#include "all_pairs_scan.h"
#include "heat_map.h"
#include "normalised_score.h"
#include "scratch_dir.h"

namespace {

// Runs the built programs through the shell and checks exit status, standard output, standard
// error and the files they leave. Each test first creates a ScratchDir, since the fixture, the
// captured output and the results are relative paths. run captures one command line, and
// writeFixture supplies the small database that the exact tables and heat map pixels are worked
// out from. The last test builds a database with qelMkDB, scores it with qelAvA and checks
// qelTable's rows against that matrix.
struct CommandRun {
  int status = -1;
  std::string out, err;
};

// Runs a shell command line in the current directory.
CommandRun run(const std::string& command) {
  CommandRun r;
  // The redirections bind to the last command of the line: in a pipeline that is the program at
  // its end, and after semicolons the final command. The next call overwrites both files, so they
  // are read at once.
  const int status = std::system((command + " > run.out 2> run.err").c_str());
  // system returns a wait status. A death by signal becomes 128 plus the signal number, the
  // shell's own convention.
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  r.out = fileText("run.out");
  r.err = fileText("run.err");
  return r;
}

const std::string kTable = QEL_TABLE_PATH;

// The same five entries and ten scores as kNames and kMatrix in test_all_pairs.cpp, so the norms
// worked out there hold here too.
void writeFixture() {
  writeFile("db.names", "a\\tb.pdb\t11\nb.pdb\t11\nc.pdb\t26\nd.pdb\t5\tB\ne.pdb\t1\n");
  writeFile("m.sw", "5\t10\t2\t0\t\n10\t5\t0\t\n1\t0\t\n0\t\n\n");
}

TEST(QelTableProgram, HelpVersionAndWrongCommandLines) {
  ScratchDir dir;
  CommandRun r = run(kTable + " --help");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.rfind("Usage: qelTable", 0), 0u);
  r = run(kTable + " --version");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "qelTable 0.9.0\n");
  // Wrong command lines exit with 1 and print the usage on stderr, while unusable input exits with
  // 2. Among the cases are two tables both sent to standard output, clusters without a minimum and
  // a top count of 0.
  const char* const wrong[] = {"db.names",          "-sw",
                               "-sw -nw db.names",  "-sw db.names m x",
                               "-sw db.names --top 0", "-sw db.names --top",
                               "-sw db.names --min x", "-sw db.names --clusters c.tsv",
                               "-sw db.names --cluster-min 0.5 --clusters - --pairs -",
                               "-sw db.names --bogus", "-sw db.names --format csv",
                               "-sw db.names --heatmap -", "-sw db.names --max-evalue -1",
                               "-sw db.names --max-evalue x", "-sw db.names --max-evalue",
                               "-sw db.names --backgrounds - --pairs -", "-sw3 db.names"};
  for (const char* args : wrong) {
    r = run(kTable + " " + args);
    EXPECT_EQ(r.status, 1) << args;
    EXPECT_EQ(r.err.rfind("qelTable: ", 0), 0u) << args;
    EXPECT_NE(r.err.find("Usage: qelTable"), std::string::npos) << args;
    EXPECT_EQ(r.out, "") << args;
  }
}

// The spellings of the command-line convention and their aliases give the
// same tables.
TEST(QelTableProgram, OptionSpellingsAndTheirAliases) {
  ScratchDir dir;
  writeFixture();
  // --min gives the same table as --min-norm, and raw is the default ranking. In a global matrix a
  // raw and a normalised minimum of 5 select alike because norm equals raw.
  const struct {
    const char* args;
    const char* same;
  } cases[] = {
      {"-sw db.names m.sw --min 0.6", "-sw2 db.names m.sw --min-norm 0.6"},
      {"-sw db.names m.sw --top 1", "-sw1 db.names m.sw --top 1 --rank-by raw"},
      {"-nw db.names m.sw --min-raw 5", "-nw2 db.names m.sw --min-norm 5"},
  };
  for (const auto& c : cases) {
    const CommandRun a = run(kTable + " " + c.args), b = run(kTable + " " + c.same);
    ASSERT_EQ(a.status, 0) << c.args << ": " << a.err;
    EXPECT_EQ(b.status, 0) << c.same << ": " << b.err;
    EXPECT_EQ(a.out, b.out) << c.same;
  }
  const CommandRun byNorm = run(kTable + " -sw db.names m.sw --top 1 --rank-by norm");
  ASSERT_EQ(byNorm.status, 0) << byNorm.err;
  EXPECT_NE(byNorm.out.find("\n1\t3\tb.pdb\t\td.pdb\tB\t5\t0.790569\t"), std::string::npos) << byNorm.out;
  for (const char* wrong : {"-sw db.names m.sw --rank-by tm", "-sw db.names m.sw --rank-by", "-sw3 db.names m.sw",
                            "-sw db.names m.sw --min-norm x"}) {
    const CommandRun r = run(kTable + " " + std::string(wrong));
    EXPECT_EQ(r.status, 1) << wrong;
    EXPECT_EQ(r.err.rfind("qelTable: ", 0), 0u) << wrong;
  }
}

TEST(QelTableProgram, ClustersOfTheFixture) {
  ScratchDir dir;
  writeFixture();
  const CommandRun r = run(kTable + " -sw db.names m.sw --cluster-min 0.55 --clusters -");
  ASSERT_EQ(r.status, 0) << r.err;
  // Entries 1 and 2 both have two neighbours at 0.55, and the lower index wins. 1 takes 3 and 2,
  // the higher norm first, which leaves 0 without a free neighbour. A representative's own row has
  // empty raw and norm cells.
  EXPECT_EQ(r.out,
            "representative\tmember\tname_representative\tchain_representative\tname_member\tchain_member\traw\tnorm\n"
            "1\t1\tb.pdb\t\tb.pdb\t\t\t\n"
            "1\t3\tb.pdb\t\td.pdb\tB\t5\t0.790569\n"
            "1\t2\tb.pdb\t\tc.pdb\t\t10\t0.632456\n"
            "0\t0\ta\\tb.pdb\t\ta\\tb.pdb\t\t\t\n"
            "4\t4\te.pdb\t\te.pdb\t\t\t\n");
  EXPECT_EQ(r.err, "");
}

// Colour of the pixel at x, y of an RGB24 surface.
uint32_t pixel(cairo_surface_t* s, int x, int y) {
  const unsigned char* data = cairo_image_surface_get_data(s);
  // The stride is in bytes, so the row is found before the cast to 32-bit pixels; the mask clears
  // the upper byte, which RGB24 leaves unused.
  return reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(y) * cairo_image_surface_get_stride(s))[x] &
         0xffffff;
}

TEST(QelTableProgram, HeatMapIsAPngOrderedByCluster) {
  ScratchDir dir;
  writeFixture();
  const CommandRun r =
      run("cat m.sw | " + kTable + " -sw db.names - --cluster-min 0.55 --heatmap map.png --pairs pairs.tsv");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(fileLines("pairs.tsv").size(), 21u);  // header and both directions of 10 pairs
  const std::string png = fileText("map.png");
  ASSERT_GE(png.size(), 24u);
  EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n");
  // Squares of 24 pixels, labels of 13 points, the longest "d.pdb:B" (7 characters).
  const HeatMapLayout l = heatMapLayout(5, 7);
  EXPECT_EQ(l.width, 360);
  EXPECT_EQ(l.height, 257);
  cairo_surface_t* s = cairo_image_surface_create_from_png("map.png");
  ASSERT_EQ(cairo_surface_status(s), CAIRO_STATUS_SUCCESS);
  EXPECT_EQ(cairo_image_surface_get_width(s), 360);
  EXPECT_EQ(cairo_image_surface_get_height(s), 257);
  // Order 1, 3, 2, 0, 4: square (row 0, column 1) is the pair (1, 3).
  auto centre = [&](int row, int column) { return pixel(s, l.plotX + column * 24 + 12, l.plotY + row * 24 + 12); };
  // The diagonal is drawn at the top level, though the matrix holds no score of an entry with
  // itself. The two checks after it read (1,3) from either side, as the map is symmetric.
  EXPECT_EQ(centre(0, 0), levelColour(255));
  EXPECT_EQ(centre(0, 1), levelColour(scoreLevel(0.790569f)));
  EXPECT_EQ(centre(1, 0), levelColour(scoreLevel(0.790569f)));
  EXPECT_EQ(centre(3, 2), levelColour(scoreLevel(0.632456f)));  // (0, 2)
  EXPECT_EQ(centre(4, 3), levelColour(0));                      // (4, 0)
  cairo_surface_destroy(s);
}

TEST(QelTableProgram, BadInputFailsAndLeavesOutputFilesAlone) {
  ScratchDir dir;
  writeFixture();
  writeFile("pairs.tsv", "previous\n");
  // The first row's 4 scores announce 5 rows, and the text stops after 2, so the failure shows up
  // after some scores have already been read.
  writeFile("short.sw", "5\t10\t2\t0\t\n10\t5\t0\t\n");
  CommandRun r = run(kTable + " -sw db.names short.sw --pairs pairs.tsv --heatmap map.png");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "qelTable: short.sw: matrix ends after 2 of 5 rows\n");
  EXPECT_EQ(fileText("pairs.tsv"), "previous\n");
  EXPECT_FALSE(std::filesystem::exists("map.png"));
  std::vector<std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(".")) files.push_back(e.path().filename().string());
  // Directory iteration has no fixed order, hence the sort. The exact list shows that no temporary
  // file was left; run.out and run.err come from run itself.
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"db.names", "m.sw", "pairs.tsv", "run.err", "run.out", "short.sw"}));

  r = run(kTable + " -sw missing.names m.sw");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "qelTable: missing.names: cannot open the names file\n");
  r = run(kTable + " -sw db.names missing.sw");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "qelTable: missing.sw: cannot open the matrix\n");
  r = run(kTable + " -sw db.names m.sw --pairs nodir/pairs.tsv");
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("nodir/pairs.tsv: cannot create"), std::string::npos);
}

TEST(QelTableProgram, StoppedBySignalLeavesNoTemporaryFile) {
  ScratchDir dir;
  writeFixture();
  // qelTable waits for the rest of its matrix when SIGTERM comes.
  const CommandRun r = run("(head -c 12 m.sw; sleep 1) | " + kTable +
                           " -sw db.names - --pairs out.tsv & sleep 0.3; kill -TERM $!; wait $!; echo $?");
  // $! is the last program of the background pipeline, qelTable, and the sleep keeps its input
  // open past the kill at 0.3 seconds. 143 is 128 + 15, the number of SIGTERM, printed by the echo
  // whose output goes to run.out.
  EXPECT_EQ(r.out, "143\n");
  for (const auto& e : std::filesystem::directory_iterator("."))
    EXPECT_EQ(e.path().filename().string().find("out.tsv"), std::string::npos) << e.path();
}

// getline gives no field after a closing tab, so the empty last field is added by hand: "a" and a
// tab give "a" and "". An empty line gives no field.
std::vector<std::string> split(const std::string& line) {
  std::vector<std::string> fields;
  std::istringstream in(line);
  for (std::string f; std::getline(in, f, '\t');) fields.push_back(f);
  if (!line.empty() && line.back() == '\t') fields.push_back("");
  return fields;
}

// Every pair of a real database, both directions, raw as qelAvA printed it.
TEST(QelTableProgram, FullTableOfABuiltDatabaseForBothMethods) {
  ScratchDir dir;
  const std::string examples = QEL_EXAMPLES_DIR;
  ASSERT_EQ(run(std::string(QEL_MKDB_PATH) + " -q -sw1 --avadb db.ava " + examples).status, 0);
  // Entry lines only: the names file ends with its database's identity.
  std::vector<std::string> names = fileLines("db.ava.names");
  ASSERT_FALSE(names.empty());
  EXPECT_EQ(names.back().rfind("#qel-db\t", 0), 0u);
  names.pop_back();
  const size_t n = names.size();
  ASSERT_EQ(n, 6u);
  std::vector<uint32_t> lengths;
  for (const std::string& line : names) lengths.push_back(std::stoul(split(line)[1]));
  for (const char* method : {"-nw", "-sw"}) {
    SCOPED_TRACE(method);
    const CommandRun ava = run(std::string(QEL_AVA_PATH) + " db.ava " + method);
    ASSERT_EQ(ava.status, 0);
    writeFile("m", ava.out);
    const std::vector<std::string> matrix = fileLines("m");
    const CommandRun r = run(kTable + " " + method + " db.ava.names m --format tsv");
    ASSERT_EQ(r.status, 0) << r.err;
    std::istringstream in(r.out);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "i\tj\tname_i\tchain_i\tname_j\tchain_j\traw\tnorm\tevalue\tevalue_source");
    // Six entries: too few for a fit of each, the fallback model (of the
    // database's one-width profiles) says it.
    EXPECT_NE(r.err.find("qelTable: E-values of 6 of 6 queries from the fallback model of " + std::string(method) +
                         "1 (5 entries searched, a fit needs 300)"),
              std::string::npos)
        << r.err;
    std::map<std::pair<size_t, size_t>, std::string> raw;
    size_t rows = 0, lastI = 0;
    while (std::getline(in, line)) {
      const std::vector<std::string> f = split(line);
      ASSERT_EQ(f.size(), 10u) << line;
      EXPECT_EQ(f[9], "fallback") << line;
      EXPECT_GT(std::stod(f[8]), 0.0) << line;
      const size_t i = std::stoul(f[0]), j = std::stoul(f[1]);
      EXPECT_GE(i, lastI);
      lastI = i;
      // Row min(i, j) of the upper triangle starts at column min + 1, so (4,1) is cell 4 - 1 - 1 =
      // 2 of row 1. Raw scores are compared as text, which also catches a change of formatting.
      const std::vector<std::string> cells = split(matrix[std::min(i, j)]);
      EXPECT_EQ(f[6], cells[std::max(i, j) - std::min(i, j) - 1]) << line;
      EXPECT_EQ(f[2], split(names[i])[0]);
      const float rawScore = std::stof(f[6]);
      const float expectedNorm =
          std::string(method) == "-sw" ? normalisedLocalScore(rawScore, lengths[i], lengths[j]) : rawScore;
      // A default stream prints six significant digits, the form the table uses, so the norm can
      // be compared as text.
      std::ostringstream norm;
      norm << expectedNorm;
      EXPECT_EQ(f[7], norm.str());
      raw[{i, j}] = f[6];
      ++rows;
    }
    EXPECT_EQ(rows, n * (n - 1));
    // at throws when the opposite direction is absent, so this fails for a missing row as well as
    // for a differing score.
    for (const auto& [pair, score] : raw) EXPECT_EQ(raw.at({pair.second, pair.first}), score);
  }
}

}  // namespace
