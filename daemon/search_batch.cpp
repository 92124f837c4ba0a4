#include "search_batch.h"

#include <new>

#include "extended_wire.h"
#include "log_message.h"

namespace {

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
    body.reserve(4 + batch.lengths.size() * (4 + 8 * size_t(batch.resultCount)));
    qel::putWord(body, static_cast<uint32_t>(batch.lengths.size()));
    const float* coordinates = batch.coordinates.data();
    std::vector<float> profile;
    std::vector<qel::_query_result> results;
    for (uint32_t length : batch.lengths) {
      profile.resize(2 * size_t(length));
      if (!tools.profiles->run(coordinates, length, profile.data()))
        return refusal("out of memory");
      coordinates += 3 * size_t(length);
      if (prefiltered) {
        const IndexedDatabase indexed = {
            &db, static_cast<const qel::IndexRecord*>(generation.host.indices), generation.index.get(),
            {static_cast<const uint32_t*>(generation.host.indices), static_cast<const float*>(generation.host.values)},
            generation.coded.get()};
        PrefilteredAnswer answer;
        std::string why;
        if (!prefilteredSearch(indexed, profile.data(), length, batch.resultCount, batch.kernelParam, tools.settings,
                               tools.prefilterThreads, &answer, &why)) {
          return refusal(why);
        }
        qel::appendBatchHits(&body, answer.scored, answer.results.data(), batch.resultCount);
      } else {
        results.assign(batch.resultCount > 0 ? batch.resultCount : 1, {});
        qel::_query query = {length, profile.data(), batch.resultCount};
        qel::queryDB(&query, &db, results.data(), batch.resultCount, batch.kernelParam);
        results.resize(batch.resultCount);
        qel::appendBatchHits(&body, db.sequenceCount, results.data(), batch.resultCount);
      }
    }
  } catch (const std::bad_alloc&) {
    return refusal("out of memory");
  }
  return qel::extendedFrame(qel::kExtendedOk, body);
}
