#include "search_generation.h"

#include <cstdlib>

#include "log_message.h"
#include "search_db_read.h"

std::shared_ptr<SearchGeneration> loadSearchGeneration(const qel::DeviceContext& device, std::string* why) {
  qel::_sequences_buffers host;
  qel::ServedIdentity identity;
  if (!qel::readSearchDb("qel-sw.db", &host, why, &identity)) {
    *why = "qelSrv: " + *why;
    return nullptr;
  }
  auto generation = std::make_shared<SearchGeneration>();
  generation->identity = identity;
  qel::KernelSource source;
  const bool loaded = qel::findKernelSource(&source, why) &&
                      qel::loadDeviceDatabase(device, source, host, &generation->device, why);
  std::free(host.values);
  std::free(host.indices);
  if (!loaded) {
    *why = "qelSrv: " + *why;
    return nullptr;
  }
  log_message(kDaemonLog, "Loading database into GPU memory");
  return generation;
}
