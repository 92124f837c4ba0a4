// Whether a names file belongs to the database the daemon serves, and the
// searches that keep checking it (the extended requests of extended_wire.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "chain.h"
#include "daemon_exchange.h"
#include "db_identity.h"
#include "search_wire.h"

struct NamesVerdict {
  bool usable = false;   // false: the names label nothing (*error says why)
  bool checked = false;  // searches carry expected, so each answer is checked again
  DbIdentity expected;
};

// Asks the daemon which database it serves and compares it with the identity
// the names file records. A daemon that does not tell (too old) or cannot be
// reached leaves the check of before, against the database file beside the
// names (or dbPath, see databaseBeside), with a warning for the first. The
// lines for the user come without a program's prefix: warnings in order,
// then *error when the names are not usable.
NamesVerdict checkServedNames(const DaemonAddress& daemon, const std::string& namesPath, const std::string& dbPath,
                              std::string* error, std::vector<std::string>* warnings);

// One search of chain: a checked one (kind 2) when verdict.checked, else the
// classic request. False with the line qelQuery prints (without its prefix);
// *mismatch set when the daemon now serves another database.
bool searchWithNames(const DaemonAddress& daemon, const std::string& namesPath, const NamesVerdict& verdict,
                     uint32_t resultCount, int kernelParam, const std::vector<_point>& chain,
                     std::vector<qel::_query_result>* hits, std::string* error, bool* mismatch);
