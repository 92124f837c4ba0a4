// Parts of one query's round trip through qelSrv (connect, send, profile,
// kernel, sort, response). The machine may be shared, so each part is timed
// on its own and the fastest of several runs is kept:
//
//   generate DIR COUNT   DIR/qel-sw.db with COUNT synthetic members of 100-500
//                        residues (COUNT 0: one member of two residues, a
//                        database whose kernel costs next to nothing)
//   engine DIR L...      in-process on DIR/qel-sw.db: the kernel launch alone,
//                        the query profile, the read-back of the scores and
//                        their ranking
//   client L...          whole round trips to the qelSrv on port 20000
//   idle DIR ROUNDS L... side by side, in alternation: the kernel launched
//                        back to back (steady), the kernel launched after
//                        IDLE_MS of idle, and a round trip to the qelSrv on
//                        port 20000 (serving DIR/qel-sw.db) after the same
//                        idle, the last two in turns first; medians of
//                        ROUNDS and their ratios
//   idle-engine DIR ROUNDS L...  the same with a whole qel::queryDB call in
//                        place of the round trip (no daemon needed)
//   idle-pair DIR ROUNDS PORT_A PORT_B L...  the idle mode against two
//                        daemons on the same database (two builds side by
//                        side), the one that goes first alternating
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "db_format.h"
#include "kernel_launch.h"
#include "laplace_pool.h"
#include "laplace_seq.h"
#include "profile_dispatch.h"
#include "qel.h"
#include "rank_scores.h"
#include "synthetic_chains.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRepeats = 10;
constexpr uint32_t kResultCount = 100;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

std::vector<float> chainCoordinates(uint32_t n) {
  std::mt19937 random(n);
  return syntheticChain(n, random);
}

int generate(const std::string& dir, uint32_t count) {
  const std::vector<std::vector<float>> members =
      count > 0 ? syntheticMembers(count, 100, 500, 2024) : std::vector<std::vector<float>>{{1, 1, 1, 1}};
  std::ofstream(dir + "/qel-sw.db", std::ios::binary) << encodeSearchDb(members);
  return 0;
}

// Sets the kernel's arguments as the engine does; launch and finish.
double kernelSeconds(qel::_sequences_descs* db, const std::vector<float>& profile, uint32_t length) {
  cl_int status = 0;
  cl_mem query = clCreateBuffer(qel::cxGPUContext, CL_MEM_READ_ONLY | CL_MEM_COPY_HOST_PTR,
                                profile.size() * sizeof(float), const_cast<float*>(profile.data()), &status);
  cl_mem plan = nullptr;
  status |= qel::createSearchPlan(db, &plan);
  status |= qel::setKernelArguments(db, query, length, 0, plan);
  const auto start = Clock::now();
  status |= qel::enqueueSearch(db);
  clFinish(qel::cqCommandQue);
  const double seconds = secondsSince(start);
  clReleaseMemObject(query);
  if (plan != nullptr) clReleaseMemObject(plan);
  if (status != CL_SUCCESS) std::fprintf(stderr, "launch failed: %d\n", status);
  return seconds;
}

// What the engine does after the launch: read the scores back, then rank
// them for kResultCount results.
struct RankTimes {
  double read;
  double sort;
};

RankTimes rankSeconds(qel::_sequences_descs* db) {
  auto start = Clock::now();
  std::vector<float> scores(db->sequenceCount);
  clEnqueueReadBuffer(qel::cqCommandQue, db->results, CL_TRUE, 0, scores.size() * sizeof(float), scores.data(), 0,
                      nullptr, nullptr);
  const double read = secondsSince(start);
  start = Clock::now();
  std::vector<unsigned int> order(scores.size());
  for (unsigned int k = 0; k < order.size(); ++k) order[k] = k;
  // As queryDB ranks them: only as far as the results sent.
  qel::rankScores(scores.data(), order.data(), order.size(), kResultCount);
  return {read, secondsSince(start)};
}

int engineTimes(const std::string& dir, const std::vector<uint32_t>& lengths) {
  if (chdir(dir.c_str()) != 0) return 1;
  qel::_sequences_buffers host = qel::load_DB_from_disk("qel-sw.db");
  qel::_sequences_descs db = qel::load_DB_to_GPU(&host);
  std::free(host.values);
  std::free(host.indices);
  if (!db.kernel || !db.values || !db.indices || !db.results) {
    std::fprintf(stderr, "engine start-up failed, see %s/qel.log and qel-cl.log\n", dir.c_str());
    return 1;
  }
  // The profile as the daemon computes it: on helpers kept waiting.
  LaplacePool pool(profileKernels(), std::max(1u, std::thread::hardware_concurrency()) - 1);
  std::printf("length kernel_s profile_s read_s sort_s\n");
  for (uint32_t length : lengths) {
    const std::vector<float> xyz = chainCoordinates(length);
    std::vector<float> profile(2 * static_cast<size_t>(length));
    laplaceSeq(xyz.data(), length, profile.data());
    kernelSeconds(&db, profile, length);  // warm-up
    double kernel = 1e9, prof = 1e9, read = 1e9, sort = 1e9;
    for (int r = 0; r < kRepeats; ++r) {
      const auto start = Clock::now();
      pool.run(xyz.data(), length, profile.data());
      prof = std::min(prof, secondsSince(start));
      kernel = std::min(kernel, kernelSeconds(&db, profile, length));
      const RankTimes rank = rankSeconds(&db);
      read = std::min(read, rank.read);
      sort = std::min(sort, rank.sort);
    }
    std::printf("%u %.6f %.6f %.6f %.6f\n", length, kernel, prof, read, sort);
  }
  qel::unloadDB_from_GPU(&db);
  return 0;
}

