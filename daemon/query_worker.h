// The one thread that runs queries on the device, one at a time, in the
// order their requests became complete.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "laplace_pool.h"
#include "qel.h"
#include "request.h"
#include "search_batch.h"
#include "search_generation.h"
#include "worker_pool.h"

struct QueryJob {
  uint64_t connection = 0;
  std::shared_ptr<SearchGeneration> generation;  // the database the request was accepted under
  RequestHeader header = {};
  std::vector<float> coordinates;  // queryLength x 3
  std::shared_ptr<const qel::SearchBatch> batch;  // a search batch instead (extended kind 3)
};

struct QueryAnswer {
  uint64_t connection = 0;
  bool answered = false;  // false: dropped (logged), no response
  std::vector<qel::_query_result> results;  // resultCount records
  std::string frame;  // a search batch's whole answer frame (then results is empty)
};

class QueryWorker {
 public:
  // wakeFd: an eventfd written once per answer ready.
  explicit QueryWorker(int wakeFd);
  ~QueryWorker();
  QueryWorker(const QueryWorker&) = delete;
  QueryWorker& operator=(const QueryWorker&) = delete;

  void submit(QueryJob job);
  std::vector<QueryAnswer> takeAnswers();
  // Lets the query on the device finish, then ends the thread; the
  // connections of the jobs that never started.
  std::vector<uint64_t> stop();

 private:
  void run();
  QueryAnswer answer(QueryJob& job);

  int wakeFd_;
  std::mutex mutex_;
  std::condition_variable work_;
  std::deque<QueryJob> jobs_;
  std::vector<QueryAnswer> answers_;
  bool stopping_ = false;
  LaplacePool profilePool_;   // the query profile on every core
  WorkerPool prefilterPool_;  // the prefilter on every core
  std::thread thread_;
};
