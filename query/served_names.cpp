/*
 * Decides whether a names file may label hits and then runs searches under that decision. The
 * identity recorded in the names file is compared with the one the daemon reports, or, when that
 * comparison is not possible, the local database file is checked instead. The verdict has to be
 * obtained before searchWithNames: a checked one sends the recorded identity along with the
 * search, so a daemon that changed its database in between is noticed, while an unchecked one
 * leads to the plain search.
 */
#include "served_names.h"

#include <unistd.h>

#include <ostream>

#include "daemon_connection.h"
#include "extended_exchange.h"
#include "search_exchange.h"

namespace {

std::string daemonName(const QueryOptions& options) { return "the daemon at " + options.host + " port " + options.port; }

// The check of before: the names against the database file at hand.
NamesVerdict checkAgainstFile(const QueryOptions& options, std::ostream& err) {
  // Starts out unusable, so the early returns below withhold the labels; checked stays false on
  // every path here.
  NamesVerdict verdict;
  NamesCheckResult check;
  std::string error;
  if (!checkNamesIdentity(options.namesFile, databaseBeside(options.namesFile, options.dbFile), check, error)) {
    err << "qelQuery: " << error << "\n";
    return verdict;
  }
  if (check.verdict == NamesCheck::Mismatch) {
    err << "qelQuery: " << check.message << "; hits are not labelled\n";
    return verdict;
  }
  // A missing identity contradicts nothing, so it costs a warning but the names stay usable.
  if (check.verdict == NamesCheck::NoIdentity) err << "qelQuery: warning: " << check.message << "\n";
  verdict.usable = true;
  return verdict;
}

}  // namespace

NamesVerdict checkServedNames(const QueryOptions& options, std::ostream& err) {
  bool present = false;
  DbIdentity recorded;
  std::string error;
  if (!recordedIdentity(options.namesFile, present, recorded, error)) {
    err << "qelQuery: " << error << "\n";
    return NamesVerdict();
  }
  // Without a recorded identity there is nothing to compare with the daemon's, so it is not asked.
  if (!present) return checkAgainstFile(options, err);
  DbIdentity served;
  const IdentityOutcome asked = askServedIdentity(options.host, options.port, options.timeoutSeconds, served, error);
  if (asked == IdentityOutcome::TooOld) {
    err << "qelQuery: warning: " << daemonName(options)
        << " does not tell which database it serves (too old for the identity request); " << options.namesFile
        << " is checked against the database file beside it instead\n";
    return checkAgainstFile(options, err);
  }
  if (asked == IdentityOutcome::Failed) {
    // The search will say why the daemon cannot be reached; a names file
    // that is wrong for the file at hand is told first.
    NamesVerdict verdict = checkAgainstFile(options, err);
    // The recorded identity travels with later searches if the local check passed, so a daemon
    // that is back by then is still compared with it.
    verdict.checked = verdict.usable;
    verdict.expected = recorded;
    return verdict;
  }
  NamesVerdict verdict;
  if (served != recorded) {
    err << "qelQuery: " << options.namesFile << " belongs to another database (it records "
        << describeIdentity(recorded) << "; " << daemonName(options) << " serves " << describeIdentity(served)
        << "); hits are not labelled\n";
    return verdict;
  }
  verdict.usable = verdict.checked = true;
  verdict.expected = recorded;
  return verdict;
}

bool searchWithNames(const QueryOptions& options, const NamesVerdict& verdict, const std::vector<_point>& chain,
                     uint32_t resultCount, std::vector<qel::_query_result>* hits, std::string* error,
                     bool* mismatch) {
  *mismatch = false;
  // Unusable names end up here too: the search still runs.
  if (!verdict.checked) return searchDaemon(options, chain, resultCount, hits, error);
  std::string reason;
  const int fd = connectToDaemon(options.host, options.port, options.timeoutSeconds, reason);
  if (fd < 0) {
    *error = reason + " (is qelSrv running?)";
    return false;
  }
  const ExtendedReply reply =
      exchangeExtended(fd, qel::kCheckedSearchKind,
                       checkedSearchPayload(verdict.expected, resultCount, options.kernelParam, chain),
                       options.timeoutSeconds);
  close(fd);
  const CheckedReply checked = checkedReplyOf(reply, resultCount);
  switch (checked.outcome) {
    case CheckedOutcome::Done:
      *hits = checked.records;
      return true;
    // The other failures return false as well; this flag alone tells a changed database from them.
    case CheckedOutcome::Mismatch:
      *mismatch = true;
      *error = options.namesFile + " belongs to another database (it records " +
               describeIdentity(verdict.expected) + "; " + daemonName(options) + " now serves " +
               describeIdentity(checked.served) + "); hits are not labelled";
      return false;
    // The first connection is already closed; searchDaemon opens its own for the classic request.
    case CheckedOutcome::TooOld:
      // Not told before (the daemon was unreachable then): the check of before held.
      return searchDaemon(options, chain, resultCount, hits, error);
    case CheckedOutcome::Refused:
      *error = daemonName(options) + " refused the search: " + checked.error;
      return false;
    case CheckedOutcome::Failed: break;
  }
  *error = options.host + " port " + options.port + ": " + checked.error;
  return false;
}
