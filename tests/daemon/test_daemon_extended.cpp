// Extended requests against the real daemon: the identity of the served
// database, searches checked against it (before and after a reload), and a
// clear answer for every malformed one, while classic requests keep their
// bytes and log lines.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "daemon_process.h"
#include "db_identity.h"
#include "extended_wire.h"
#include "request_bytes.h"
#include "scratch_dir.h"
#include "service_dir.h"
#include "test_database.h"

namespace {

namespace fs = std::filesystem;

// One parsed reply to an extended request. framed is true only if the magic word matched and the
// announced payload length equals the bytes received; status and payload are filled in even when
// that length is wrong.
struct Answer {
  bool framed = false;
  uint32_t status = 0;
  std::string payload;
};

// Sends magic, kind and length as three words, then the payload, and splits the reply into magic,
// status, length and payload. announced is separate from the payload so that a test can declare a
// length it does not send.
Answer askExtended(int port, uint32_t kind, const std::string& payload, uint32_t announced) {
  std::string request;
  qel::putWord(request, qel::kExtendedMagic);
  qel::putWord(request, kind);
  qel::putWord(request, announced);
  const std::string bytes = askPort(port, request + payload);
  Answer a;
  // A short or foreign reply, including the text askPort returns when it cannot connect, leaves
  // framed false; status is then just its default 0.
  if (bytes.size() < 12 || qel::wordAt<uint32_t>(bytes, 0) != qel::kExtendedMagic) return a;
  a.status = qel::wordAt<uint32_t>(bytes, 4);
  a.payload = bytes.substr(12);
  a.framed = qel::wordAt<uint32_t>(bytes, 8) == a.payload.size();
  return a;
}

Answer askExtended(int port, uint32_t kind, const std::string& payload) {
  return askExtended(port, kind, payload, static_cast<uint32_t>(payload.size()));
}

// Works out the identity from the file itself, so that the daemon's answers are compared with a
// value it did not supply.
std::string identityBytes(const fs::path& db) {
  DbIdentity identity;
  std::string error;
  EXPECT_TRUE(identityOfFile(db.string(), identity, error)) << error;
  std::string bytes;
  qel::putIdentity(bytes, qel::ServedIdentity{identity.size, identity.crc32});
  return bytes;
}

std::string classicQuery(size_t chain, uint32_t resultCount) {
  // Three floats per residue, so the query length sent is a third of the vector's size.
  const std::vector<float>& xyz = sharedChains()[chain].xyz;
  return requestBytes(resultCount, static_cast<uint32_t>(xyz.size() / 3), 0, xyz);
}

bool waitForLine(const fs::path& dir, const std::string& line, size_t count, double seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  for (;;) {
    const std::vector<std::string> lines = fileLines(dir / "qel.log");
    // Counts matches over the whole log, so a caller can wait for the nth occurrence; lines from
    // before the call are included.
    if (static_cast<size_t>(std::count(lines.begin(), lines.end(), line)) >= count) return true;
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

TEST(DaemonExtended, IdentityAndCheckedSearchesComeFromTheServedDatabase) {
  ServiceDir dir;
  PortDaemon daemon(dir.path);
  ASSERT_EQ(daemon.start.status, 0) << daemon.start.err;
  const std::string served = identityBytes(dir.path / "qel-sw.db");

  const Answer identity = askExtended(daemon.port, qel::kIdentityKind, "");
  EXPECT_TRUE(identity.framed);
  EXPECT_EQ(identity.status, qel::kExtendedOk);
  EXPECT_EQ(identity.payload, served);

  // A checked search answers the classic request's records behind the identity.
  const std::string classic = askPort(daemon.port, classicQuery(2, 4));
  // Four results of 8 bytes each.
  ASSERT_EQ(classic.size(), 32u);
  const Answer checked = askExtended(daemon.port, qel::kCheckedSearchKind, served + classicQuery(2, 4));
  EXPECT_TRUE(checked.framed);
  EXPECT_EQ(checked.status, qel::kExtendedOk);
  EXPECT_EQ(checked.payload, served + classic);

  std::string other = served;
  // One flipped bit is enough to make the identity differ while its length stays right.
  other[0] ^= 1;
  const Answer mismatch = askExtended(daemon.port, qel::kCheckedSearchKind, other + classicQuery(2, 4));
  EXPECT_TRUE(mismatch.framed);
  EXPECT_EQ(mismatch.status, qel::kIdentityMismatch);
  // The refusal carries the 12 identity bytes of the database really served, then a text whose
  // first 18 characters are checked.
  EXPECT_EQ(mismatch.payload.substr(0, 12), served);
  EXPECT_EQ(mismatch.payload.substr(12, 18), "identity mismatch:");

  // After a reload the new database answers, and only to its own identity.
  const fs::path staging = dir.path / "staging";
  fs::create_directory(staging);
  const std::vector<TestChain> fewer(sharedChains().begin(), sharedChains().begin() + 3);
  writeSearchDatabase(staging, fewer);
  // The file is built in a subdirectory and renamed into place, which swaps it in one step, so the
  // daemon cannot open a half-written database.
  fs::rename(staging / "qel-sw.db", dir.path / "qel-sw.db");
  const std::string reloaded = identityBytes(dir.path / "qel-sw.db");
  // If both identities were equal, the mismatch expected after the reload would prove nothing.
  ASSERT_NE(reloaded, served);
  kill(daemon.pid, SIGHUP);
  // This daemon has had no earlier reload, so the first such line belongs to the SIGHUP above.
  ASSERT_TRUE(waitForLine(dir.path, "Reload done", 1, 60));
  EXPECT_EQ(askExtended(daemon.port, qel::kIdentityKind, "").payload, reloaded);
  EXPECT_EQ(askExtended(daemon.port, qel::kCheckedSearchKind, served + classicQuery(2, 4)).status,
            qel::kIdentityMismatch);
  // The new database holds chains 0 to 2 only, so three results are requested instead of four.
  const Answer fresh = askExtended(daemon.port, qel::kCheckedSearchKind, reloaded + classicQuery(2, 3));
  EXPECT_EQ(fresh.status, qel::kExtendedOk);
  EXPECT_EQ(fresh.payload, reloaded + askPort(daemon.port, classicQuery(2, 3)));
  EXPECT_EQ(daemon.stop(), 0);

  // The classic request's lines are those of before; the extended ones say what they were.
  const std::vector<std::string> lines = fileLines(dir.path / "qel.log");
  const std::vector<std::string> classicLines = {"Connection established", "Connection received, number of results :",
                                                 "4", std::to_string(sharedChains()[2].xyz.size() / 3),
                                                 "Querying DB on GPU..."};
  // std::search wants the five lines next to each other and in this order, so a line slipped in
  // between them fails the test.
  EXPECT_NE(std::search(lines.begin(), lines.end(), classicLines.begin(), classicLines.end()), lines.end());
  for (const char* line : {"Extended request: identity", "Extended request: checked search"})
    EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line;
}

// Sends each malformed request to one and the same daemon, so a refusal that damaged its state
// would show in a later case or in the final identity request.
TEST(DaemonExtended, MalformedRequestsGetARefusalWithTheReason) {
  ServiceDir dir;
  PortDaemon daemon(dir.path);
  ASSERT_EQ(daemon.start.status, 0) << daemon.start.err;
  const std::string served = identityBytes(dir.path / "qel-sw.db");
  const std::vector<float> xyz = helixCoordinates(10);
  // The sizes in the messages follow from 12 identity bytes, 12 header bytes and 12 bytes per
  // residue. Eleven residues need 24 + 132 = 156 bytes, while the ten sent make 144; the longest
  // query, 5000 residues, gives the limit of 60024.
  const struct {
    const char* label;
    uint32_t kind;
    std::string payload;
    uint32_t announced;  // 0: the payload's size
    std::string message;
  } cases[] = {
      {"unknown kind", 9, "abcd", 0, "unknown request kind 9"},
      {"identity with a payload", qel::kIdentityKind, "abcd", 0, "payload of 4 bytes; this kind takes at most 0"},
      {"search without a header", qel::kCheckedSearchKind, served, 0,
       "a checked search needs the expected identity and a request header"},
      {"too many results", qel::kCheckedSearchKind, served + requestBytes(100001, 10, 0, xyz), 0,
       "Request refused: result count above 100000"},
      {"no residues", qel::kCheckedSearchKind, served + requestBytes(5, 0, 0, {}), 0,
       "Request refused: query length outside 1 to 5000"},
      {"coordinates short", qel::kCheckedSearchKind, served + requestBytes(5, 11, 0, xyz), 0,
       "a checked search of 11 residues carries 156 payload bytes, not 144"},
      {"payload beyond the limit, not sent", qel::kCheckedSearchKind, "", 1u << 31,
       "payload of 2147483648 bytes; this kind takes at most 60024"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // The last case announces 2^31 bytes but sends none, so the refusal has to come from the
    // header alone, without waiting for the payload.
    const Answer a = askExtended(daemon.port, c.kind, c.payload,
                                 c.announced ? c.announced : static_cast<uint32_t>(c.payload.size()));
    EXPECT_TRUE(a.framed);
    EXPECT_EQ(a.status, qel::kExtendedRefused);
    EXPECT_EQ(a.payload, c.message);
  }
  // The daemon goes on serving.
  EXPECT_EQ(askExtended(daemon.port, qel::kIdentityKind, "").payload, served);
  EXPECT_EQ(daemon.stop(), 0);
}

}  // namespace
