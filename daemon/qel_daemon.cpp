// qelSrv: search daemon over the database "qel-sw.db" of its working
// directory, on TCP port 20000 unless told otherwise.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "daemonize.h"
#include "device_worker_affinity.h"
#include "clUtil.h"
#include "listen_socket.h"
#include "log_message.h"
#include "qel_version.h"
#include "search_device.h"
#include "service_loop.h"
#include "service_options.h"
#include "signals.h"

namespace {

StartReport report;
qel::DeviceContext device;

// Also runs before the device is opened, for instance when the wake-up pipe fails, so
// releaseDeviceContext must accept an untouched context. The report comes last because it ends the
// process.
[[noreturn]] void startFailed(const std::string& line) {
  log_message(kDaemonLog, line.c_str());
  log_message(kDaemonLog, "Start-up failed, qelSrv stops");
  qel::releaseDeviceContext(&device);
  reportFailure(&report, line);
}

// Creates a missing file and keeps the contents of an existing one. It reports directly and not
// through startFailed, which would write to the log that may be the very file at fault.
void checkWritable(const char* file) {
  const int fd = open(file, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) reportFailure(&report, std::string("qelSrv: cannot write ") + file + ": " + std::strerror(errno));
  close(fd);
}

// Room for every connection allowed, as far as the hard limit goes.
void raiseDescriptorLimit(int connections) {
  rlimit limit = {};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
  const rlim_t wanted = static_cast<rlim_t>(connections) + 64;
  if (limit.rlim_cur >= wanted) return;
  // The soft limit is only ever raised here. With 1000 connections 1064 are wanted, but a hard
  // limit of 1024 gives 1024.
  limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? wanted : std::min(wanted, limit.rlim_max);
  setrlimit(RLIMIT_NOFILE, &limit);
}

}  // namespace

int main(int argc, char** argv) {
  ServiceOptions options;
  std::string error;
  if (!parseServiceOptions(argc, argv, &options, &error)) {
    std::fprintf(stderr, "qelSrv: %s\n%s", error.c_str(), serviceUsage());
    return 1;
  }
  if (options.help) {
    std::fputs(serviceUsage(), stdout);
    return 0;
  }
  if (options.version) {
    std::printf("qelSrv %s\n", QEL_VERSION);
    return 0;
  }
  pinDeviceWorkersOnWholeMachine();  // before the device is opened
  // Must precede the lock and the logs, whose relative names are resolved in this directory.
  if (!options.directory.empty() && chdir(options.directory.c_str()) != 0) {
    std::fprintf(stderr, "qelSrv: cannot enter working directory %s: %s\n", options.directory.c_str(),
                 std::strerror(errno));
    return 1;
  }

  if (options.foreground) {
    // Set here because detachReporting, which sets it for a detached daemon, is not called in the
    // foreground.
    umask(027);
    takeLock(&report, false);
    installSignalDispositions();
  } else if (getppid() != 1) {
    // The child closes its other descriptors, so the pipe, socket and device are opened after
    // this. Locking afterwards also records the child's pid, not the parent's.
    report = detachReporting();
    takeLock(&report, true);
    installSignalDispositions();
  }
  // Started by init without --foreground: no fork, lock or signal
  // dispositions, as of old.

  checkWritable(kDaemonLog);
  checkWritable(qel::kClLog);
  raiseDescriptorLimit(options.limits.maxConnections);
  if (!openWakePipe()) startFailed(std::string("qelSrv: cannot create the wake-up pipe: ") + std::strerror(errno));

  ServiceSetup setup;
  setup.limits = options.limits;
  setup.withIndex = options.index;
  // Opened before the database is loaded, so a port in use ends the start-up without that work.
  // Clients connecting meanwhile wait in the backlog.
  setup.listenFd = openListeningSocket(options.address, options.port, &error);
  if (setup.listenFd < 0) startFailed(error);
  if (!qel::openDeviceContext(&device, &error)) startFailed("qelSrv: " + error);
  setup.generation = loadSearchGeneration(device, options.index, &error);
  if (!setup.generation) startFailed(error);
  qel::useDeviceContext(device);
  setup.device = device;
  // Comes after the last step that can call startFailed, so a waiting parent exits 0 only once the
  // database is loaded.
  reportReady(&report);
  runService(std::move(setup));
}
