// A TCP connection to the search daemon, with a time limit on every wait.
#pragma once

#include <string>

// Connects to host:port (IPv4 or IPv6). Returns the socket, or -1 with a reason.
int connectToDaemon(const std::string& host, const std::string& port, unsigned timeoutSeconds,
                    std::string& error);

// Sends every byte; false with a reason on failure or when the peer stalls.
bool sendAll(int fd, const std::string& bytes, unsigned timeoutSeconds, std::string& error);

// Receives up to size bytes, stopping early only at the end of the stream.
// False with a reason on failure or when the peer stalls; received holds
// whatever arrived either way.
bool receiveUpTo(int fd, size_t size, unsigned timeoutSeconds, std::string& received, std::string& error);
