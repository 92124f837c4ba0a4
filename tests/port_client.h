// Client side of the tests that talk to a daemon over TCP.
#pragma once

#include <string>

enum class Ending { Closed, Reset, TimedOut };

// Reads until the server closes the connection, it is reset, or seconds
// pass; *ending says which.
std::string readToEnd(int fd, double seconds, Ending* ending);

// Sends everything at once; false when the peer is gone.
bool sendAll(int fd, const std::string& bytes);

// A TCP port nothing listens on at the moment of asking.
int freeTcpPort();
