// Command line of qelWeb.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct WebOptions {
  std::string namesFile;             // the database's names file (required)
  std::string dbFile;                // database file to check the names against; "": the one beside them
  std::string entriesRoot;           // base of relative entry paths; "": the names file's directory
  std::string daemonHost = "127.0.0.1";
  std::string daemonPort = "20000";
  std::string listenHost = "127.0.0.1";
  int listenPort = 8080;             // 0: any free port (printed at start)
  std::string staticDir;             // the page; "": the one built in
  std::string libDir;                // npm packages for the page; "": the one built in
  size_t maxUploadBytes = size_t{16} << 20;
  unsigned threads = 16;             // HTTP worker threads: requests served at once
  unsigned daemonConnections = 1;    // searches in flight at the daemon at once
  unsigned maxHits = 1000;
  unsigned timeoutSeconds = 60;      // on every wait for the daemon
  unsigned budgetSeconds = 120;      // from a request's arrival to its answer
  unsigned readSeconds = 30;         // a request arrives whole within this
  unsigned idleSeconds = 5;          // a kept-alive connection waits this long for the next request
  unsigned maxConnections = 1024;    // open connections at once
  size_t readMemory = size_t{160} << 20;  // memory for reading uploads at once
  std::vector<std::string> allowedHosts;  // Host names accepted besides IP addresses and localhost
  std::string alignMethod = "-sw2";  // method of the alignments (methods.h)
  bool prefilter = false;            // --search prefiltered: searches through the daemon's prefilter index
  bool help = false;
  bool version = false;
};

extern const char* const kWebUsage;

// Fills options from argv; false with a reason for a wrong command line.
bool parseWebOptions(int argc, char** argv, WebOptions& options, std::string& error);
