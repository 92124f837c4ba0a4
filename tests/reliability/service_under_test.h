// The real qelSrv in a scratch directory over a database of the bundled
// examples, and clients that talk to it over loopback.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "port_client.h"

struct ExampleChain {
  std::string name;
  std::vector<float> xyz;      // C-alpha coordinates, residue-major
  std::vector<float> profile;  // laplaceSeq profile normalised with divideByAvg
};

// The bundled examples, each read up to its first TER, in file-name order.
const std::vector<ExampleChain>& exampleChains();

// A scratch directory holding "qel-sw.db" of every example chain and a copy
// of the kernel source; removed on destruction.
struct ServiceDir {
  std::filesystem::path path;
  ServiceDir();
  ~ServiceDir();
  std::vector<std::string> logLines() const;
};

struct Ranked {
  uint32_t index;
  float score;
};

// What the service must answer for a query of the given example coordinates:
// every database chain scored by the host local aligner, best first; result
// slots past the database are {0xffffffff, -infinity}.
std::vector<Ranked> expectedAnswer(const std::vector<float>& queryXyz, uint32_t resultCount);

std::vector<Ranked> parseAnswer(const std::string& bytes);

// True when got is the full, correct answer; otherwise why not in *why.
bool sameAnswer(const std::vector<Ranked>& want, const std::string& got, std::string* why);

std::string requestBytes(uint32_t resultCount, uint32_t queryLength, int32_t kernelParam,
                         const std::vector<float>& xyz);

// A qelSrv started in dir (the command is prefix + qelSrv), made a child of
// this process so that its exit status can be seen. With freshKernelCache the
// OpenCL runtime gets an empty kernel cache in dir, so the daemon's first
// query builds the kernel as on a machine that never ran it. Listens on a
// free port of its own; stops the daemon (SIGTERM, then SIGKILL) on destruction.
struct Daemon {
  int port = 0;  // a free one, given with --port
  pid_t pid = 0;
  int exitStatus = -1;  // once ended: exit status, or -1 after a signal
  bool start(const std::filesystem::path& dir, const std::vector<std::string>& prefix = {},
             double startSeconds = 60.0, bool freshKernelCache = true);
  bool running();
  bool signal(int signum);
  // Waits for the end; true when it ended within seconds.
  bool waitForEnd(double seconds);
  // SIGTERM, SIGKILL after seconds; the exit status.
  int stop(double seconds = 30.0);
  ~Daemon();
};


// Connects to the port of the daemon started last on 127.0.0.1, retrying for
// up to seconds; -1 on failure.
int connectToService(double seconds);

