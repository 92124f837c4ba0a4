// Checks, for every float y in [-105, 0] and every instruction set this CPU
// runs, that the laplace kernels' exp approximation ea satisfies
// |ea - exp(y)| <= 2^-44 exp(y) against this machine's library exp: the
// bound on which their bit-identical weights rest. Exits 1 on a violation.
// Usage: check_exp_bracket [THREADS]
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "profile_dispatch.h"

int main(int argc, char** argv) {
  unsigned threads = argc > 1 ? static_cast<unsigned>(std::atoi(argv[1])) : std::thread::hardware_concurrency();
  // Covers both sources of a zero: atoi on text that is not a number, and hardware_concurrency
  // when it cannot tell.
  if (threads == 0) threads = 1;
  // For negative floats the bit pattern, read as an unsigned integer, grows with the magnitude.
  // Counting from this value to highest therefore visits each float from -0 to -105 once,
  // 1,121,058,817 in all.
  const uint32_t lowest = 0x80000000u;  // -0
  const uint32_t highest = 0xC2D20000u;  // -105
  int status = 0;
  for (SimdLevel level : {SimdLevel::Sse2, SimdLevel::Avx2, SimdLevel::Avx512}) {
    const ProfileKernelSet* set = profileKernelsFor(level);
    if (set == nullptr) continue;
    std::atomic<uint64_t> checked{0}, violations{0};
    std::atomic<uint32_t> next{lowest};
    // Each thread writes only its own slot, so the maxima need no lock and are combined after the
    // joins.
    std::vector<double> worstByThread(threads, 0.0);
    auto work = [&](unsigned t) {
      constexpr uint32_t kChunk = 1u << 16;
      std::vector<float> y(kChunk);
      std::vector<double> approx(kChunk);
      for (;;) {
        // The atomic counter gives each chunk to one thread, so no argument is checked twice or
        // left out.
        const uint32_t begin = next.fetch_add(kChunk);
        // The second test catches a counter that has wrapped past 2^32.
        if (begin > highest || begin < lowest) return;
        // The last chunk is shortened: it begins at highest itself, so its count is 1.
        const uint32_t count = highest - begin + 1 < kChunk ? highest - begin + 1 : kChunk;
        for (uint32_t k = 0; k < count; ++k) {
          const uint32_t bits = begin + k;
          std::memcpy(&y[k], &bits, 4);
        }
        set->expApprox(y.data(), approx.data(), count);
        for (uint32_t k = 0; k < count; ++k) {
          // Computed in double, where exp(-105), about 2.5e-46, is still a normal number and can
          // be divided by; a float could not hold it.
          const double want = std::exp(static_cast<double>(y[k]));
          const double error = std::fabs(approx[k] - want) / want;
          if (error > worstByThread[t]) worstByThread[t] = error;
          // The negated comparison also counts a NaN as a violation, which error > 0x1p-44 would
          // let through.
          if (!(error <= 0x1p-44)) {
            if (violations.fetch_add(1) < 10) std::printf("%s: y = %a: %a vs %a\n", set->name, y[k], approx[k], want);
          }
        }
        checked += count;
      }
    };
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t) pool.emplace_back(work, t);
    for (std::thread& t : pool) t.join();
    double worst = 0.0;
    for (double w : worstByThread) worst = w > worst ? w : worst;
    std::printf("%s: %llu arguments, %llu beyond the bound, largest relative error %.3g (2^%.1f)\n", set->name,
                static_cast<unsigned long long>(checked.load()), static_cast<unsigned long long>(violations.load()),
                worst, worst > 0 ? std::log2(worst) : -1e9);
    // status is never reset, so a violation at one level still decides the exit code after later
    // levels pass.
    if (violations.load() != 0) status = 1;
  }
  return status;
}
