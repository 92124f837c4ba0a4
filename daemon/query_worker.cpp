/*
 * Runs search queries on a single thread and hands the answers back to an event loop. Jobs enter
 * through submit, run takes them one at a time, answer does the profiling and the device search
 * with no lock held, and the results wait in answers_ until takeAnswers fetches them. One mutex
 * guards both queues and the stopping flag, and a write to the wake descriptor tells the loop that
 * something is waiting.
 */
#include "query_worker.h"

#include <unistd.h>

#include <algorithm>
#include <new>
#include <thread>

#include "log_message.h"
#include "profile_dispatch.h"

namespace {

// hardware_concurrency may return 0, and the max keeps the subtraction from wrapping: 8 cores give
// 7 helpers, 0 or 1 give none.
unsigned profileHelpers() { return std::max(1u, std::thread::hardware_concurrency()) - 1; }

}  // namespace

// thread_ is the last member declared, so the queues, the flag and both pools exist before run can
// touch them.
QueryWorker::QueryWorker(int wakeFd)
    : wakeFd_(wakeFd),
      profilePool_(profileKernels(), profileHelpers()),
      prefilterPool_(profileHelpers()),
      thread_(&QueryWorker::run, this) {}

QueryWorker::~QueryWorker() { stop(); }

void QueryWorker::submit(QueryJob job) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    jobs_.push_back(std::move(job));
  }
  work_.notify_one();
}

std::vector<QueryAnswer> QueryWorker::takeAnswers() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<QueryAnswer> taken;
  taken.swap(answers_);
  return taken;
}

std::vector<uint64_t> QueryWorker::stop() {
  std::vector<uint64_t> unstarted;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    for (const QueryJob& job : jobs_) unstarted.push_back(job.connection);
    jobs_.clear();
  }
  work_.notify_one();
  // The joinable check lets the destructor call stop again after an explicit call.
  if (thread_.joinable()) thread_.join();
  return unstarted;
}

void QueryWorker::run() {
  for (;;) {
    QueryJob job;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      work_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      // stop empties the queue under this same mutex, so an empty queue after the wait means
      // stopping.
      if (jobs_.empty()) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    QueryAnswer done = answer(job);
    job = QueryJob{};  // lets go of the generation before the loop hears of the answer
    {
      std::lock_guard<std::mutex> lock(mutex_);
      answers_.push_back(std::move(done));
    }
    const uint64_t one = 1;
    // An eventfd adds up its writes, so several answers may show as one wake-up and the reader has
    // to take the whole list.
    [[maybe_unused]] const ssize_t written = write(wakeFd_, &one, sizeof one);
  }
}

QueryAnswer QueryWorker::answer(QueryJob& job) {
  QueryAnswer done;
  done.connection = job.connection;
  if (job.batch) {
    BatchTools tools;
    tools.profiles = &profilePool_;
    tools.prefilterThreads = &prefilterPool_;
    done.frame = answerSearchBatch(*job.batch, *job.generation, tools);
    done.answered = true;
    return done;
  }
  const RequestHeader& header = job.header;
  std::vector<float> profile;
  try {
    profile.resize(static_cast<size_t>(header.queryLength) * 2);
    // At least one record's room, so that N = 0 needs no special case.
    done.results.resize(header.resultCount > 0 ? header.resultCount : 1);
  } catch (const std::bad_alloc&) {
    log_message(kDaemonLog, "Request dropped: out of memory");
    return done;
  }
  if (!profilePool_.run(job.coordinates.data(), header.queryLength, profile.data())) {
    log_message(kDaemonLog, "Request dropped: out of memory");
    return done;
  }
  job.coordinates = {};
  log_message(kDaemonLog, "Querying DB on GPU...");
  qel::_query query = {header.queryLength, profile.data(), header.resultCount};
  qel::queryDB(&query, &job.generation->device.db, done.results.data(), header.resultCount, header.kernelParam);
  // With resultCount 0 this removes the one spare record and leaves the answer empty.
  done.results.resize(header.resultCount);
  done.answered = true;
  return done;
}
