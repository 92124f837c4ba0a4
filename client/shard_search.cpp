/*
 * Runs one query against every shard of a database and prints a single ranking. runShardSearch
 * first reads and checks all names files, then starts one thread per shard; each goes through
 * askShard, which picks the prefiltered, checked or classic exchange and returns that shard's
 * ShardAnswer. After the join, globalHits turns shard indices into whole-database ones and
 * mergeShardHits ranks them together. A shard that fails costs only its own hits, while a names
 * mismatch ends the whole run before any hit is printed.
 */
#include "shard_search.h"

#include <unistd.h>

#include <optional>
#include <ostream>
#include <thread>

#include "batch_exchange.h"
#include "daemon_connection.h"
#include "extended_exchange.h"
#include "db_identity.h"
#include "merge_hits.h"
#include "parse_number.h"
#include "search_request.h"
#include "shard_names.h"

namespace {

// The classic exchange on a connection of its own. answered stays false on every early return, and
// error then holds the reason.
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
  // receiveUpTo can succeed with fewer bytes than asked for. Decoding them would pass a partial
  // list off as the full answer: for 10 results, 80 bytes are required.
  if (response.size() < responseSize) {
    answer.error = "short response: " + std::to_string(response.size()) + " of " + std::to_string(responseSize) +
                   " bytes";
    return answer;
  }
  answer.hits = decodeSearchResponse(response);
  answer.answered = true;
  return answer;
}

// One shard's search. When its names file records the database's identity,
// a checked search (the daemon answers only from that database); otherwise,
// or when the daemon is too old for checked searches, the classic request.
// The same through the shard's prefilter index (a search batch of one
// query); with expected, the served identity is asked first (a batch
// carries none).
ShardAnswer askShardPrefiltered(const ShardTarget& shard, const DbIdentity* expected, const ShardSearch& search,
                                const std::vector<_point>& chain) {
  ShardAnswer answer;
  if (expected != nullptr) {
    DbIdentity served;
    const IdentityOutcome told = askServedIdentity(shard.host, shard.port, search.timeoutSeconds, served, answer.error);
    if (told == IdentityOutcome::Failed) return answer;
    // A daemon too old to tell its identity passes both tests and is searched without this check;
    // only a failed request or a differing identity stops here.
    if (told == IdentityOutcome::Served && served != *expected) {
      answer.mismatch = true;
      answer.error = shard.namesPath + " belongs to another database (it records " + describeIdentity(*expected) +
                     "; the daemon serves " + describeIdentity(served) + "); hits are not labelled";
      return answer;
    }
  }
  const int fd = connectToDaemon(shard.host, shard.port, search.timeoutSeconds, answer.error);
  if (fd < 0) return answer;
  BatchRequest request;
  request.resultCount = search.resultCount;
  request.kernelParam = search.kernelParam;
  request.prefilter = true;
  // The batch holds a pointer to the caller's chain, which must outlive the exchange.
  request.chains = {&chain};
  std::vector<qel::BatchHits> parts;
  answer.answered = exchangeSearchBatch(fd, request, search.timeoutSeconds, &parts, &answer.error);
  close(fd);
  // One chain was sent, so the first part holds all the hits of this search.
  if (answer.answered) answer.hits = std::move(parts.front().hits);
  return answer;
}

// Chooses the exchange: prefilter goes before the rest, a recorded identity gives a checked
// search, and a null expected the classic one. classic is encoded once by the caller and shared by
// all shards, whereas the checked payload is built here because it carries this shard's own
// identity.
ShardAnswer askShard(const ShardTarget& shard, const DbIdentity* expected, const ShardSearch& search,
                     const std::vector<_point>& chain, const std::string& classic) {
  if (search.prefilter) return askShardPrefiltered(shard, expected, search, chain);
  if (expected != nullptr) {
    ShardAnswer answer;
    const int fd = connectToDaemon(shard.host, shard.port, search.timeoutSeconds, answer.error);
    if (fd < 0) return answer;
    const ExtendedReply reply =
        exchangeExtended(fd, qel::kCheckedSearchKind,
                         checkedSearchPayload(*expected, search.resultCount, search.kernelParam, chain),
                         search.timeoutSeconds);
    close(fd);
    const CheckedReply checked = checkedReplyOf(reply, search.resultCount);
    switch (checked.outcome) {
      case CheckedOutcome::Done:
        answer.hits = checked.records;
        answer.answered = true;
        return answer;
      case CheckedOutcome::Mismatch:
        answer.mismatch = true;
        answer.error = shard.namesPath + " belongs to another database (it records " + describeIdentity(*expected) +
                       "; the daemon serves " + describeIdentity(checked.served) + "); hits are not labelled";
        return answer;
      // Falls through to the classic request below, which opens a new connection.
      case CheckedOutcome::TooOld:
        break;
      case CheckedOutcome::Refused:
        answer.error = "the daemon refused the search: " + checked.error;
        return answer;
      case CheckedOutcome::Failed:
        answer.error = checked.error;
        return answer;
    }
  }
  return askOne(shard, classic, searchResponseSize(search.resultCount), search.timeoutSeconds);
}

