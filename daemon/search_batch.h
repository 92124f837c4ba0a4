// The daemon's side of the search batch (wire/search_batch_wire.h): every
// query profiled, then searched exhaustively or through the prefilter.
#pragma once

#include <string>

#include "laplace_pool.h"
#include "prefiltered_search.h"
#include "search_batch_wire.h"
#include "search_generation.h"
#include "worker_pool.h"

// What runs a batch: the query profiles, the prefilter's threads and its settings.
struct BatchTools {
  LaplacePool* profiles = nullptr;
  WorkerPool* prefilterThreads = nullptr;
  PrefilteredSearchSettings settings;
};

// Runs the batch on the database of generation; the whole answer frame
// (an error frame when a query cannot be answered). Logs one line per
// batch and the engine's lines of each query.
std::string answerSearchBatch(const qel::SearchBatch& batch, SearchGeneration& generation, BatchTools& tools);
