// Command line of qelSrv.
#pragma once

#include <string>

struct ServiceLimits {
  int maxConnections = 1000;       // open client connections; the rest are closed at once
  int requestMs = 60000;           // from accept until the whole request has arrived
  int silenceMs = 30000;           // longest pause between two pieces of a request
  int responseMs = 30000;          // for the client to read its whole response
};

struct ServiceOptions {
  std::string directory;           // empty: stay where started
  int port = 20000;
  std::string address = "0.0.0.0";  // numeric IPv4 or IPv6 address to listen on
  bool foreground = false;
  bool index = false;              // --index: serve "qel-sw.db.idx" for prefiltered searches
  bool help = false;
  bool version = false;
  bool anyGiven = false;           // any option at all on the command line
  ServiceLimits limits;
};

// Parses argv; false with *error on a wrong command line.
bool parseServiceOptions(int argc, char** argv, ServiceOptions* options, std::string* error);

// The --help text.
const char* serviceUsage();