// The shard's hits with their global indices; false with a reason when a hit
// lies beyond its names file.
bool globalHits(const ShardAnswer& answer, const ShardNames& names, size_t shard, std::vector<ShardHit>& hits,
                std::string& error) {
  for (const qel::_query_result& hit : answer.hits) {
    // An empty slot has no entry; it must be skipped before the range test, which would take its
    // marker for a bad index.
    if (hit.index == qel::kNoSequence) continue;
    if (hit.index >= names.names.size()) {
      error = "hit index " + std::to_string(hit.index) + " beyond " + names.path + " (" +
              std::to_string(names.names.size()) + " entries): not its names file?";
      return false;
    }
    // Keeps the local index beside the global one: the merge ranks by global, and the printed name
    // is looked up by shard and local.
    hits.push_back(ShardHit{names.global[hit.index], hit.score, shard, hit.index});
  }
  return true;
}

std::string shardLabel(const std::vector<ShardTarget>& shards, size_t s) {
  return "shard " + std::to_string(s + 1) + " of " + std::to_string(shards.size()) + " (" + shards[s].text + ")";
}

}  // namespace

bool parseShardTarget(const std::string& text, ShardTarget& target, std::string& error) {
  // Set in advance as the reason for the plain format failures below; the port test replaces it
  // and success clears it.
  error = "--shard needs HOST:PORT,NAMES (got \"" + text + "\")";
  // The first comma splits, so the names path may itself contain commas.
  const size_t comma = text.find(',');
  if (comma == std::string::npos || comma + 1 == text.size()) return false;
  const std::string address = text.substr(0, comma);
  // The last colon splits, so the colons inside an IPv6 address stay in the host: "[::1]:7000"
  // gives host "::1" and port "7000".
  const size_t colon = address.rfind(':');
  if (colon == std::string::npos || colon == 0) return false;
  std::string host = address.substr(0, colon);
  if (host.front() == '[') {
    // At least one character must stand between the brackets, so "[]" is refused.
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

int runShardSearch(const ShardSearch& search, const std::vector<_point>& chain, std::ostream& out,
                   std::ostream& err) {
  const std::vector<ShardTarget>& shards = search.shards;
  std::vector<ShardNames> names(shards.size());
  std::vector<std::optional<DbIdentity>> recorded(shards.size());  // what each names file records
  std::string error;
  for (size_t s = 0; s < shards.size(); ++s) {
    if (!readShardNames(shards[s].namesPath, names[s], error)) {
      err << "qelQuery: " << error << "\n";
      return 2;
    }
    NamesCheckResult check;
    const std::string db = databaseBeside(shards[s].namesPath, "");
    // Checks the names against the database file at hand before any daemon is contacted; a failure
    // or mismatch in one shard stops the run.
    if (!checkNamesIdentity(shards[s].namesPath, db, check, error)) {
      err << "qelQuery: " << error << "\n";
      return 2;
    }
    if (check.verdict == NamesCheck::Mismatch) {
      err << "qelQuery: " << check.message << "\n";
      return 2;
    }
    if (check.verdict == NamesCheck::NoIdentity)
      err << "qelQuery: warning: " << check.message << "\n";
    else
      recorded[s] = check.recorded;
  }
  // Must come before the merge, which does not remove duplicates: an entry held by two shards
  // would be ranked twice.
  if (!checkShardsDisjoint(names, error)) {
    err << "qelQuery: " << error << "\n";
    return 2;
  }

  // Every shard at once, each with its own time limit per wait.
  const std::string classic = encodeSearchRequest(search.resultCount, search.kernelParam, chain);
  std::vector<ShardAnswer> answers(shards.size());
  {
    std::vector<std::thread> threads;
    threads.reserve(shards.size());
    for (size_t s = 0; s < shards.size(); ++s)
      threads.emplace_back([&, s] {
        // Each thread writes only its own element of answers, which is not resized while they run,
        // so no lock is needed. s is captured by value because the loop goes on changing it.
        answers[s] = askShard(shards[s], recorded[s] ? &*recorded[s] : nullptr, search, chain, classic);
      });
    // Every answer must be complete before it is read below, and a joinable thread must not be
    // destroyed.
    for (auto& thread : threads) thread.join();
  }
  // Hits labelled with another database's names are no answer at all.
  bool mismatch = false;
  // A pass of its own, so that every mismatching shard is reported before the run ends.
  for (size_t s = 0; s < shards.size(); ++s)
    if (answers[s].mismatch) {
      err << "qelQuery: " << shardLabel(shards, s) << ": " << answers[s].error << "\n";
      mismatch = true;
    }
  if (mismatch) return 2;
  std::vector<std::vector<ShardHit>> perShard(shards.size());
  std::vector<size_t> answered, silent;
  for (size_t s = 0; s < shards.size(); ++s) {
    error = answers[s].error;
    if (answers[s].answered && globalHits(answers[s], names[s], s, perShard[s], error)) {
      answered.push_back(s);
      continue;
    }
    // globalHits may have added hits before it met the bad index; they are dropped so that a shard
    // counts either whole or not at all.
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

  // Shards are numbered from 1 in messages, as in shardLabel.
  auto list = [&](const std::vector<size_t>& which) {
    for (size_t k = 0; k < which.size(); ++k) err << (k ? ", " : "") << which[k] + 1;
  };
  err << "qelQuery: " << answered.size() << " of " << shards.size() << " shards answered";
  // With three shards and the second silent, the line reads "2 of 3 shards answered (1, 3); no
  // answer from 2" and the status is kShardsPartial.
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
