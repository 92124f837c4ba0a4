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
#include <vector>

#include "db_format.h"
#include "laplace_seq.h"
#include "qel.h"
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

// Sets the kernel's nine arguments as the engine does; launch and finish.
double kernelSeconds(qel::_sequences_descs* db, const std::vector<float>& profile, uint32_t length) {
  cl_int status = 0;
  cl_mem query = clCreateBuffer(qel::cxGPUContext, CL_MEM_READ_ONLY | CL_MEM_COPY_HOST_PTR,
                                profile.size() * sizeof(float), const_cast<float*>(profile.data()), &status);
  const float gapMagnitude = 0.5f, nu = 0.41f;
  const int kernelParam = 0;
  clSetKernelArg(db->kernel, 0, sizeof(cl_mem), &db->values);
  clSetKernelArg(db->kernel, 1, sizeof(cl_mem), &db->indices);
  clSetKernelArg(db->kernel, 2, sizeof(cl_uint), &db->sequenceCount);
  clSetKernelArg(db->kernel, 3, sizeof(cl_mem), &query);
  clSetKernelArg(db->kernel, 4, sizeof(cl_uint), &length);
  clSetKernelArg(db->kernel, 5, sizeof(cl_float), &gapMagnitude);
  clSetKernelArg(db->kernel, 6, sizeof(cl_float), &nu);
  clSetKernelArg(db->kernel, 7, sizeof(cl_mem), &db->results);
  clSetKernelArg(db->kernel, 8, sizeof(cl_int), &kernelParam);
  const size_t local[2] = {256, 1};
  const size_t global[2] = {(db->sequenceCount + 255) / 256 * 256, 1};
  const auto start = Clock::now();
  status = clEnqueueNDRangeKernel(qel::cqCommandQue, db->kernel, 2, nullptr, global, local, 0, nullptr, nullptr);
  clFinish(qel::cqCommandQue);
  const double seconds = secondsSince(start);
  clReleaseMemObject(query);
  if (status != CL_SUCCESS) std::fprintf(stderr, "launch failed: %d\n", status);
  return seconds;
}

// What the engine does after the launch: read the scores back, then rank them.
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
  qel::qsort(scores.data(), order.data(), 0, static_cast<unsigned int>(order.size() - 1));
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
  std::printf("length kernel_s profile_s read_s sort_s\n");
  for (uint32_t length : lengths) {
    const std::vector<float> xyz = chainCoordinates(length);
    std::vector<float> profile(2 * static_cast<size_t>(length));
    laplaceSeq(xyz.data(), length, profile.data());
    kernelSeconds(&db, profile, length);  // warm-up
    double kernel = 1e9, prof = 1e9, read = 1e9, sort = 1e9;
    for (int r = 0; r < kRepeats; ++r) {
      const auto start = Clock::now();
      laplaceSeq(xyz.data(), length, profile.data());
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

double roundTripSeconds(const std::vector<float>& xyz, uint32_t length) {
  std::string request(12, '\0');
  const uint32_t header[3] = {kResultCount, length, 0};
  std::memcpy(&request[0], header, 12);
  request.append(reinterpret_cast<const char*>(xyz.data()), xyz.size() * sizeof(float));
  const auto start = Clock::now();
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_port = htons(20000);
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
  std::fprintf(stderr, "usage: %s generate DIR COUNT | engine DIR L... | client L...\n", argv[0]);
  return 1;
}
