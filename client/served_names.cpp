/*
 * Decides whether a names file may label a daemon's hits, then searches under that decision.
 * checkServedNames comes first: it compares the identity the names file records with the one the
 * daemon reports, and falls back to the database file when either cannot be had. Its verdict is
 * handed to searchWithNames, which sends the expected identity along when checked is set. A daemon
 * that changes databases between the check and a search is noticed that way.
 */
#include "served_names.h"

#include <unistd.h>

#include "daemon_connection.h"
#include "extended_exchange.h"

namespace {

std::string daemonName(const DaemonAddress& daemon) { return "the daemon at " + daemon.host + " port " + daemon.port; }

// The check of before: the names against the database file at hand.
NamesVerdict checkAgainstFile(const std::string& namesPath, const std::string& dbPath, std::string* error,
                              std::vector<std::string>* warnings) {
  // Starts as not usable, so each early return below refuses the names.
  NamesVerdict verdict;
  NamesCheckResult check;
  if (!checkNamesIdentity(namesPath, databaseBeside(namesPath, dbPath), check, *error)) return verdict;
  if (check.verdict == NamesCheck::Mismatch) {
    *error = check.message + "; hits are not labelled";
    return verdict;
  }
  // Nothing recorded to compare, so the names are accepted with a warning; checked stays false and
  // searches take the classic request.
  if (check.verdict == NamesCheck::NoIdentity) warnings->push_back(check.message);
  verdict.usable = true;
  return verdict;
}

}  // namespace

NamesVerdict checkServedNames(const DaemonAddress& daemon, const std::string& namesPath, const std::string& dbPath,
                              std::string* error, std::vector<std::string>* warnings) {
  bool present = false;
  DbIdentity recorded;
  if (!recordedIdentity(namesPath, present, recorded, *error)) return NamesVerdict();
  // Without a recorded identity there is nothing to hold against the daemon's, so the daemon is
  // not asked.
  if (!present) return checkAgainstFile(namesPath, dbPath, error, warnings);
  DbIdentity served;
  std::string reason;
  const IdentityOutcome asked = askServedIdentity(daemon.host, daemon.port, daemon.timeoutSeconds, served, reason);
  if (asked == IdentityOutcome::TooOld) {
    warnings->push_back(daemonName(daemon) +
                        " does not tell which database it serves (too old for the identity request); " + namesPath +
                        " is checked against the database file beside it instead");
    return checkAgainstFile(namesPath, dbPath, error, warnings);
  }
  if (asked == IdentityOutcome::Failed) {
    // The search will say why the daemon cannot be reached; a names file
    // that is wrong for the file at hand is told first.
    NamesVerdict verdict = checkAgainstFile(namesPath, dbPath, error, warnings);
    // So far only the file at hand has confirmed the names. Setting checked makes a later search
    // compare them with the daemon itself once it can be reached; unusable names leave it false.
    verdict.checked = verdict.usable;
    verdict.expected = recorded;
    return verdict;
  }
  NamesVerdict verdict;
  if (served != recorded) {
    *error = namesPath + " belongs to another database (it records " + describeIdentity(recorded) + "; " +
             daemonName(daemon) + " serves " + describeIdentity(served) + "); hits are not labelled";
    return verdict;
  }
  verdict.usable = verdict.checked = true;
  verdict.expected = recorded;
  return verdict;
}

bool searchWithNames(const DaemonAddress& daemon, const std::string& namesPath, const NamesVerdict& verdict,
                     uint32_t resultCount, int kernelParam, const std::vector<_point>& chain,
                     std::vector<qel::_query_result>* hits, std::string* error, bool* mismatch) {
  *mismatch = false;
  if (!verdict.checked) return exchangeSearch(daemon, resultCount, kernelParam, chain, hits, error);
  std::string reason;
  const int fd = connectToDaemon(daemon.host, daemon.port, daemon.timeoutSeconds, reason);
  if (fd < 0) {
    *error = reason + " (is qelSrv running?)";
    return false;
  }
  const std::string payload = checkedSearchPayload(verdict.expected, resultCount, kernelParam, chain);
  const ExtendedReply reply = exchangeExtended(fd, qel::kCheckedSearchKind, payload, daemon.timeoutSeconds);
  // The connection has served its one request; the classic retry under TooOld goes by address, not
  // by this descriptor.
  close(fd);
  const CheckedReply checked = checkedReplyOf(reply, resultCount);
  switch (checked.outcome) {
    case CheckedOutcome::Done:
      *hits = checked.records;
      return true;
    case CheckedOutcome::Mismatch:
      *mismatch = true;
      *error = namesPath + " belongs to another database (it records " + describeIdentity(verdict.expected) + "; " +
               daemonName(daemon) + " now serves " + describeIdentity(checked.served) + "); hits are not labelled";
      return false;
    case CheckedOutcome::TooOld:
      // Not told before (the daemon was unreachable then): the check of before held.
      return exchangeSearch(daemon, resultCount, kernelParam, chain, hits, error);
    case CheckedOutcome::Refused:
      *error = daemonName(daemon) + " refused the search: " + checked.error;
      return false;
    // Leaves the switch for the shared ending, which puts host and port before the reason.
    case CheckedOutcome::Failed: break;
  }
  *error = daemon.host + " port " + daemon.port + ": " + checked.error;
  return false;
}
