// qelWeb: a search page and a JSON API in front of qelSrv.
#include <iostream>
#include <string>

#include "db_identity.h"
#include "names_catalog.h"
#include "page_files.h"
#include "qel_version.h"
#include "web_api.h"
#include "web_options.h"

namespace {

enum ExitStatus { kDone = 0, kUsage = 1, kBadInput = 2 };

std::string directoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

int main(int argc, char** argv) {
  WebContext context;
  WebOptions& options = context.options;
  std::string error;
  if (!parseWebOptions(argc, argv, options, error)) {
    std::cerr << "qelWeb: " << error << "\n" << kWebUsage;
    return kUsage;
  }
  if (options.help) {
    std::cout << kWebUsage;
    return kDone;
  }
  if (options.version) {
    std::cout << "qelWeb " << QEL_VERSION << "\n";
    return kDone;
  }
  if (!readNamesCatalog(options.namesFile, context.catalog, error)) {
    std::cerr << "qelWeb: " << error << "\n";
    return kBadInput;
  }
  context.check.namesPath = options.namesFile;
  context.check.hasIdentity = context.catalog.hasIdentity;
  context.check.recorded = context.catalog.identity;
  context.check.dbPath = databaseBeside(options.namesFile, options.dbFile);
  const NamesCheckResult check = currentCheck(context.check);
  if (check.verdict == NamesCheck::Mismatch)
    std::cerr << "qelWeb: " << check.message << "; searches are refused until it matches\n";
  else if (check.verdict != NamesCheck::Match)
    std::cerr << "qelWeb: warning: " << check.message << "\n";

  context.target = DaemonTarget{options.daemonHost, options.daemonPort, options.timeoutSeconds};
  context.gate.active = options.daemonConnections;
  context.entriesRoot = options.entriesRoot.empty() ? directoryOf(options.namesFile) : options.entriesRoot;
  const PageFiles page = findPageFiles(QEL_WEB_PAGE_DIR);
  context.staticDir = options.staticDir.empty() ? page.staticDir : options.staticDir;
  context.libDir = options.libDir.empty() ? page.libDir : options.libDir;
  return serveWeb(context);
}
