/*
 * Answers a whole batch of queries with one frame, made either by exhaustive device searches or
 * through the prefilter. The hits of the queries are appended to a common body in batch order, and
 * any failure discards that body and returns a refusal frame instead. In the prefiltered mode the
 * processors prepare query k + 1 while the device scores query k.
 */
#include "search_batch.h"

#include <future>
#include <new>
#include <system_error>
#include <vector>

#include "extended_wire.h"
#include "log_message.h"

namespace {

// A query of a prefiltered batch made ready for the device.
struct PreparedQuery {
  std::vector<float> profile;
  std::vector<uint32_t> candidates;
  // Stays false when the profile could not be made; the candidates are then empty and must not be
  // scored.
  bool ready = false;
};

std::string refusal(const std::string& message) {
  log_message(kDaemonLog, ("Extended request refused: " + message).c_str());
  return qel::extendedFrame(qel::kExtendedRefused, message);
}

}  // namespace

std::string answerSearchBatch(const qel::SearchBatch& batch, SearchGeneration& generation, BatchTools& tools) {
  const bool prefiltered = batch.mode == qel::kPrefilteredSearch;
  log_message(kDaemonLog, ("Search batch: " + std::to_string(batch.lengths.size()) +
                           (batch.lengths.size() == 1 ? " query, " : " queries, ") +
                           (prefiltered ? "prefiltered" : "exhaustive"))
                              .c_str());
  if (prefiltered && !generation.index)
    return refusal("this daemon serves no prefilter index (start qelSrv with --index)");
  qel::_sequences_descs& db = generation.device.db;
  std::string body;
  try {
    // Room for the query count, then per query a count and 8 bytes per result: 3 queries with 10
    // results reserve 4 + 3 x 84 = 256 bytes.
    body.reserve(4 + batch.lengths.size() * (4 + 8 * size_t(batch.resultCount)));
    qel::putWord(body, static_cast<uint32_t>(batch.lengths.size()));
    std::vector<size_t> offsets(batch.lengths.size() + 1, 0);
    // Where the coordinates of each query begin, in floats: lengths 5 and 7 give offsets 0, 15 and
    // 36.
    for (size_t k = 0; k < batch.lengths.size(); ++k) offsets[k + 1] = offsets[k] + 3 * size_t(batch.lengths[k]);
    if (prefiltered) {
      const IndexedDatabase indexed = {
          &db, static_cast<const qel::IndexRecord*>(generation.host.indices), generation.index.get(),
          {static_cast<const uint32_t*>(generation.host.indices), static_cast<const float*>(generation.host.values)},
          generation.coded.get()};
      // The profile and candidates of the next query are made on the
      // processors while this one is scored on the device.
      const auto prepare = [&](size_t k) {
        // Works on a local object and reads the batch through references, so those must outlive
        // the task.
        PreparedQuery q;
        q.profile.resize(2 * size_t(batch.lengths[k]));
        q.ready = tools.profiles->run(batch.coordinates.data() + offsets[k], batch.lengths[k], q.profile.data());
        if (q.ready)
          q.candidates = prefilteredCandidates(indexed, q.profile.data(), batch.lengths[k], batch.resultCount,
                                               batch.kernelParam, tools.settings, tools.prefilterThreads);
        return q;
      };
      // With both policies allowed the library may start a thread or put the work off until get(),
      // which gives the same answer without the overlap.
      std::future<PreparedQuery> next = std::async(std::launch::async | std::launch::deferred, prepare, size_t(0));
      for (size_t k = 0; k < batch.lengths.size(); ++k) {
        // get() also rethrows what prepare threw, so running out of memory on the other thread
        // still reaches the handlers below.
        const PreparedQuery q = next.get();
        // Launched only after the previous preparation has ended, so two of them never use the
        // pools at once.
        if (k + 1 < batch.lengths.size()) next = std::async(std::launch::async | std::launch::deferred, prepare, k + 1);
        // Returning early is fine with a preparation under way: the destructor of a future from
        // std::async waits for its task, and next is destroyed before the locals that task refers
        // to.
        if (!q.ready) return refusal("out of memory");
        PrefilteredAnswer answer;
        std::string why;
        if (!scorePrefilteredCandidates(indexed, q.profile.data(), batch.lengths[k], q.candidates, batch.resultCount,
                                        batch.kernelParam, &answer, &why))
          return refusal(why);
        qel::appendBatchHits(&body, answer.scored, answer.results.data(), batch.resultCount);
      }
    } else {
      std::vector<float> profile;
      std::vector<qel::_query_result> results;
      for (size_t k = 0; k < batch.lengths.size(); ++k) {
        const uint32_t length = batch.lengths[k];
        profile.resize(2 * size_t(length));
        if (!tools.profiles->run(batch.coordinates.data() + offsets[k], length, profile.data()))
          return refusal("out of memory");
        // One record at least, so that the pointer passed on is valid for a result count of 0; the
        // resize after the query removes the spare.
        results.assign(batch.resultCount > 0 ? batch.resultCount : 1, {});
        qel::_query query = {length, profile.data(), batch.resultCount};
        qel::queryDB(&query, &db, results.data(), batch.resultCount, batch.kernelParam);
        results.resize(batch.resultCount);
        // An exhaustive search scores the whole database, hence sequenceCount where the
        // prefiltered branch reports the number it scored.
        qel::appendBatchHits(&body, db.sequenceCount, results.data(), batch.resultCount);
      }
    }
  } catch (const std::bad_alloc&) {
    return refusal("out of memory");
  } catch (const std::system_error&) {
    return refusal("out of threads");
  }
  return qel::extendedFrame(qel::kExtendedOk, body);
}
