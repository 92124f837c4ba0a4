#include "shard_search.h"

#include <unistd.h>

#include <ostream>
#include <thread>

#include "batch_exchange.h"
#include "daemon_connection.h"
#include "db_identity.h"
#include "merge_hits.h"
#include "parse_number.h"
#include "search_request.h"
#include "shard_names.h"

namespace {

ShardAnswer askOne(const ShardTarget& shard, const std::string& request, size_t responseSize,
                   unsigned timeoutSeconds) {
  ShardAnswer answer;
  const int fd = connectToDaemon(shard.host, shard.port, timeoutSeconds, answer.error);
  if (fd < 0) return answer;
  std::string response;
  const bool exchanged = sendAll(fd, request, timeoutSeconds, answer.error) &&
                         receiveUpTo(fd, responseSize, timeoutSeconds, response, answer.error);
  close(fd);
  if (!exchanged) return answer;
  if (response.size() < responseSize) {
    answer.error = "short response: " + std::to_string(response.size()) + " of " + std::to_string(responseSize) +
                   " bytes";
    return answer;
  }
  answer.hits = decodeSearchResponse(response);
  answer.answered = true;
  return answer;
}

// The shard's hits with their global indices; false with a reason when a hit
// lies beyond its names file.
bool globalHits(const ShardAnswer& answer, const ShardNames& names, size_t shard, std::vector<ShardHit>& hits,
                std::string& error) {
  for (const qel::_query_result& hit : answer.hits) {
    if (hit.index == qel::kNoSequence) continue;
    if (hit.index >= names.names.size()) {
      error = "hit index " + std::to_string(hit.index) + " beyond " + names.path + " (" +
              std::to_string(names.names.size()) + " entries): not its names file?";
      return false;
    }
    hits.push_back(ShardHit{names.global[hit.index], hit.score, shard, hit.index});
  }
  return true;
}

std::string shardLabel(const std::vector<ShardTarget>& shards, size_t s) {
  return "shard " + std::to_string(s + 1) + " of " + std::to_string(shards.size()) + " (" + shards[s].text + ")";
}

}  // namespace

bool parseShardTarget(const std::string& text, ShardTarget& target, std::string& error) {
  error = "--shard needs HOST:PORT,NAMES (got \"" + text + "\")";
  const size_t comma = text.find(',');
  if (comma == std::string::npos || comma + 1 == text.size()) return false;
  const std::string address = text.substr(0, comma);
  const size_t colon = address.rfind(':');
  if (colon == std::string::npos || colon == 0) return false;
  std::string host = address.substr(0, colon);
  if (host.front() == '[') {
    if (host.size() < 3 || host.back() != ']') return false;
    host = host.substr(1, host.size() - 2);
  }
  const std::string port = address.substr(colon + 1);
  uint64_t number = 0;
  if (!parseUnsigned(port.c_str(), 1, 65535, number)) {
    error = "--shard " + text + ": the port must be from 1 to 65535";
    return false;
  }
  target.host = host;
  target.port = port;
  target.namesPath = text.substr(comma + 1);
  target.text = text;
  error.clear();
  return true;
}

std::vector<ShardAnswer> askShards(const std::vector<ShardTarget>& shards, const std::string& request,
                                   size_t responseSize, unsigned timeoutSeconds) {
  std::vector<ShardAnswer> answers(shards.size());
  std::vector<std::thread> threads;
  threads.reserve(shards.size());
  for (size_t s = 0; s < shards.size(); ++s)
    threads.emplace_back(
        [&, s] { answers[s] = askOne(shards[s], request, responseSize, timeoutSeconds); });
  for (auto& thread : threads) thread.join();
  return answers;
}

std::vector<ShardAnswer> askShardsPrefiltered(const std::vector<ShardTarget>& shards, const ShardSearch& search,
                                              const std::vector<_point>& chain) {
  BatchRequest request;
  request.resultCount = search.resultCount;
  request.kernelParam = search.kernelParam;
  request.prefilter = true;
  request.chains = {&chain};
  std::vector<ShardAnswer> answers(shards.size());
  std::vector<std::thread> threads;
  for (size_t s = 0; s < shards.size(); ++s)
    threads.emplace_back([&, s] {
      ShardAnswer& answer = answers[s];
      const int fd = connectToDaemon(shards[s].host, shards[s].port, search.timeoutSeconds, answer.error);
      if (fd < 0) return;
      std::vector<qel::BatchHits> parts;
      answer.answered = exchangeSearchBatch(fd, request, search.timeoutSeconds, &parts, &answer.error);
      close(fd);
      if (answer.answered) answer.hits = std::move(parts.front().hits);
    });
  for (auto& thread : threads) thread.join();
  return answers;
}

int runShardSearch(const ShardSearch& search, const std::vector<_point>& chain, std::ostream& out,
                   std::ostream& err) {
  const std::vector<ShardTarget>& shards = search.shards;
  std::vector<ShardNames> names(shards.size());
  std::string error;
  for (size_t s = 0; s < shards.size(); ++s) {
    if (!readShardNames(shards[s].namesPath, names[s], error)) {
      err << "qelQuery: " << error << "\n";
      return 2;
    }
    NamesCheckResult check;
    const std::string db = databaseBeside(shards[s].namesPath, "");
    if (!checkNamesIdentity(shards[s].namesPath, db, check, error)) {
      err << "qelQuery: " << error << "\n";
      return 2;
    }
    if (check.verdict == NamesCheck::Mismatch) {
      err << "qelQuery: " << check.message << "\n";
      return 2;
    }
    if (check.verdict == NamesCheck::NoIdentity) err << "qelQuery: warning: " << check.message << "\n";
  }
  if (!checkShardsDisjoint(names, error)) {
    err << "qelQuery: " << error << "\n";
    return 2;
  }

  const std::vector<ShardAnswer> answers =
      search.prefilter ? askShardsPrefiltered(shards, search, chain)
                       : askShards(shards, encodeSearchRequest(search.resultCount, search.kernelParam, chain),
                                   searchResponseSize(search.resultCount), search.timeoutSeconds);
  std::vector<std::vector<ShardHit>> perShard(shards.size());
  std::vector<size_t> answered, silent;
  for (size_t s = 0; s < shards.size(); ++s) {
    error = answers[s].error;
    if (answers[s].answered && globalHits(answers[s], names[s], s, perShard[s], error)) {
      answered.push_back(s);
      continue;
    }
    perShard[s].clear();
    silent.push_back(s);
    err << "qelQuery: " << shardLabel(shards, s) << ": " << error << "\n";
  }

  const std::vector<ShardHit> merged = mergeShardHits(perShard, search.resultCount);
  for (size_t rank = 0; rank < merged.size(); ++rank) {
    const ShardHit& hit = merged[rank];
    out << rank + 1 << '\t' << hit.global << '\t' << names[hit.shard].names[hit.local] << '\t' << hit.score << '\n';
  }
  out.flush();

  auto list = [&](const std::vector<size_t>& which) {
    for (size_t k = 0; k < which.size(); ++k) err << (k ? ", " : "") << which[k] + 1;
  };
  err << "qelQuery: " << answered.size() << " of " << shards.size() << " shards answered";
  if (!answered.empty() && !silent.empty()) {
    err << " (";
    list(answered);
    err << "); no answer from ";
    list(silent);
    err << ": the hits are those of the shards that answered";
  }
  err << "\n";
  if (answered.empty()) return 3;
  return silent.empty() ? 0 : kShardsPartial;
}
