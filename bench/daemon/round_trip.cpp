// Times one query through a running qelSrv (connect, send, profile, kernel,
// sort, response) and, in-process on the same database, the kernel launch
// alone and the query profile alone.
//
//   qel_bench_daemon_round_trip generate DIR COUNT   write DIR/qel-sw.db
//   qel_bench_daemon_round_trip kernel DIR L...      kernel and profile times
//   qel_bench_daemon_round_trip client L...          round trips to port 20000
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "db_format.h"
#include "divide_by_avg.h"
#include "laplace_seq.h"
#include "qel.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRepeats = 5;
constexpr uint32_t kResultCount = 100;

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// A random walk of C-alphas 3.8 A apart with a mild turn, like a folded chain.
std::vector<float> chainCoordinates(uint32_t n, uint32_t seed) {
  std::mt19937 random(seed);
  std::normal_distribution<float> step(0.0f, 1.0f);
  std::vector<float> xyz(3 * static_cast<size_t>(n));
  float dx = 1, dy = 0, dz = 0, x = 0, y = 0, z = 0;
  for (uint32_t i = 0; i < n; ++i) {
    dx += 0.6f * step(random);
    dy += 0.6f * step(random);
    dz += 0.6f * step(random);
    const float norm = std::sqrt(dx * dx + dy * dy + dz * dz);
    dx /= norm;
    dy /= norm;
    dz /= norm;
    x += 3.8f * dx;
    y += 3.8f * dy;
    z += 3.8f * dz;
    xyz[3 * i] = x;
    xyz[3 * i + 1] = y;
    xyz[3 * i + 2] = z;
  }
  return xyz;
}

int generate(const std::string& dir, uint32_t count) {
  std::mt19937 random(20000);
  std::uniform_int_distribution<uint32_t> length(100, 500);
  std::gamma_distribution<float> value(6.0f, 1.0f);
  std::vector<std::vector<float>> profiles(count);
  for (auto& p : profiles) {
    p.resize(2 * static_cast<size_t>(length(random)));
    for (float& v : p) v = value(random);
    divideByAvg(2, p.data(), 0, static_cast<uint32_t>(p.size() / 2));
  }
  std::ofstream(dir + "/qel-sw.db", std::ios::binary) << encodeSearchDb(profiles);
  std::printf("wrote %u sequences to %s/qel-sw.db\n", count, dir.c_str());
  return 0;
}

// Sets the kernel's nine arguments as the engine does and times launch + finish.
double kernelSeconds(qel::_sequences_descs* db, const std::vector<float>& profile, uint32_t length) {
  cl_int status = 0;
  cl_mem query = clCreateBuffer(qel::cxGPUContext, CL_MEM_READ_ONLY | CL_MEM_COPY_HOST_PTR,
                                profile.size() * sizeof(float), const_cast<float*>(profile.data()), &status);
  const float gap = 0.5f, nu = 0.41f;
  const int kernelParam = 0;
  clSetKernelArg(db->kernel, 0, sizeof(cl_mem), &db->values);
  clSetKernelArg(db->kernel, 1, sizeof(cl_mem), &db->indices);
  clSetKernelArg(db->kernel, 2, sizeof(uint32_t), &db->sequenceCount);
  clSetKernelArg(db->kernel, 3, sizeof(cl_mem), &query);
  clSetKernelArg(db->kernel, 4, sizeof(uint32_t), &length);
  clSetKernelArg(db->kernel, 5, sizeof(float), &gap);
  clSetKernelArg(db->kernel, 6, sizeof(float), &nu);
  clSetKernelArg(db->kernel, 7, sizeof(cl_mem), &db->results);
  clSetKernelArg(db->kernel, 8, sizeof(int), &kernelParam);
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

int kernelTimes(const std::string& dir, const std::vector<uint32_t>& lengths) {
  if (chdir(dir.c_str()) != 0) return 1;
  qel::_sequences_buffers host = qel::load_DB_from_disk("qel-sw.db");
  qel::_sequences_descs db = qel::load_DB_to_GPU(&host);
  std::free(host.values);
  std::free(host.indices);
  if (!db.kernel || !db.values || !db.indices || !db.results) {
    std::fprintf(stderr, "engine start-up failed, see %s/qel.log and qel-cl.log\n", dir.c_str());
    return 1;
  }
  std::printf("%-8s %12s %12s %12s\n", "length", "kernel_s", "profile_s", "queryDB_s");
  for (uint32_t length : lengths) {
    const std::vector<float> xyz = chainCoordinates(length, length);
    std::vector<float> profile(2 * static_cast<size_t>(length));
    std::vector<double> kernel, prof, whole;
    std::vector<qel::_query_result> results(kResultCount);
    kernelSeconds(&db, profile, length);  // warm-up
    for (int r = 0; r < kRepeats; ++r) {
      auto start = Clock::now();
      laplaceSeq(xyz.data(), length, profile.data());
      prof.push_back(secondsSince(start));
      kernel.push_back(kernelSeconds(&db, profile, length));
      qel::_query query = {length, profile.data(), kResultCount};
      start = Clock::now();
      qel::queryDB(&query, &db, results.data(), kResultCount, 0);
      whole.push_back(secondsSince(start));
    }
    std::printf("%-8u %12.6f %12.6f %12.6f\n", length, median(kernel), median(prof), median(whole));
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
  if (received != kResultCount * sizeof(qel::_query_result)) std::fprintf(stderr, "short response: %zu\n", received);
  return seconds;
}

int clientTimes(const std::vector<uint32_t>& lengths) {
  std::printf("%-8s %12s\n", "length", "round_trip_s");
  for (uint32_t length : lengths) {
    const std::vector<float> xyz = chainCoordinates(length, length);
    std::vector<double> times;
    roundTripSeconds(xyz, length);  // warm-up
    for (int r = 0; r < kRepeats; ++r) times.push_back(roundTripSeconds(xyz, length));
    std::printf("%-8u %12.6f\n", length, median(times));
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
  if (mode == "kernel" && argc > 3) return kernelTimes(argv[2], lengthsFrom(argc, argv, 3));
  if (mode == "client" && argc > 2) return clientTimes(lengthsFrom(argc, argv, 2));
  std::fprintf(stderr, "usage: %s generate DIR COUNT | kernel DIR L... | client L...\n", argv[0]);
  return 1;
}
