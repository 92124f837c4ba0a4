// qelQuery's check of its names file against the database the daemon serves
// (client/served_names.h), its messages on err.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "chain.h"
#include "query_options.h"
#include "search_wire.h"
#include "served_names.h"

// With --names: the verdict of checkServedNames for options' daemon, names
// and --db; warnings and the reason go to err, prefixed "qelQuery: ".
NamesVerdict checkServedNames(const QueryOptions& options, std::ostream& err);

// searchWithNames for resultCount hits with options' daemon, names and
// kernelParam.
bool searchWithNames(const QueryOptions& options, const NamesVerdict& verdict, const std::vector<_point>& chain,
                     uint32_t resultCount, std::vector<qel::_query_result>* hits, std::string* error,
                     bool* mismatch);
