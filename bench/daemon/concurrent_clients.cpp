// Concurrent clients of a running qelSrv, for the service figures:
//
//   load PORT CLIENTS SECONDS LENGTH RESULTS
//        CLIENTS threads each send queries of LENGTH residues back to back for
//        SECONDS; prints clients, answered, failed, qps, p50_s, p99_s, max_s.
//   burst PORT CLIENTS LENGTH RESULTS
//        CLIENTS clients connect and send one query each at the same moment;
//        prints clients, answered, failed, p50_s, max_s (the slowest answer).
//
// A connection that fails or gets a short answer counts as failed; latency
// runs from the first connect attempt to the server's close, so the waits
// for a full listen backlog are in it.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "synthetic_chains.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string request(uint32_t length, uint32_t results, uint32_t seed) {
  std::mt19937 random(seed);
  const std::vector<float> xyz = syntheticChain(length, random);
  std::string bytes(12 + xyz.size() * 4, '\0');
  const int32_t kernelParam = 0;
  std::memcpy(&bytes[0], &results, 4);
  std::memcpy(&bytes[4], &length, 4);
  std::memcpy(&bytes[8], &kernelParam, 4);
  std::memcpy(&bytes[12], xyz.data(), xyz.size() * 4);
  return bytes;
}

// One round trip; its seconds, or a negative value on failure.
double ask(int port, const std::string& bytes, size_t expected) {
  const auto start = Clock::now();
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The kernel retries a dropped SYN itself, as any client would see it.
  bool ok = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  for (size_t at = 0; ok && at < bytes.size();) {
    const ssize_t put = send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
    ok = put > 0;
    at += ok ? static_cast<size_t>(put) : 0;
  }
  size_t got = 0;
  char chunk[65536];
  while (ok) {
    const ssize_t n = recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    got += static_cast<size_t>(n);
  }
  close(fd);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return ok && got == expected ? seconds : -1.0;
}

double quantile(std::vector<double> values, double q) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, static_cast<size_t>(q * static_cast<double>(values.size())))];
}

int load(int port, int clients, double seconds, uint32_t length, uint32_t results) {
  std::mutex mutex;
  std::vector<double> latencies;
  std::atomic<int> failed{0};
  const auto start = Clock::now();
  const auto end = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  std::vector<std::thread> threads;
  for (int c = 0; c < clients; ++c)
    threads.emplace_back([&, c] {
      const std::string bytes = request(length, results, 1000 + static_cast<uint32_t>(c));
      std::vector<double> mine;
      while (Clock::now() < end) {
        const double t = ask(port, bytes, 8u * results);
        if (t < 0)
          ++failed;
        else
          mine.push_back(t);
      }
      std::lock_guard<std::mutex> lock(mutex);
      latencies.insert(latencies.end(), mine.begin(), mine.end());
    });
  for (std::thread& t : threads) t.join();
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  std::printf("clients answered failed qps p50_s p99_s max_s\n%d %zu %d %.2f %.4f %.4f %.4f\n", clients,
              latencies.size(), failed.load(), static_cast<double>(latencies.size()) / elapsed,
              quantile(latencies, 0.5), quantile(latencies, 0.99), quantile(latencies, 1.0));
  return 0;
}

int burst(int port, int clients, uint32_t length, uint32_t results) {
  std::vector<std::string> requests;
  for (int c = 0; c < clients; ++c) requests.push_back(request(length, results, 2000 + static_cast<uint32_t>(c)));
  std::vector<double> latencies(static_cast<size_t>(clients), -1.0);
  std::mutex mutex;
  std::condition_variable go;
  bool started = false;
  std::vector<std::thread> threads;
  for (int c = 0; c < clients; ++c)
    threads.emplace_back([&, c] {
      {
        std::unique_lock<std::mutex> lock(mutex);
        go.wait(lock, [&] { return started; });
      }
      latencies[static_cast<size_t>(c)] = ask(port, requests[static_cast<size_t>(c)], 8u * results);
    });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  {
    std::lock_guard<std::mutex> lock(mutex);
    started = true;
  }
  go.notify_all();
  for (std::thread& t : threads) t.join();
  std::vector<double> answered;
  for (double t : latencies)
    if (t >= 0) answered.push_back(t);
  std::printf("clients answered failed p50_s max_s\n%d %zu %zu %.4f %.4f\n", clients, answered.size(),
              latencies.size() - answered.size(), quantile(answered, 0.5), quantile(answered, 1.0));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "load" && argc == 7)
    return load(std::atoi(argv[2]), std::atoi(argv[3]), std::atof(argv[4]), static_cast<uint32_t>(std::atoi(argv[5])),
                static_cast<uint32_t>(std::atoi(argv[6])));
  if (mode == "burst" && argc == 6)
    return burst(std::atoi(argv[2]), std::atoi(argv[3]), static_cast<uint32_t>(std::atoi(argv[4])),
                 static_cast<uint32_t>(std::atoi(argv[5])));
  std::fprintf(stderr,
               "usage: %s load PORT CLIENTS SECONDS LENGTH RESULTS | burst PORT CLIENTS LENGTH RESULTS\n",
               argv[0]);
  return 1;
}
