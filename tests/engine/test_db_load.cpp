/*
 * Tests reading the search database from disk and placing it on the device. The file starts with
 * two 32-bit counts, for values and sequences, followed by a start and a length per sequence and
 * then two floats per value record. The disk tests write such files into a temporary directory and
 * compare the returned arrays and the exact log lines. The device tests ask OpenCL for buffer
 * sizes and contents. Host arrays are freed by the test itself, device objects by
 * unloadDB_from_GPU.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "db_format.h"
#include "engine_dir.h"
#include "qel.h"

namespace {

std::string u32s(const std::vector<uint32_t>& words) {
  return std::string(reinterpret_cast<const char*>(words.data()), words.size() * 4);
}

// valueCount 3, sequenceCount 2: bytes 8-23 are the index records, 24-47 the
// value records.
std::string smallDatabase() {
  const float values[6] = {1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f};
  // The first sequence starts at record 0 with length 1, the second at 1 with length 2, so
  // together they use all three records. Six words and six floats make 48 bytes.
  return u32s({3, 2, 0, 1, 1, 2}) + std::string(reinterpret_cast<const char*>(values), sizeof values);
}

// The pointers are not cleared, so the arrays must not be used or released again.
void release(qel::_sequences_buffers& host) {
  std::free(host.values);
  std::free(host.indices);
}

TEST(LoadDbFromDisk, ReadsTheRecordsAndIgnoresTrailingBytes) {
  for (const std::string& trailer : {std::string(), std::string("trailing bytes")}) {
    EngineDir dir(false);
    const std::string file = smallDatabase();
    writeFile("qel-sw.db", file + trailer);
    qel::_sequences_buffers host = qel::load_DB_from_disk("qel-sw.db");
    EXPECT_EQ(host.valueCount, 3u);
    EXPECT_EQ(host.sequenceCount, 2u);
    ASSERT_NE(host.indices, nullptr);
    ASSERT_NE(host.values, nullptr);
    EXPECT_EQ(std::memcmp(host.indices, file.data() + 8, 16), 0);
    EXPECT_EQ(std::memcmp(host.values, file.data() + 24, 24), 0);
    // A longer file is accepted without a warning: the log is the same with and without the
    // trailer.
    EXPECT_EQ(fileLines("qel.log"), std::vector<std::string>{"DB file found !"});
    release(host);
  }
}

struct BadFileCase {
  const char* name;
  // Tells a file that does not exist from one with zero bytes, which are logged differently.
  bool present;
  std::string bytes;
  std::vector<std::string> log;
};

TEST(LoadDbFromDisk, RejectsFilesItCannotServe) {
  const std::string found = "DB file found !";
  const std::string shortFile = "Error DB file too short...";
  const std::string outOfRange = "Error DB index record out of range...";
  const std::string full = smallDatabase();
  // Each file breaks one rule. The cut file has 47 of its 48 bytes. The huge counts would need
  // about 64 GiB, so they must be refused by size before anything is read. Start 2 with length 2
  // ends at 4, past the 3 records. Start 0xFFFFFFFF plus 2 wraps to 1 in 32 bits and would look in
  // range if added that way.
  const BadFileCase cases[] = {
      {"missing", false, "", {"Error file not found..."}},
      {"zero bytes", true, "", {found, shortFile}},
      {"half a header", true, u32s({3}), {found, shortFile}},
      {"no sequence", true, u32s({0, 0}), {found, "Error DB file is empty..."}},
      {"no value record", true, u32s({0, 1, 0, 0}), {found, "Error DB file is empty..."}},
      {"values cut short", true, full.substr(0, full.size() - 1), {found, shortFile}},
      {"index records only", true, full.substr(0, 24), {found, shortFile}},
      {"counts far beyond the file", true, u32s({0xFFFFFFFFu, 0xFFFFFFFFu}), {found, shortFile}},
      {"residues past the end", true, u32s({3, 2, 0, 1, 2, 2}) + full.substr(24), {found, outOfRange}},
      {"start wraps around", true, u32s({3, 2, 0, 1, 0xFFFFFFFFu, 2}) + full.substr(24), {found, outOfRange}},
  };
  for (const BadFileCase& c : cases) {
    EngineDir dir(false);
    if (c.present) writeFile("qel-sw.db", c.bytes);
    qel::_sequences_buffers host = qel::load_DB_from_disk("qel-sw.db");
    // A refused file leaves both pointers null, so the caller has nothing to free.
    EXPECT_EQ(host.values, nullptr) << c.name;
    EXPECT_EQ(host.indices, nullptr) << c.name;
    EXPECT_EQ(fileLines("qel.log"), c.log) << c.name;
  }
}

size_t deviceBytes(cl_mem buffer) {
  size_t size = 0;
  EXPECT_EQ(clGetMemObjectInfo(buffer, CL_MEM_SIZE, sizeof size, &size, nullptr), CL_SUCCESS);
  return size;
}

TEST(LoadDbToGpu, PlacesTheRecordsOnTheDeviceAndReleasesThem) {
  EngineDir dir;
  writeFile("qel-sw.db", smallDatabase());
  qel::_sequences_buffers host = qel::load_DB_from_disk("qel-sw.db");
  qel::_sequences_descs db = qel::load_DB_to_GPU(&host);
  // The host arrays go before the buffers are read back, so the values checked below come from the
  // device's own copy.
  release(host);
  EXPECT_EQ(fileLines("qel.log"), std::vector<std::string>{"DB file found !"});
  EXPECT_EQ(fileText("qel-cl.log"), "Starting...\n\n");
  EXPECT_EQ(db.sequenceCount, 2u);
  ASSERT_NE(db.kernel, nullptr);
  // Three records of two floats take 24 bytes and two index pairs 16. The results buffer has one
  // 4-byte slot per sequence.
  EXPECT_EQ(deviceBytes(db.values), 24u);
  EXPECT_EQ(deviceBytes(db.indices), 16u);
  EXPECT_EQ(deviceBytes(db.results), 8u);

  float copy[6] = {};
  // CL_TRUE makes the read block, so the copy is filled when the call returns.
  ASSERT_EQ(clEnqueueReadBuffer(qel::cqCommandQue, db.values, CL_TRUE, 0, sizeof copy, copy, 0, nullptr, nullptr),
            CL_SUCCESS);
  // The last float is right only if the buffer was filled to its end.
  EXPECT_EQ(copy[5], 6.0f);

  qel::unloadDB_from_GPU(&db);
  EXPECT_EQ(db.values, nullptr);
  EXPECT_EQ(db.indices, nullptr);
  EXPECT_EQ(db.results, nullptr);
  EXPECT_EQ(db.kernel, nullptr);
  // Unloading also releases the program that the load built, not just the buffers.
  EXPECT_EQ(qel::cpProgram, nullptr);
  qel::unloadDB_from_GPU(&db);
}

// The daemon never places a rejected database, but the call stays safe: each
// missing buffer is logged and left null.
TEST(LoadDbToGpu, LogsEveryBufferItCannotCreate) {
  EngineDir dir;
  // Zero counts ask for buffers of size zero, which OpenCL refuses to create.
  qel::_sequences_buffers none = {0, 0, nullptr, nullptr};
  qel::_sequences_descs db = qel::load_DB_to_GPU(&none);
  EXPECT_EQ(fileLines("qel.log"), (std::vector<std::string>{"Error creating DB value buffer ...",
                                                            "Error creating DB indices buffer ...",
                                                            "Error creating DB results buffer ..."}));
  // The kernel source is in place here, so failed buffers do not keep the kernel from being
  // created.
  EXPECT_NE(db.kernel, nullptr);
  EXPECT_EQ(db.values, nullptr);
  EXPECT_EQ(db.indices, nullptr);
  EXPECT_EQ(db.results, nullptr);
  qel::unloadDB_from_GPU(&db);
}

}  // namespace
