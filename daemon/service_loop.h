// The running service: one event loop over the listening socket and every
// client connection, the query worker beside it, and reloads made beside
// the database in use.
#pragma once

#include <memory>

#include "search_device.h"
#include "search_generation.h"
#include "service_options.h"

struct ServiceSetup {
  int listenFd = -1;
  qel::DeviceContext device;
  std::shared_ptr<SearchGeneration> generation;
  ServiceLimits limits;
  bool withIndex = false;  // the prefilter index is served (and reloaded) with the database
};

// Serves until SIGTERM, which ends the process with status 0 after the
// query on the device, "terminate signal catched" its last log line.
[[noreturn]] void runService(ServiceSetup setup);
