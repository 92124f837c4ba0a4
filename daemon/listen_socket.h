// The service's listening socket.
#pragma once

#include <string>

// A non-blocking TCP socket bound to address:port (numeric IPv4 or IPv6,
// SO_REUSEADDR) listening with the system's largest backlog. On failure logs
// today's line ("ERROR opening socket", "ERROR on binding" or "ERROR on
// listen") to "qel.log", sets *why with the system's reason and returns -1.
int openListeningSocket(const std::string& address, int port, std::string* why);
