/*
 * Adapts the client's names check and search to qelQuery's options. Both functions turn the
 * options into a daemon address and call the overload of the same name that takes one; the verdict
 * of the first is passed to the second.
 */
#include "names_check.h"

#include <ostream>

namespace {

DaemonAddress daemonOf(const QueryOptions& options) {
  return DaemonAddress{options.host, options.port, options.timeoutSeconds};
}

}  // namespace

NamesVerdict checkServedNames(const QueryOptions& options, std::ostream& err) {
  std::string error;
  std::vector<std::string> warnings;
  const NamesVerdict verdict =
      checkServedNames(daemonOf(options), options.namesFile, options.dbFile, &error, &warnings);
  // Warnings are printed even when the names are usable.
  for (const std::string& warning : warnings) err << "qelQuery: warning: " << warning << "\n";
  if (!verdict.usable) err << "qelQuery: " << error << "\n";
  return verdict;
}

bool searchWithNames(const QueryOptions& options, const NamesVerdict& verdict, const std::vector<_point>& chain,
                     uint32_t resultCount, std::vector<qel::_query_result>* hits, std::string* error,
                     bool* mismatch) {
  return searchWithNames(daemonOf(options), options.namesFile, verdict, resultCount, options.kernelParam, chain, hits,
                         error, mismatch);
}
