// qelWeb: a search page and a JSON API in front of qelSrv.
#include <malloc.h>

#include <iostream>
#include <string>

#include "db_identity.h"
#include "labelled_search.h"
#include "names_catalog.h"
#include "page_files.h"
#include "qel_version.h"
#include "web_api.h"
#include "web_options.h"

namespace {

enum ExitStatus { kDone = 0, kUsage = 1, kBadInput = 2 };

}  // namespace

int main(int argc, char** argv) {
  // Blocks of uploads and answers are mapped and returned as they are freed,
  // so the memory held follows the requests in hand (not every thread's
  // largest so far), in few arenas.
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
  mallopt(M_ARENA_MAX, 4);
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
  if (!loadCatalogs(context.catalogs, options.namesFile, error)) {
    std::cerr << "qelWeb: " << error << "\n";
    return kBadInput;
  }
  context.target = DaemonTarget{options.daemonHost, options.daemonPort, options.timeoutSeconds};
  context.check.namesPath = options.namesFile;
  context.check.dbPath = databaseBeside(options.namesFile, options.dbFile);
  // At start, what the daemon serves (or, when it does not tell, the file beside the names).
  LabelledSearchContext labelling{context.catalogs, context.check, context.gate, context.target,
                                  context.daemonTooOldUntilNs};
  const DatabaseState state = databaseState(labelling);
  const NamesCatalog& names = *state.catalog;
  if (state.state == DaemonState::Serves && names.hasIdentity && !state.matches)
    std::cerr << "qelWeb: " << options.namesFile << " belongs to another database (it records "
              << describeIdentity(names.identity) << "; the daemon serves " << describeIdentity(state.served)
              << "); searches are refused until it matches\n";
  else if (state.state != DaemonState::Serves && state.fileCheck.verdict == NamesCheck::Mismatch)
    std::cerr << "qelWeb: " << state.fileCheck.message << "; searches are refused until it matches\n";
  else if (state.state != DaemonState::Serves && state.fileCheck.verdict != NamesCheck::Match)
    std::cerr << "qelWeb: warning: " << state.fileCheck.message << "\n";
  else if (!names.hasIdentity)
    std::cerr << "qelWeb: warning: " << options.namesFile
              << " records no database identity (written by an older qelMkDB): its names are not checked\n";

  context.gate.active = options.daemonConnections;
  context.entriesRoot = options.entriesRoot;
  const PageFiles page = findPageFiles(QEL_WEB_PAGE_DIR);
  context.staticDir = options.staticDir.empty() ? page.staticDir : options.staticDir;
  context.libDir = options.libDir.empty() ? page.libDir : options.libDir;
  return serveWeb(context);
}
