// qelMkDB: builds the qelAvA and qelSrv databases from structure files.
#include <algorithm>
#include <cstdio>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "atomic_file.h"
#include "db_file_letters.h"
#include "db_writer.h"
#include "entry_path.h"
#include "entry_builder.h"
#include "input_paths.h"
#include "mkdb_options.h"
#include "ordered_parallel.h"
#include "progress.h"
#include "qel_version.h"
#include "shard_balance.h"
#include "structure_file.h"

namespace {

// kSkipped means the databases were written but at least one input was left out with a reason;
// kNotWritten means the run ended before its output was complete.
enum ExitStatus { kDone = 0, kUsage = 1, kSkipped = 2, kNotWritten = 3 };

// Global indices of shard entries stay below the daemon's no-sequence index.
constexpr size_t kMaxGlobalIndex = 4294967295u;

// Each line of the reader's messages, prefixed with the input's path.
void printMessages(const std::string& path, const std::string& messages) {
  std::cerr << namedMessages(messages, path + ": ");
}

// A request of 0 takes the core count, which the standard library may report as 0, hence the floor
// of 1. There are no more threads than inputs: 8 requested for 3 inputs gives 3, and an empty
// input list still gives 1.
unsigned threadCount(unsigned requested, size_t inputs) {
  unsigned threads = requested ? requested : std::max(1u, std::thread::hardware_concurrency());
  if (inputs < threads) threads = static_cast<unsigned>(std::max<size_t>(inputs, 1));
  return threads;
}

// Opens the databases the options ask for and says which profiles they need.
// With --shards, the qelSrv shards come last in dbs.
bool openOutputs(const MkdbOptions& options, std::vector<DbWriter>& dbs, EntryRecipe& recipe) {
  struct Output {
    std::string path;
    DbLayout layout;
  };
  // The order matters to main: the profile database, then the one whole search database or the
  // shards in order of k. main finds shard k by its distance from the end of the whole databases.
  std::vector<Output> outputs = {Output{options.profileDbPath, DbLayout::Profile}};
  if (options.shards == 0) outputs.push_back(Output{options.searchDbPath, DbLayout::Search});
  for (unsigned k = 0; k < options.shards; ++k)
    outputs.push_back(Output{shardPathOf(options.searchDbPath, k), DbLayout::Search});
  // Room for every output up front, so emplace_back never moves a writer that is already open.
  dbs.reserve(outputs.size());
  for (const Output& out : outputs) {
    if (out.path.empty()) continue;
    // Search databases have width 2 whatever the method. The method is read only for a profile
    // database with a path, as the others have been passed over by now.
    const uint32_t dim = out.layout == DbLayout::Search ? 2 : options.method->dim;
    dbs.emplace_back();
    std::string error;
    if (options.index && out.layout == DbLayout::Search) dbs.back().index = std::make_unique<IndexBuilder>();
    if (!openDb(dbs.back(), out.layout, dim, out.path, error)) {
      std::cerr << "qelMkDB: " << out.path << ": " << error << "\n";
      // Closes the writers opened so far and the one that has just failed.
      for (auto& db : dbs) closeDb(db);
      return false;
    }
  }
  // A null method or a false searchProfile marks a profile that no output needs.
  recipe.profileMethod = options.profileDbPath.empty() ? nullptr : options.method;
  recipe.searchProfile = !options.searchDbPath.empty();
  recipe.allChains = options.allChains;
  return true;
}

// qelMkDB --index --srvdb FILE without inputs: the index of FILE (or of its
// shards) as it is.
int indexExisting(const MkdbOptions& options) {
  std::vector<std::string> paths;
  for (unsigned k = 0; k < std::max(1u, options.shards); ++k)
    paths.push_back(options.shards ? shardPathOf(options.searchDbPath, k) : options.searchDbPath);
  // Indexes are first written as pending files and installed only after every database has been
  // read. If the third shard cannot be read, the pending indexes of the first two are discarded
  // and none is installed.
  std::vector<PendingFile> pending;
  std::string error;
  const auto fail = [&](const std::string& path) {
    std::cerr << "qelMkDB: " << path << ": " << error << "; no index written\n";
    for (auto& file : pending) discardPending(file);
    return kNotWritten;
  };
  for (const std::string& path : paths) {
    // Each database gets a fresh builder, and the size and checksum taken while reading it go into
    // its index.
    IndexBuilder builder;
    uint64_t size = 0;
    uint32_t crc = 0;
    if (!addDbFileEntries(path, &builder, &size, &crc, &error)) return fail(path);
    if (!writePendingIndex(builder, size, crc, indexPathOf(path), pending, error)) return fail(indexPathOf(path));
  }
  for (auto& file : pending)
    if (!installPending(file, error)) return fail(file.path);
  std::cerr << "qelMkDB: wrote";
  for (const std::string& path : paths) std::cerr << " " << indexPathOf(path);
  std::cerr << "\n";
  return kDone;
}

}  // namespace

