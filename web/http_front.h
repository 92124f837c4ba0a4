// The connections of qelWeb. One event loop accepts them and reads every
// request (head and body, chunked or not) side by side, bounded in size and
// time; only whole requests reach the workers, which run the HTTP server's
// own request handling (routes, forms, files) on the bytes read and hand the
// answer back for the loop to write. A slow, idle or flooding client holds
// an open descriptor and a bounded buffer, never a worker.
#pragma once

#include <httplib.h>

#include <atomic>
#include <cstddef>
#include <functional>
#include <string>

struct FrontLimits {
  size_t maxHeadBytes = 16384;          // request line and header fields
  size_t maxBodyBytes = 16u << 20;      // body as sent (after chunked framing)
  size_t bodyMemory = 64u << 20;        // body bytes held at once beyond kFreeBodyBytes each
  int readMs = 30000;                   // a request is whole this long after its first byte (or its
                                        // connection's start)
  int idleMs = 5000;                    // a kept-alive connection waits this long for the next request
  int writeMs = 30000;                  // an answer is taken by the client within this
  int budgetMs = 120000;                // from a request's arrival to its answer (workers give up after)
  unsigned maxConnections = 1024;       // beyond it the longest-waiting idle or incomplete one is closed
  unsigned keepAliveRequests = 100;     // requests on one connection
  unsigned workers = 16;                // at most half of them on requests of more than kFreeBodyBytes
  std::string errorHeaders;             // header lines (CRLF ended) of the loop's own error answers
};

// Body bytes every connection may hold whatever the others hold.
constexpr size_t kFreeBodyBytes = 65536;

// The server whose request handling runs on whole requests.
class FrontedServer : public httplib::Server {
 public:
  // Handles one request read whole into stream; writes the answer there.
  bool handle(httplib::Stream& stream, bool closeConnection, bool& connectionClosed) {
    return process_request(stream, closeConnection, connectionClosed, nullptr);
  }
};

// A JSON error answer body for a status and message (the API's form).
using ErrorBody = std::function<std::string(int status, const std::string& message)>;

// Serves listenFd until stop() is called from another thread (or a signal
// thread). Returns when every connection is closed; busy workers get up to
// a second to finish (*abandoned counts those still running then).
class HttpFront {
 public:
  HttpFront(FrontedServer& server, int listenFd, const FrontLimits& limits, ErrorBody errorBody);
  ~HttpFront();
  HttpFront(const HttpFront&) = delete;
  HttpFront& operator=(const HttpFront&) = delete;

  void run(unsigned* abandoned);
  void stop();

 private:
  struct State;
  State* state_;
};
