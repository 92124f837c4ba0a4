// Pinned, the workers start a launch that follows an idle spell on every core
// at once; unpinned, such a launch of a 100-residue query ran about a fifth
// slower than back-to-back ones on a 15-core virtual machine.
#include "device_worker_affinity.h"

#include <sched.h>
#include <unistd.h>

#include <cstdlib>

bool shouldPinDeviceWorkers(const char* userSetting, long allowedCpus, long onlineCpus) {
  return userSetting == nullptr && onlineCpus > 1 && allowedCpus == onlineCpus;
}

bool pinDeviceWorkersOnWholeMachine() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return false;
  if (!shouldPinDeviceWorkers(std::getenv("POCL_AFFINITY"), CPU_COUNT(&allowed), sysconf(_SC_NPROCESSORS_ONLN)))
    return false;
  return setenv("POCL_AFFINITY", "1", 0) == 0;
}