double roundTripSeconds(const std::vector<float>& xyz, uint32_t length, int port = 20000) {
  std::string request(12, '\0');
  const uint32_t header[3] = {kResultCount, length, 0};
  std::memcpy(&request[0], header, 12);
  request.append(reinterpret_cast<const char*>(xyz.data()), xyz.size() * sizeof(float));
  const auto start = Clock::now();
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1.0;
  }
  send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  size_t received = 0;
  char chunk[65536];
  for (ssize_t n; (n = recv(fd, chunk, sizeof chunk, 0)) > 0;) received += static_cast<size_t>(n);
  const double seconds = secondsSince(start);
  close(fd);
  if (received != kResultCount * sizeof(qel::_query_result)) {
    std::fprintf(stderr, "short response: %zu bytes\n", received);
    return -1.0;
  }
  return seconds;
}

int clientTimes(const std::vector<uint32_t>& lengths) {
  std::printf("length round_trip_s\n");
  for (uint32_t length : lengths) {
    const std::vector<float> xyz = chainCoordinates(length);
    if (roundTripSeconds(xyz, length) < 0) return 1;  // warm-up
    double best = 1e9;
    for (int r = 0; r < kRepeats; ++r) best = std::min(best, roundTripSeconds(xyz, length));
    std::printf("%u %.6f\n", length, best);
  }
  return 0;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : (v.size() % 2 ? v[v.size() / 2] : 0.5 * (v[v.size() / 2 - 1] + v[v.size() / 2]));
}

// The idle time before each launch or round trip of the idle modes:
// IDLE_MS from the environment, 500 ms by default.
int idleMs() {
  const char* text = std::getenv("IDLE_MS");
  const int ms = text != nullptr ? std::atoi(text) : 0;
  return ms > 0 ? ms : 500;
}
const int kIdleMs = idleMs();

// The query's profile, its buffer and the search plan, set as the kernel's
// arguments; CL_SUCCESS or the first failure's status (or-ed).
cl_int setUpQuery(qel::_sequences_descs* db, const std::vector<float>& xyz, uint32_t length,
                  std::vector<float>* profile, cl_mem* query, cl_mem* plan) {
  profile->assign(2 * static_cast<size_t>(length), 0.0f);
  laplaceSeq(xyz.data(), length, profile->data());
  cl_int status = 0;
  *query = clCreateBuffer(qel::cxGPUContext, CL_MEM_READ_ONLY | CL_MEM_COPY_HOST_PTR, profile->size() * sizeof(float),
                          profile->data(), &status);
  status |= qel::createSearchPlan(db, plan);
  status |= qel::setKernelArguments(db, *query, length, 0, *plan);
  return status;
}

// The engine on DIR/qel-sw.db, for the back-to-back and idle kernels of
// the idle modes; false when it does not start.
bool openEngine(const std::string& dir, qel::_sequences_descs* db) {
  if (chdir(dir.c_str()) != 0) return false;
  qel::_sequences_buffers host = qel::load_DB_from_disk("qel-sw.db");
  *db = qel::load_DB_to_GPU(&host);
  std::free(host.values);
  std::free(host.indices);
  if (db->kernel && db->values && db->indices && db->results) return true;
  std::fprintf(stderr, "engine start-up failed, see %s/qel.log and qel-cl.log\n", dir.c_str());
  return false;
}

