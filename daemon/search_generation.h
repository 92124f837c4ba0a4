// One database and kernel on the device, shared by the requests accepted
// while it was the current one and released when the last of them is done.
#pragma once

#include <memory>
#include <string>

#include "extended_wire.h"
#include "search_device.h"

struct SearchGeneration {
  qel::DeviceDatabase device;
  qel::ServedIdentity identity;  // of the database file as it was read
  SearchGeneration() = default;
  SearchGeneration(const SearchGeneration&) = delete;
  SearchGeneration& operator=(const SearchGeneration&) = delete;
  ~SearchGeneration() { qel::releaseDeviceDatabase(&device); }
};

// Reads "qel-sw.db", builds the kernel source found (or the built-in one) on
// device and uploads the database, logging "Loading database into GPU
// memory" when it is on the device. Null, with *why, when any step fails;
// the engine has logged its own lines by then. Touches none of the
// engine's globals, so it may run beside the queries.
std::shared_ptr<SearchGeneration> loadSearchGeneration(const qel::DeviceContext& device, std::string* why);
