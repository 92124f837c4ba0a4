// One database and kernel on the device, shared by the requests accepted
// while it was the current one and released when the last of them is done.
#pragma once

#include <cstdlib>
#include <memory>
#include <string>

#include "extended_wire.h"
#include "search_device.h"
#include "gapped_scan.h"
#include "word_index.h"

// The prefilter index served beside "qel-sw.db" with --index.
inline constexpr const char* kIndexFile = "qel-sw.db.idx";

struct SearchGeneration {
  qel::DeviceDatabase device;
  qel::ServedIdentity identity;  // of the database file as it was read
  qel::_sequences_buffers host = {0, 0, nullptr, nullptr};  // the file's arrays, used in place by the device
  std::unique_ptr<WordIndex> index;  // null unless served with --index; its words dropped once checked
  std::unique_ptr<CodedDatabase> coded;  // the residue codes of the database, with the index
  SearchGeneration() = default;
  SearchGeneration(const SearchGeneration&) = delete;
  SearchGeneration& operator=(const SearchGeneration&) = delete;
  ~SearchGeneration() {
    qel::releaseDeviceDatabase(&device);
    std::free(host.values);
    std::free(host.indices);
  }
};

// Reads "qel-sw.db" (and with withIndex its index "qel-sw.db.idx", which
// must have been built from this very file), builds the kernel source found
// (or the built-in one) on device and places the database there, held once
// in memory (with the index, also codes its residues for the gapped
// prefilter score), logging "Loading database into GPU memory" when it is on the
// device. Null, with *why, when any step fails; the engine has logged its
// own lines by then. Touches none of the engine's globals, so it may run
// beside the queries.
std::shared_ptr<SearchGeneration> loadSearchGeneration(const qel::DeviceContext& device, bool withIndex,
                                                       std::string* why);
