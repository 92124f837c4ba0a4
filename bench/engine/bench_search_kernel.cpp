// Cell updates per second of the search kernel on the OpenCL device and of
// the host's scalar one-row aligner, on one synthetic database.
//
// The database (20000 sequences of 100-500 residues) is read from
// bench/data/qel-sw-bench.db, and written there first when missing; set
// QEL_BENCH_DB to use another file, QEL_BENCH_KERNEL another kernel source.
// Set POCL_MAX_PTHREAD_COUNT=1 to measure the kernel on one core.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "clUtil.h"
#include "db_file.h"
#include "db_format.h"
#include "divide_by_avg.h"
#include "kernel_launch.h"
#include "qel.h"
#include "score_only.h"
#include "synthetic_chains.h"

namespace {

// Device buffers and their host copy are kept together, because the benchmarks launch on db but
// read record lengths and values from host.
struct SearchBench {
  qel::_sequences_buffers host{};
  qel::_sequences_descs db{};
  uint64_t residues = 0;
};

SearchBench& searchBench() {
  static SearchBench bench = [] {
    const char* chosen = std::getenv("QEL_BENCH_DB");
    const std::filesystem::path file = chosen != nullptr && *chosen != 0 ? std::filesystem::absolute(chosen)
                                                         : std::filesystem::path(QEL_BENCH_DATA_DIR) / "qel-sw-bench.db";
    if (!std::filesystem::exists(file)) {
      std::filesystem::create_directories(file.parent_path());
      std::ofstream(file, std::ios::binary) << encodeSearchDb(syntheticMembers(20000, 100, 500, 2024));
    }
    // The kernel's working directory, removed again when the program ends
    // (the path is never destroyed, so the exit handler can still use it).
    static const std::filesystem::path* made = [] {
      std::string pattern = (std::filesystem::temp_directory_path() / "qel-bench-engine-XXXXXX").string();
      if (mkdtemp(&pattern[0]) == nullptr) {
        std::perror("bench_search_kernel: cannot make a temporary directory");
        std::exit(1);
      }
      return new std::filesystem::path(pattern);
    }();
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(*made, ignored);
    });
    const std::filesystem::path& dir = *made;
    const char* kernel = std::getenv("QEL_BENCH_KERNEL");
    std::filesystem::copy_file(kernel != nullptr && *kernel != 0 ? kernel : QEL_KERNEL_SOURCE, dir / "QEL.cl");
    std::filesystem::current_path(dir);
    SearchBench b;
    b.host = qel::load_DB_from_disk(file.c_str());
    b.db = qel::load_DB_to_GPU(&b.host);
    const auto* records = static_cast<const qel::IndexRecord*>(b.host.indices);
    for (uint32_t k = 0; k < b.host.sequenceCount; ++k) b.residues += records[k].length;
    return b;
  }();
  return bench;
}

void BM_SearchKernel(benchmark::State& state) {
  SearchBench& b = searchBench();
  // The skip must come before the launch is set up, which needs this kernel.
  if (b.db.kernel == nullptr) {
    state.SkipWithError("no kernel");
    return;
  }
  const uint32_t length = static_cast<uint32_t>(state.range(0));
  std::vector<float> query = syntheticQuery(length, 7);
  cl_int status = 0;
  // 8 bytes per residue are two 4-byte floats, so a query of 300 residues takes 2400 bytes.
  cl_mem buffer = clCreateBuffer(qel::cxGPUContext, CL_MEM_READ_ONLY | CL_MEM_COPY_HOST_PTR, 8 * length,
                                 query.data(), &status);
  cl_mem plan = nullptr;
  // Evaluation stops at the first failure, so the plan is passed to setKernelArguments only after
  // it has been created.
  if (status != CL_SUCCESS || qel::createSearchPlan(&b.db, &plan) != CL_SUCCESS ||
      qel::setKernelArguments(&b.db, buffer, length, 0, plan) != CL_SUCCESS) {
    state.SkipWithError("cannot set up the launch");
    return;
  }
  // One launch is run to completion before timing starts, so first-launch costs do not count.
  qel::enqueueSearch(&b.db);
  clFinish(qel::cqCommandQue);
  for (auto _ : state) {
    qel::enqueueSearch(&b.db);
    // Enqueueing does not wait for the device; without this call the loop would time little more
    // than the submission.
    clFinish(qel::cqCommandQue);
  }
  clReleaseMemObject(buffer);
  clReleaseMemObject(plan);
  // One launch counts length x residues cells: 300 query residues against 6,000,000 database
  // residues are 1.8e9. kIsRate then divides the total by the elapsed time.
  state.counters["cells/s"] = benchmark::Counter(static_cast<double>(length) * static_cast<double>(b.residues) *
                                                     static_cast<double>(state.iterations()),
                                                 benchmark::Counter::kIsRate);
}

// The host aligner on the first sequences of the same database.
void BM_HostSw(benchmark::State& state) {
  SearchBench& b = searchBench();
  const uint32_t length = static_cast<uint32_t>(state.range(0));
  std::vector<float> query = syntheticQuery(length, 7);
  // The query comes back raw, so it is normalised here as the database members already are.
  divideByAvg(2, query.data(), 0, length);
  const auto* records = static_cast<const qel::IndexRecord*>(b.host.indices);
  const auto* values = static_cast<const float*>(b.host.values);
  // A database chosen through QEL_BENCH_DB may hold fewer than 100 sequences; the minimum keeps
  // the loops inside its records.
  const uint32_t sample = std::min<uint32_t>(b.host.sequenceCount, 100);
  uint64_t residues = 0;
  for (uint32_t k = 0; k < sample; ++k) residues += records[k].length;
  for (auto _ : state) {
    float sum = 0.0f;
    // start counts residues while values holds two floats for each, so a sequence starting at
    // residue 150 begins at float 300.
    for (uint32_t k = 0; k < sample; ++k)
      sum += sw(2, values, query.data(), 2 * records[k].start, records[k].length, 0, static_cast<int32_t>(length),
                qel::kSearchNu, -qel::kSearchGapMagnitude);
    benchmark::DoNotOptimize(sum);
  }
  state.counters["cells/s"] = benchmark::Counter(
      static_cast<double>(length) * static_cast<double>(residues) * static_cast<double>(state.iterations()),
      benchmark::Counter::kIsRate);
}

// One whole query as the daemon runs it: copy, launch, read-back, ranking.
void BM_QueryDB(benchmark::State& state) {
  SearchBench& b = searchBench();
  const uint32_t length = static_cast<uint32_t>(state.range(0));
  std::vector<float> query = syntheticQuery(length, 7);
  // The same 100 is given in the query record and in the call, so the three must change together.
  std::vector<qel::_query_result> results(100);
  qel::_query q = {length, query.data(), 100};
  for (auto _ : state) qel::queryDB(&q, &b.db, results.data(), 100, 0);
}

}  // namespace

// Wall time is used because the calling thread mostly waits in clFinish, and its CPU time would
// miss work done elsewhere.
BENCHMARK(BM_SearchKernel)->Arg(100)->Arg(300)->Arg(1000)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HostSw)->Arg(100)->Arg(300)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QueryDB)->Arg(300)->UseRealTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
