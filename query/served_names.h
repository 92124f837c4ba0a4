// Whether the names file given to qelQuery belongs to the database the daemon
// serves, and the searches that keep checking it.
#pragma once

#include <string>
#include <vector>

#include "chain.h"
#include "db_identity.h"
#include "query_options.h"
#include "search_wire.h"

struct NamesVerdict {
  bool usable = false;   // false: the names label nothing (the message is printed)
  bool checked = false;  // searches carry expected, so each answer is checked again
  DbIdentity expected;
};

// With --names: asks the daemon which database it serves and compares it with
// the identity the names file records. A daemon that does not tell (too old)
// or cannot be reached leaves the check of before, against the database file
// beside the names (or --db), with a warning for the first. Messages go to
// err, prefixed "qelQuery: ".
NamesVerdict checkServedNames(const QueryOptions& options, std::ostream& err);

// One search of chain for resultCount hits: a checked one (kind 2) when
// verdict.checked, else the classic request. False with the line qelQuery
// prints (without its prefix); *mismatch set when the daemon now serves
// another database.
bool searchWithNames(const QueryOptions& options, const NamesVerdict& verdict, const std::vector<_point>& chain,
                     uint32_t resultCount, std::vector<qel::_query_result>* hits, std::string* error,
                     bool* mismatch);
