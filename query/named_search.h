// qelQuery's named table: every query of the call searched in turn, one row
// per hit with names, chains, lengths, raw and normalised scores, and with
// --align the hit's alignment with the query (see docs/results.md).
#pragma once

#include "query_options.h"

// Runs the whole call and returns qelQuery's exit status.
int runNamedSearch(const QueryOptions& options);