// withDaemon false: the third column is a whole qel::queryDB call (profile
// given, 100 results) after the same idle, in-process, instead of a round trip.
int idleTimes(const std::string& dir, int rounds, const std::vector<uint32_t>& lengths, bool withDaemon) {
  qel::_sequences_descs db = {};
  if (!openEngine(dir, &db)) return 1;
  std::printf(withDaemon ? "length steady_s idle_kernel_s round_trip_s idle/steady round_trip/steady\n"
                         : "length steady_s idle_kernel_s query_db_s idle/steady query_db/steady\n");
  for (uint32_t length : lengths) {
    const std::vector<float> xyz = chainCoordinates(length);
    std::vector<float> profile;
    cl_mem query = nullptr, plan = nullptr;
    cl_int status = setUpQuery(&db, xyz, length, &profile, &query, &plan);
    std::vector<qel::_query_result> results(kResultCount);
    qel::_query q = {length, profile.data(), kResultCount};
    const auto whole = [&]() {
      if (withDaemon) return roundTripSeconds(xyz, length);
      const auto start = Clock::now();
      qel::queryDB(&q, &db, results.data(), kResultCount, 0);
      const double seconds = secondsSince(start);
      // queryDB set the arguments to its own buffers: set them back.
      qel::setKernelArguments(&db, query, length, 0, plan);
      return seconds;
    };
    if (status != CL_SUCCESS || whole() < 0) {
      std::fprintf(stderr, "cannot launch or reach the daemon\n");
      return 1;
    }
    std::vector<double> steady, idle, trip;
    for (int r = 0; r < rounds; ++r) {
      const auto launch = [&db] {
        const auto start = Clock::now();
        qel::enqueueSearch(&db);
        clFinish(qel::cqCommandQue);
        return secondsSince(start);
      };
      launch();  // the pool is awake from here on
      steady.push_back(std::min(launch(), launch()));
      // Which goes first alternates: the later one of a round tends to
      // meet another idle cost than the earlier one.
      for (int k = 0; k < 2; ++k) {
        std::this_thread::sleep_for(std::chrono::milliseconds(kIdleMs));
        if ((r % 2 == 0) == (k == 0))
          idle.push_back(launch());
        else
          trip.push_back(whole());
      }
    }
    clReleaseMemObject(query);
    clReleaseMemObject(plan);
    const double s = median(steady), i = median(idle), t = median(trip);
    std::printf("%u %.6f %.6f %.6f %.3f %.3f\n", length, s, i, t, i / s, t / s);
    std::fflush(stdout);
  }
  qel::unloadDB_from_GPU(&db);
  return 0;
}

int idlePairTimes(const std::string& dir, int rounds, int portA, int portB, const std::vector<uint32_t>& lengths) {
  qel::_sequences_descs db = {};
  if (!openEngine(dir, &db)) return 1;
  std::printf("length steady_s round_trip_a_s round_trip_b_s a/steady b/steady b/a\n");
  for (uint32_t length : lengths) {
    const std::vector<float> xyz = chainCoordinates(length);
    std::vector<float> profile;
    cl_mem query = nullptr, plan = nullptr;
    cl_int status = setUpQuery(&db, xyz, length, &profile, &query, &plan);
    if (status != CL_SUCCESS || roundTripSeconds(xyz, length, portA) < 0 || roundTripSeconds(xyz, length, portB) < 0) {
      std::fprintf(stderr, "cannot launch or reach the daemons\n");
      return 1;
    }
    const auto launch = [&db] {
      const auto start = Clock::now();
      qel::enqueueSearch(&db);
      clFinish(qel::cqCommandQue);
      return secondsSince(start);
    };
    std::vector<double> steady, a, b;
    for (int r = 0; r < rounds; ++r) {
      launch();
      steady.push_back(std::min(launch(), launch()));
      for (int k = 0; k < 2; ++k) {
        const bool firstA = (r % 2 == 0) == (k == 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(kIdleMs));
        (firstA ? a : b).push_back(roundTripSeconds(xyz, length, firstA ? portA : portB));
      }
    }
    clReleaseMemObject(query);
    clReleaseMemObject(plan);
    const double s = median(steady), ta = median(a), tb = median(b);
    std::printf("%u %.6f %.6f %.6f %.3f %.3f %.3f\n", length, s, ta, tb, ta / s, tb / s, tb / ta);
    std::fflush(stdout);
  }
  qel::unloadDB_from_GPU(&db);
  return 0;
}

std::vector<uint32_t> lengthsFrom(int argc, char** argv, int first) {
  std::vector<uint32_t> lengths;
  for (int k = first; k < argc; ++k) lengths.push_back(static_cast<uint32_t>(std::strtoul(argv[k], nullptr, 10)));
  return lengths;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "generate" && argc == 4) return generate(argv[2], static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 10)));
  if (mode == "engine" && argc > 3) return engineTimes(argv[2], lengthsFrom(argc, argv, 3));
  if (mode == "client" && argc > 2) return clientTimes(lengthsFrom(argc, argv, 2));
  if (mode == "idle" && argc > 4) return idleTimes(argv[2], std::atoi(argv[3]), lengthsFrom(argc, argv, 4), true);
  if (mode == "idle-pair" && argc > 6)
    return idlePairTimes(argv[2], std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]), lengthsFrom(argc, argv, 6));
  if (mode == "idle-engine" && argc > 4)
    return idleTimes(argv[2], std::atoi(argv[3]), lengthsFrom(argc, argv, 4), false);
  std::fprintf(stderr, "usage: %s generate DIR COUNT | engine DIR L... | client L... | idle DIR ROUNDS L... | idle-engine DIR ROUNDS L... | idle-pair DIR ROUNDS PORT_A PORT_B L...\n", argv[0]);
  return 1;
}