int main(int argc, char** argv) {
  MkdbOptions options;
  std::string error;
  if (!parseMkdbOptions(argc, argv, options, error)) {
    std::cerr << "qelMkDB: " << error << "\n" << kMkdbUsage;
    return kUsage;
  }
  if (options.help) {
    std::cout << kMkdbUsage;
    return kDone;
  }
  if (options.version) {
    std::cout << "qelMkDB " QEL_VERSION "\n";
    return kDone;
  }

  if (options.inputs.empty() && options.listFiles.empty()) {
    removeTemporariesOnSignal();
    return indexExisting(options);
  }

  // All inputs are expanded before an output is opened, so a bad path or list ends the run with
  // nothing to close or remove.
  std::vector<InputFile> paths;
  for (const auto& input : options.inputs) {
    if (!addInput(input, options.recursive, paths, error)) {
      std::cerr << "qelMkDB: " << error << "; no database written\n";
      return kNotWritten;
    }
  }
  for (const auto& list : options.listFiles) {
    if (!addListedInputs(list, options.recursive, paths, error)) {
      std::cerr << "qelMkDB: " << error << "; no database written\n";
      return kNotWritten;
    }
  }

  // Set up before the first output is opened, so that it already holds when the build starts.
  removeTemporariesOnSignal();
  std::vector<DbWriter> dbs;
  EntryRecipe recipe;
  if (!openOutputs(options, dbs, recipe)) return kNotWritten;
  auto closeAll = [&] {
    for (auto& db : dbs) closeDb(db);
  };

  // Writers below this position are whole databases and the shards follow. With a profile database
  // and 4 shards, dbs has 5 writers, wholeDbs is 1 and shard k is dbs[1 + k].
  const size_t wholeDbs = dbs.size() - options.shards;
  ShardBalance balance = startShardBalance(options.shards);

  const unsigned threads = threadCount(options.threads, paths.size());
  Progress progress = startProgress(paths.size(), !options.quiet);
  size_t written = 0, skipped = 0, notStructures = 0;
  std::string firstNotStructure;
  // Reads only the path and the recipe and changes nothing shared, so several calls can run at
  // once.
  auto produce = [&](size_t i) { return buildEntries(paths[i], recipe); };
  // Changes the writers, counters and progress without a lock, so it relies on being called for
  // one input at a time and in index order; that order also fixes the entry order in the
  // databases. Returning false ends the build, after which main writes no database.
  auto consume = [&](size_t i, BuiltInput& input) {
    const std::string& name = paths[i].name;
    // The in-place progress line has to go first, or the messages would be printed onto its end.
    if (!input.messages.empty() || !input.ok) clearProgressLine(progress);
    printMessages(name, input.messages);
    // Applies only to files found by walking a directory. A file named by the user that is not a
    // structure goes to the next branch: it is reported, counted as skipped and changes the exit
    // status.
    if (!input.ok && input.notStructure && paths[i].fromDirectory) {
      // Other files of a directory (notes, listings) are counted, not reported one by one.
      if (notStructures++ == 0) firstNotStructure = name;
    } else if (!input.ok) {
      std::cerr << "qelMkDB: skipped " << name << ": " << input.reason << "\n";
      ++skipped;
    } else {
      // One input can give several entries. Each is appended to every whole database before the
      // next one, so an entry has the same position in all of them.
      for (const BuiltEntry& entry : input.entries) {
        for (size_t d = 0; d < wholeDbs; ++d) {
          DbWriter& db = dbs[d];
          const std::vector<float>& values = db.layout == DbLayout::Search ? entry.searchProfile : entry.profile;
          if (!appendDbEntry(db, entryNameFor(entry.name, db.namesPath), entry.chain, values.data(), entry.residues,
                             error)) {
            std::cerr << "qelMkDB: " << db.path << ": " << error << "\n";
            return false;
          }
        }
        if (options.shards) {
          // written serves as the global index, so the last one handed out is 4294967294; the next
          // entry stops the build.
          if (written >= kMaxGlobalIndex) {
            std::cerr << "qelMkDB: more entries than 32-bit global indices can number\n";
            return false;
          }
          // The shard is chosen by the entry's residue count. The index stored with it is the
          // entry's position in the whole build, not in the shard.
          DbWriter& shard = dbs[wholeDbs + assignShard(balance, entry.residues)];
          if (!appendShardEntry(shard, entryNameFor(entry.name, shard.namesPath), entry.chain, entry.searchProfile.data(), entry.residues, written,
                                error)) {
            std::cerr << "qelMkDB: " << shard.path << ": " << error << "\n";
            return false;
          }
        }
        // Counts entries, not inputs, and only after every append succeeded, so all databases saw
        // the same number for this entry.
        ++written;
      }
    }
    // Skipped inputs reach this too, so the count ends at the number of paths.
    showProgress(progress, i + 1);
    return true;
  };
  const bool built = runOrdered<BuiltInput>(paths.size(), threads, 4 * static_cast<size_t>(threads), produce, consume);
  clearProgressLine(progress);
  if (built) finishProgress(progress, paths.size());
  if (notStructures) {
    const bool one = notStructures == 1;
    std::cerr << "qelMkDB: left out " << notStructures << (one ? " file" : " files")
              << " of the input directories that " << (one ? "is not a structure file (" : "are not structure files (")
              << firstNotStructure << (one ? ")\n" : ", ...)\n");
  }
  if (!built) {
    std::cerr << "qelMkDB: no database written\n";
    closeAll();
    return kNotWritten;
  }
  if (written == 0) {
    std::cerr << "qelMkDB: no usable input (" << skipped << " skipped); no database written\n";
    closeAll();
    return kNotWritten;
  }
  // A shard without entries refuses the whole run: 3 entries for 4 shards must leave one empty.
  // This is checked before the commit, while nothing has been put in place.
  for (size_t k = 0; k < balance.entries.size(); ++k) {
    if (balance.entries[k] == 0) {
      std::cerr << "qelMkDB: " << written << (written == 1 ? " entry" : " entries") << " for " << options.shards
                << " shards: " << dbs[wholeDbs + k].path << " would be empty; no database written\n";
      closeAll();
      return kNotWritten;
    }
  }
  // All writers go to a single commitDbs call, so that the databases of one build are put in place
  // together.
  std::vector<DbWriter*> all;
  for (auto& db : dbs) all.push_back(&db);
  if (!commitDbs(all.data(), all.size(), error)) {
    std::cerr << "qelMkDB: " << error << "; no database written\n";
    closeAll();
    return kNotWritten;
  }
  // The report below still reads path, namesPath and layout from the closed writers.
  closeAll();
  std::cerr << "qelMkDB: wrote " << written << (written == 1 ? " entry to" : " entries to");
  for (const auto& db : dbs) {
    std::cerr << " " << db.path << " (names: " << db.namesPath;
    if (options.index && db.layout == DbLayout::Search) std::cerr << ", index: " << indexPathOf(db.path);
    std::cerr << ")";
  }
  // Files left out of directories do not count as inputs: 10 paths with 2 such files and 1 skipped
  // input report 1 of 8.
  const size_t inputs = paths.size() - notStructures;
  std::cerr << "; " << skipped << " of " << inputs << (inputs == 1 ? " input skipped\n" : " inputs skipped\n");
  return skipped ? kSkipped : kDone;
}
