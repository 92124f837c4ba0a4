// Pinning the CPU device's worker threads, one per core.
#pragma once

// True when the daemon should ask PoCL to pin its workers: the user has not
// set POCL_AFFINITY (userSetting null) and the process may run on every
// online CPU. PoCL pins worker k to CPU k whatever the process's allowed set
// is, so under a narrower set (taskset, systemd CPUAffinity) it would leave
// that set.
bool shouldPinDeviceWorkers(const char* userSetting, long allowedCpus, long onlineCpus);

// Sets POCL_AFFINITY=1 when shouldPinDeviceWorkers says so for this process;
// before the first OpenCL call. True when it set it.
bool pinDeviceWorkersOnWholeMachine();
