/*
 * Runs a search with names matched, as far as can be told, to the database that answers it, and
 * reports for a health check whether such names are held. A search first goes out with the
 * identity its names record; a mismatch leads to other names and another try, while a daemon that
 * is too old leads to a check against the database file and a search without an identity. The
 * too-old finding lives in the caller's context, so later searches skip the checked exchange for a
 * while.
 */
#include "labelled_search.h"

#include <chrono>

#include "request_budget.h"

namespace {

using Clock = std::chrono::steady_clock;

// How long a daemon found too old for checked searches is not asked again.
constexpr auto kTooOldRecheck = std::chrono::seconds(60);

// Tries with the names of the database the daemon said it serves.
constexpr int kRetries = 3;

// Steady time as a plain integer, so that it fits the atomic in the context and wall-clock changes
// do not move it.
int64_t nowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

std::string daemonName(const DaemonTarget& target) { return "the daemon at " + target.host + " port " + target.port; }

// The HTTP status and message of a failed exchange.
void failed(const DaemonReply& reply, const DaemonTarget& target, LabelledSearch& out) {
  const std::string name = "search daemon at " + target.host + " port " + target.port;
  switch (reply.outcome) {
    // These leave the status at 200. In the checked path labelledSearchWith deals with Mismatch
    // and TooOld itself before it gets here.
    case SearchOutcome::Done:
    case SearchOutcome::TooOld:
    case SearchOutcome::Mismatch: return;
    case SearchOutcome::Unreachable: out.status = 503; out.error = "search daemon unreachable: " + reply.error; return;
    case SearchOutcome::Busy: out.status = 503; out.error = reply.error; return;
    case SearchOutcome::NoAnswer: out.status = 504; out.error = name + ": " + reply.error; return;
    case SearchOutcome::BadAnswer: out.status = 502; out.error = name + ": " + reply.error; return;
    case SearchOutcome::Refused: out.status = 502; out.error = name + " refused the search: " + reply.error; return;
  }
}

}  // namespace

