// The streaming database writer, the ordered parallel map and the file reader.
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>
#include <zlib.h>

#include "db_format.h"
#include "db_writer.h"
#include "entry_path.h"
#include "structure_argument.h"
#include "ordered_parallel.h"
#include "file_text.h"
#include "pdb_text.h"
#include "structure_file.h"
#include "tool_test_support.h"

namespace {

struct WriterCase {
  const char* label;
  DbLayout layout;
  uint32_t dim;
  std::vector<std::vector<float>> profiles;
};

// Steps of a quarter are exact in float here: ramp(3, -2.0f) gives -2, -1.75, -1.5.
std::vector<float> ramp(size_t n, float start) {
  std::vector<float> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = start + 0.25f * static_cast<float>(i);
  return v;
}

// Sorted because a directory is listed in no fixed order. Callers compare the whole list, which
// also catches leftover files.
std::vector<std::string> dirEntries(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Entries go in one at a time, yet the file must equal, byte for byte, what the encoder makes of
// all of them at once.
TEST(DbWriter, StreamsTheBytesOfTheEncoders) {
  const std::vector<WriterCase> cases = {
      {"profile dim 1", DbLayout::Profile, 1, {ramp(2, 1.0f), ramp(7, 3.0f), ramp(3, -2.0f)}},
      {"profile dim 2", DbLayout::Profile, 2, {ramp(4, 0.5f), ramp(10, 9.0f)}},
      {"search", DbLayout::Search, 2, {ramp(6, 1.0f), ramp(2, 2.0f), ramp(200, 0.0f)}},
      {"search, one entry", DbLayout::Search, 2, {ramp(4, 1.5f)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    const std::string path = dir / "out.db";
    DbWriter db;
    std::string error;
    ASSERT_TRUE(openDb(db, c.layout, c.dim, path, error)) << error;
    std::vector<std::string> expectedNames;
    for (size_t e = 0; e < c.profiles.size(); ++e) {
      // A profile holds length x dim floats, so 200 floats at dim 2 make an entry of length 100.
      const uint32_t length = static_cast<uint32_t>(c.profiles[e].size() / c.dim);
      // Entry 1 holds a real tab and also a backslash followed by t. The names file must keep them
      // apart, so the tab is escaped and the backslash doubled. Entry 2 has an empty chain, which
      // still gets its field.
      const std::string name = "entry " + std::to_string(e) + (e == 1 ? "\twith\\tab" : "");
      const std::string chain = e == 1 ? "B\t" : e == 2 ? "" : "A";
      ASSERT_TRUE(appendDbEntry(db, name, chain, c.profiles[e].data(), length, error)) << error;
      expectedNames.push_back((e == 1 ? "entry 1\\twith\\\\tab" : name) + "\t" + std::to_string(length) + "\t" +
                              (e == 1 ? "B\\t" : chain));
    }
    ASSERT_TRUE(commitDb(db, error)) << error;
    closeDb(db);
    const std::string expected =
        c.layout == DbLayout::Search ? encodeSearchDb(c.profiles) : encodeProfileDb(c.dim, c.profiles);
    EXPECT_EQ(readFile(path), expected);
    EXPECT_EQ(fileLines(db.namesPath), withIdentity(expectedNames, path));
    // Only the database and its names file may remain; anything else the writer made on the way
    // has to be gone.
    EXPECT_EQ(dirEntries(dir.path), (std::vector<std::string>{"out.db", "out.db.names"}));
  }
}

// commitDb is left out on purpose: closeDb must then drop the appended entry and leave both
// existing files as they were.
TEST(DbWriter, UncommittedWriterLeavesTheOldDatabaseAndNoTraces) {
  TempDir dir;
  const std::string path = dir / "keep.db";
  writeFile(path, "old database");
  writeFile(path + ".names", "old names\t1\n");
  DbWriter db;
  std::string error;
  ASSERT_TRUE(openDb(db, DbLayout::Search, 2, path, error)) << error;
  const std::vector<float> values = ramp(8, 1.0f);
  ASSERT_TRUE(appendDbEntry(db, "x", "A", values.data(), 4, error));
  closeDb(db);
  EXPECT_EQ(readFile(path), "old database");
  EXPECT_EQ(readFile(path + ".names"), "old names\t1\n");
  EXPECT_EQ(dirEntries(dir.path), (std::vector<std::string>{"keep.db", "keep.db.names"}));
}

TEST(DbWriter, FailsAtOnceInAMissingDirectory) {
  TempDir dir;
  DbWriter db;
  std::string error;
  // The failure has to come from openDb, before a caller spends time on entries, and its message
  // must show the path.
  EXPECT_FALSE(openDb(db, DbLayout::Profile, 1, dir / "missing/out.db", error));
  EXPECT_NE(error.find("missing"), std::string::npos) << error;
}

TEST(RunOrdered, ConsumesInOrderWithABoundedWindow) {
  const size_t count = 300, window = 8;
  for (unsigned threads : {1u, 3u, 8u}) {
    SCOPED_TRACE(threads);
    // alive counts results that are made but not yet consumed: the producer raises it and the
    // consumer lowers it. It may not pass the window, even when a slow early index holds up later
    // ones.
    std::atomic<int> alive{0}, maxAlive{0};
    std::vector<size_t> seen;
    const bool ok = runOrdered<size_t>(
        count, threads, window,
        [&](size_t i) {
          // Uneven delays, such as 119 microseconds for index 1, 238 for 2 and 57 for 3, let later
          // indexes finish before earlier ones.
          std::this_thread::sleep_for(std::chrono::microseconds((i * 7919) % 300));
          const int now = ++alive;
          int previous = maxAlive.load();
          // Raises the maximum without a lock. A failed exchange reloads previous, so the loop
          // ends once the stored value is at least now.
          while (now > previous && !maxAlive.compare_exchange_weak(previous, now)) {
          }
          return i * 3;
        },
        [&](size_t i, size_t& result) {
          --alive;
          EXPECT_EQ(result, i * 3);
          // seen has no lock, so this relies on runOrdered making its consumer calls one at a
          // time.
          seen.push_back(i);
          return true;
        });
    EXPECT_TRUE(ok);
    ASSERT_EQ(seen.size(), count);
    for (size_t i = 0; i < count; ++i) ASSERT_EQ(seen[i], i);
    EXPECT_LE(maxAlive.load(), static_cast<int>(window));
  }
}

TEST(RunOrdered, StopsWhenTheConsumerFails) {
  size_t consumed = 0;
  const bool ok = runOrdered<int>(
      1000, 4, 16, [](size_t i) { return static_cast<int>(i); },
      [&](size_t i, int&) {
        ++consumed;
        return i < 5;
      });
  EXPECT_FALSE(ok);
  // Indexes 0 to 4 return true and 5 returns false, which makes six calls. Results already
  // computed for later indexes must not reach the consumer.
  EXPECT_EQ(consumed, 6u);
}

class ChainFile : public ::testing::Test {
 protected:
  TempDir dir;
};

TEST_F(ChainFile, GzipGivesTheChainOfItsPlainTwin) {
  const std::string text = readFile(std::string(QEL_EXAMPLES_DIR) + "/bpti.pdb");
  writeFile(dir / "plain.pdb", text);
  writeGzipFile(dir / "packed.pdb.gz", text);
  const StructureRead plain = readStructureFile(dir / "plain.pdb");
  const StructureRead packed = readStructureFile(dir / "packed.pdb.gz");
  ASSERT_EQ(plain.error, StructureError::None) << plain.reason;
  ASSERT_EQ(packed.error, StructureError::None) << packed.reason;
  ASSERT_EQ(plain.chains.size(), 1u);
  ASSERT_EQ(packed.chains.size(), 1u);
  const StructureChain& a = plain.chains[0];
  const StructureChain& b = packed.chains[0];
  ASSERT_EQ(a.points.size(), 58u);
  ASSERT_EQ(b.points.size(), a.points.size());
  // Bytes are compared without a tolerance, since the same text must parse to the same floats
  // whether or not it was packed.
  EXPECT_EQ(0, std::memcmp(b.points.data(), a.points.data(), a.points.size() * sizeof(_point)));
  EXPECT_EQ(b.residues, a.residues);
}

TEST_F(ChainFile, RejectsDamagedAndNonPdbInput) {
  std::string packed;
  {
    writeGzipFile(dir / "full.gz", chainPdb(400));
    packed = readFile(dir / "full.gz");
  }
  // The start of the gzip stream is intact but its end is missing, so the damage shows only while
  // reading.
  writeFile(dir / "cut.gz", packed.substr(0, packed.size() / 2));
  {
    // Small on disk, more text than any PDB entry once expanded.
    gzFile bomb = gzopen((dir / "bomb.gz").c_str(), "wb1");
    const std::string remarks = [] {
      std::string block;
      // Each line is 80 bytes with its newline, so a block is 4096 x 80 = 327680 bytes.
      for (int i = 0; i < 4096; ++i) block += "REMARK   1 " + std::string(68, 'x') + "\n";
      return block;
    }();
    // The <= makes the total go past kMaxStructureBytes instead of just reaching it.
    for (size_t written = 0; written <= kMaxStructureBytes; written += remarks.size())
      gzwrite(bomb, remarks.data(), static_cast<unsigned>(remarks.size()));
    gzclose(bomb);
  }
  writeFile(dir / "long-line.pdb", std::string(kMaxPdbLineLength + 10, 'A'));
  // A plain open for reading blocks on a FIFO that has no writer, so the reader must reject it
  // without waiting or this test hangs.
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  fs::create_directory(dir.path / "subdir");
  struct Case {
    const char* file;
    const char* reason;
  };
  for (const Case& c : {Case{"cut.gz", "truncated"}, Case{"long-line.pdb", "line longer"},
                        Case{"fifo", "not a regular file"}, Case{"subdir", "directory"},
                        Case{"absent.pdb", "No such file"}, Case{"bomb.gz", "MiB of text"}}) {
    SCOPED_TRACE(c.file);
    const StructureRead read = readStructureFile(dir / c.file);
    EXPECT_NE(read.error, StructureError::None);
    EXPECT_TRUE(read.chains.empty());
    EXPECT_NE(read.reason.find(c.reason), std::string::npos) << read.reason;
  }
}

}  // namespace

namespace {

// Runs with the working directory at dir, restoring it afterwards.
struct InDirectory {
  std::string before;
  explicit InDirectory(const std::string& dir) {
    char here[4096];
    before = getcwd(here, sizeof here) ? here : "/";
    // EXPECT and not ASSERT, because ASSERT returns from the function and cannot be used in a
    // constructor or destructor.
    EXPECT_EQ(chdir(dir.c_str()), 0);
  }
  ~InDirectory() { EXPECT_EQ(chdir(before.c_str()), 0); }
};

// Relative entries live beside the names file; names files of before (paths
// from qelMkDB's working directory) still find theirs from there; qelMkDB
// records inputs relative to the names file's folder.
TEST(EntryPath, RelativeEntriesResolveFromTheNamesFolderAndOldOnesFromTheWorkingDirectory) {
  TempDir dir;
  fs::create_directories(dir / "srv/in");
  fs::create_directories(dir / "examples");
  writeFile(dir / "srv/in/a.pdb", "x");
  writeFile(dir / "examples/b.pdb", "x");
  // Declared after dir and so destroyed before it: the working directory is restored while dir
  // still exists.
  InDirectory here(dir / "");
  const struct {
    const char* entry;
    const char* names;
    std::string resolved;
  } resolve[] = {
      {"in/a.pdb", "srv/qel-sw.db.names", "srv/in/a.pdb"},          // beside the names
      {"in/a.pdb:B", "srv/qel-sw.db.names", "srv/in/a.pdb:B"},      // with a chain
      {"examples/b.pdb", "srv/qel-sw.db.names", "examples/b.pdb"},  // only from here: a names file of before
      {"gone.pdb", "srv/qel-sw.db.names", "srv/gone.pdb"},          // nowhere: named beside the names
      {"in/a.pdb", "qel-sw.db.names", "in/a.pdb"},
      {"/abs/c.pdb", "srv/qel-sw.db.names", "/abs/c.pdb"},
  };
  for (const auto& c : resolve) EXPECT_EQ(resolveEntryPath(c.entry, c.names), c.resolved) << c.entry;
  // The recorded path starts at the names file's folder, so from srv the examples are one level
  // up. In the fifth case the folder is the working directory itself, and the input is kept as
  // typed, without tidying its dots.
  const struct {
    const char* input;
    const char* names;
    std::string recorded;
  } record[] = {
      {"examples/b.pdb", "srv/qel-sw.db.names", "../examples/b.pdb"},
      {"examples/b.pdb:A", "srv/x.names", "../examples/b.pdb:A"},
      {"srv/in/a.pdb", "srv/x.names", "in/a.pdb"},
      {"examples/b.pdb", "x.names", "examples/b.pdb"},
      {"./examples/../examples/b.pdb", "./srv/../x.names", "./examples/../examples/b.pdb"},
      {"/abs/c.pdb", "srv/x.names", "/abs/c.pdb"},
  };
  for (const auto& c : record) {
    EXPECT_EQ(entryNameFor(c.input, c.names), c.recorded) << c.input;
    // What is recorded leads back to the input's file.
    const std::string file = parseStructureArgument(c.input).path;
    // Skips inputs with no file behind them, such as /abs/c.pdb, because fs::equivalent reports an
    // error for missing files.
    if (fs::exists(file)) {
      // Compares the files themselves, not the spelling of their paths. parseStructureArgument
      // first takes off a chain such as :A, which is no part of the file name.
      EXPECT_TRUE(fs::equivalent(parseStructureArgument(resolveEntryPath(c.recorded, c.names)).path, file)) << c.input;
    }
  }
}

}  // namespace
