/*
 * Builds a complete search generation from the files on disk: host arrays, optional index and
 * residue codes, then the copy on the device. The order matters, because the index is checked
 * against the database just read and the codes are computed from its arrays. The caller gets
 * either a finished generation or null with a reason, and a half-built one is released by its
 * destructor on the way out.
 */
#include "search_generation.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>
#include <algorithm>

#include "db_file.h"
#include "search_db_read.h"
#include "log_message.h"

namespace {

// The index of "qel-sw.db" as loaded, checked against the database read.
bool loadIndex(const SearchGeneration& generation, std::unique_ptr<WordIndex>* index, std::string* why) {
  // Filled privately and handed over at the end, so a rejected index never reaches the generation.
  auto loaded = std::make_unique<WordIndex>();
  if (!readIndex(kIndexFile, loaded.get(), why)) {
    log_message(kDaemonLog, "Error index file cannot be served...");
    return false;
  }
  const IndexHeader& h = loaded->header;
  // The counts are compared first because the loop indexes both arrays by entryCount; unequal
  // counts skip it, and the first differing length ends it.
  bool lengthsMatch = h.entryCount == generation.host.sequenceCount;
  const auto* records = static_cast<const qel::IndexRecord*>(generation.host.indices);
  for (uint32_t k = 0; lengthsMatch && k < h.entryCount; ++k) lengthsMatch = records[k].length == loaded->lengths[k];
  // Size and checksum tie the index to the very file that was read, which equal lengths alone
  // would not prove.
  if (h.dbSize != generation.identity.size || h.dbCrc32 != generation.identity.crc32 || !lengthsMatch) {
    log_message(kDaemonLog, "Error index file belongs to another database...");
    *why = std::string(kIndexFile) + " was built from another database than qel-sw.db (rebuild it with qelMkDB --index)";
    return false;
  }
  log_message(kDaemonLog, "Index file loaded");
  *index = std::move(loaded);
  return true;
}

}  // namespace

std::shared_ptr<SearchGeneration> loadSearchGeneration(const qel::DeviceContext& device, bool withIndex,
                                                       std::string* why) {
  auto generation = std::make_shared<SearchGeneration>();
  if (!qel::readSearchDb("qel-sw.db", &generation->host, why, &generation->identity)) {
    *why = "qelSrv: " + *why;
    return nullptr;
  }
  // Needs the host arrays and the identity filled in by the read above.
  if (withIndex && !loadIndex(*generation, &generation->index, why)) {
    *why = "qelSrv: " + *why;
    return nullptr;
  }
  // Without a vector kernel the gapped scan takes longer than the
  // exhaustive search: candidates then come from the word index.
  if (withIndex && chosenScanKernels() == ScanKernels::Plain)
    log_message(kDaemonLog, "No vector kernel for the gapped prefilter: candidates from the word index");
  else if (withIndex) {
    try {
      const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
      // This pool serves the coding alone and is gone when the block ends.
      WorkerPool pool(cores - 1);
      const EntryProfiles profiles = {static_cast<const uint32_t*>(generation->host.indices),
                                      static_cast<const float*>(generation->host.values)};
      generation->coded =
          std::make_unique<CodedDatabase>(codeDatabase(profiles, generation->host.sequenceCount, &pool));
      // Candidates come from the gapped scan: once the index is checked
      // against the database, only its entry lengths are used.
      WordIndex& words = *generation->index;
      // Swapping with an empty temporary gives the memory back, whereas clear() would keep the
      // capacity.
      std::vector<uint32_t>().swap(words.postings);
      std::vector<uint32_t>().swap(words.first);
      std::vector<uint32_t>().swap(words.rank);
      std::vector<uint64_t>().swap(words.present);
    } catch (const std::bad_alloc&) {
      log_message(kDaemonLog, "Error not enough memory for the residue codes...");
      *why = "qelSrv: not enough memory for the residue codes of qel-sw.db";
      return nullptr;
    }
  }
  qel::KernelSource source;
  // The && makes the device load depend on a kernel source having been found, and why then holds
  // the reason of the step that failed.
  const bool loaded =
      qel::findKernelSource(&source, why) &&
      qel::loadDeviceDatabase(device, source, generation->host, &generation->device, why, qel::HostMemory::Shared);
  if (!loaded) {
    *why = "qelSrv: " + *why;
    return nullptr;
  }
  log_message(kDaemonLog, "Loading database into GPU memory");
  return generation;
}