// records is called again for each catalog tried, since the count to ask for may depend on the
// names in use.
LabelledSearch labelledSearchWith(LabelledSearchContext& context, int kernelParam, const std::vector<_point>& points,
                                  uint32_t (*records)(const NamesCatalog&, const void*), const void* data) {
  LabelledSearch out;
  std::string note;
  Catalogs catalogs = currentCatalogs(context.catalogs, false, &note);
  if (!note.empty()) out.notices.push_back(note);
  out.catalog = catalogs.current;
  // Taken once and passed to each exchange, so retries and the fallback share one time limit
  // instead of each starting a new one.
  const Clock::time_point deadline = requestDeadline();
  const bool tooOld = nowNs() < context.tooOldUntilNs.load();
  const auto checkedSearch = [&](const NamesCatalog& names) {
    return context.prefiltered ? prefilteredSearchDaemon(context.gate, context.target, &names.identity,
                                                         records(names, data), kernelParam, points, deadline)
                               : checkedSearchDaemon(context.gate, context.target, names.identity,
                                                     records(names, data), kernelParam, points, deadline);
  };
  if (out.catalog->hasIdentity && !tooOld) {
    out.reply = checkedSearch(*out.catalog);
    // The daemon may still serve the database of the names read before, or
    // the names file may have changed without its time showing it; and a
    // reload may swap the daemon's database between two tries.
    for (int retry = 0; retry < kRetries && out.reply.outcome == SearchOutcome::Mismatch; ++retry) {
      // Example: the current names record B and the daemon serves A. The first try returns
      // Mismatch with served = A; if names for A are held, the second try goes out with them.
      std::shared_ptr<const NamesCatalog> other = catalogOf(catalogs, out.reply.served);
      // The new set replaces catalogs as well, because catalogs.current is compared with the
      // chosen names further down.
      if (!other) other = catalogOf(catalogs = currentCatalogs(context.catalogs, true), out.reply.served);
      if (!other) break;
      out.catalog = other;
      out.reply = checkedSearch(*other);
    }
    // Still a mismatch: no held names fit, or the retries ran out after four searches in all.
    if (out.reply.outcome == SearchOutcome::Mismatch) {
      out.status = 409;
      out.error = context.catalogs.namesPath + " belongs to another database (it records " +
                  describeIdentity(out.catalog->identity) + "; " + daemonName(context.target) + " serves " +
                  describeIdentity(out.reply.served) + "): hits are not labelled";
      return out;
    }
    // A retry can also end in TooOld, which falls through to the file check below.
    if (out.reply.outcome != SearchOutcome::TooOld) {
      failed(out.reply, context.target, out);
      out.checkedByDaemon = out.status == 200;
      if (!out.checkedByDaemon) return out;
      // The daemon has already confirmed the names, so this result only adds a notice and cannot
      // fail the search.
      out.fileCheck = currentCheck(context.check, *out.catalog);
      if (out.catalog != catalogs.current)
        out.notices.push_back(context.catalogs.namesPath + " has changed since; " + daemonName(context.target) +
                              " still serves the database of the names read before, which label these hits "
                              "(send it SIGHUP to load the new one)");
      else if (out.fileCheck.verdict == NamesCheck::Mismatch)
        out.notices.push_back("the database file " + out.fileCheck.dbPath + " has changed since; " +
                              daemonName(context.target) +
                              " still serves the one these names belong to (send it SIGHUP to load the new one)");
      return out;
    }
    // A TooOld answer at second 1000 sends searches straight to the fallback until second 1060;
    // after that the daemon is asked again.
    context.tooOldUntilNs.store(nowNs() + std::chrono::duration_cast<std::chrono::nanoseconds>(kTooOldRecheck).count());
  }
  // The daemon does not tell what it serves: the check of before.
  out.catalog = catalogs.current;
  // The catalog is back to the current one because a retry may have left other names in place.
  out.fileCheck = currentCheck(context.check, *out.catalog);
  // Only Mismatch stops the search, and that includes a database file that cannot be read. Names
  // without an identity, or without a database file, go on with the message as a notice.
  if (out.fileCheck.verdict == NamesCheck::Mismatch) {
    out.status = 409;
    out.error = out.fileCheck.message + ": hits are not labelled";
    return out;
  }
  if (out.catalog->hasIdentity)
    out.notices.push_back(daemonName(context.target) +
                          " does not tell which database it serves (too old for checked searches): the names are "
                          "checked against the database file beside them");
  if (!out.fileCheck.message.empty()) out.notices.push_back(out.fileCheck.message);
  out.reply = context.prefiltered ? prefilteredSearchDaemon(context.gate, context.target, nullptr,
                                                            records(*out.catalog, data), kernelParam, points, deadline)
                                  : searchDaemon(context.gate, context.target, records(*out.catalog, data), kernelParam,
                                                 points, deadline);
  failed(out.reply, context.target, out);
  return out;
}

DatabaseState databaseState(LabelledSearchContext& context) {
  DatabaseState state;
  const Catalogs catalogs = currentCatalogs(context.catalogs);
  state.catalog = catalogs.current;
  state.state = askDaemonIdentity(context.target, state.served, state.daemonError);
  // Names without an identity cannot be compared, so any daemon that can be reached counts as a
  // match.
  if (!state.catalog->hasIdentity) {
    state.fileCheck = currentCheck(context.check, *state.catalog);
    state.matches = state.state != DaemonState::Unreachable;
    return state;
  }
  if (state.state == DaemonState::Serves) {
    // When no held names fit, matches stays false and the current catalog is reported.
    if (std::shared_ptr<const NamesCatalog> held = catalogOf(catalogs, state.served)) {
      state.catalog = held;
      state.matches = true;
    }
    return state;
  }
  state.fileCheck = currentCheck(context.check, *state.catalog);
  // The file check stands in only for a daemon that is too old; an unreachable one never matches,
  // whatever the file shows.
  state.matches = state.state == DaemonState::TooOld && state.fileCheck.verdict != NamesCheck::Mismatch;
  return state;
}
