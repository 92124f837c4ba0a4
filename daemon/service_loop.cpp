/*
 * Serves many connections from one epoll loop, while queries and reloads run on threads of their
 * own. A connection is read until its request is complete, queued with the query worker, and
 * written to once the answer is back. Both other threads report through a single eventfd, so the
 * connection table belongs to the loop's thread and needs no lock. Deadlines are worked out afresh
 * before each wait, and a stop signal leads into an orderly shutdown that ends the process.
 */
#include "service_loop.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <unordered_map>

#include "extended_kinds.h"
#include "log_message.h"
#include "query_worker.h"
#include "reloader.h"
#include "request_stream.h"
#include "signals.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint64_t kListenerId = 0;
constexpr uint64_t kCompletionId = 1;
constexpr uint64_t kSignalId = 2;
// Connections are numbered upwards from here and numbers are not reused, unlike descriptors. An
// event still pending for a closed connection therefore cannot be taken for a newer one with the
// same descriptor.
constexpr uint64_t kFirstConnectionId = 16;

// Pause after a failed accept, so a persistent failure cannot spin.
constexpr int kAcceptRetryPauseMs = 100;
// Longest a stop waits for responses still being written.
constexpr int kStopFlushMs = 5000;

Clock::time_point later(Clock::time_point from, int ms) { return from + std::chrono::milliseconds(ms); }

// Moves forward only: Reading while the request arrives, Queued while the worker has it, Writing
// until the close. A request answered without a search skips Queued.
enum class Phase { Reading, Queued, Writing };

struct Connection {
  int fd = -1;
  Phase phase = Phase::Reading;
  Clock::time_point acceptedAt, lastDataAt, writeStartedAt;
  PendingRequest request;
  // Fixed at accept, so a reload in the meantime does not change the database a request is
  // searched in; reset as soon as the answer exists.
  std::shared_ptr<SearchGeneration> generation;
  bool extended = false;        // answered in an extended frame
  std::string extendedPrefix;   // of its payload, before the records
  std::string response;
  size_t sentBytes = 0;
};

class Service {
 public:
  explicit Service(ServiceSetup setup);
  [[noreturn]] void run();

 private:
  void watch(int fd, uint64_t id, uint32_t events, int op);
  void acceptPending(Clock::time_point now);
  void onReadable(uint64_t id, Connection& c, Clock::time_point now);
  void onAnswer(QueryAnswer& answer, Clock::time_point now);
  void startWriting(uint64_t id, Connection& c, std::string bytes, Clock::time_point now);
  void writeSome(uint64_t id, Connection& c);
  void closeConnection(uint64_t id);
  void onCompletion(Clock::time_point now);
  void onSignals(Clock::time_point now);
  // Drops overdue connections; the time of the next deadline (max() if none).
  Clock::time_point expire(Clock::time_point now);
  [[noreturn]] void terminate();

  ServiceSetup setup_;
  int epoll_ = -1;
  int completionFd_ = -1;
  std::unique_ptr<QueryWorker> worker_;
  std::unordered_map<uint64_t, Connection> connections_;
  uint64_t nextId_ = kFirstConnectionId;
  bool listenerPaused_ = false;
  Clock::time_point listenerResumesAt;
  Reloader* reloader_ = nullptr;  // made at the first SIGHUP, never freed: its thread runs to the end
  bool reloadAgain_ = false;     // another SIGHUP came during the reload
};

Service::Service(ServiceSetup setup) : setup_(std::move(setup)) {
  epoll_ = epoll_create1(EPOLL_CLOEXEC);
  completionFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (epoll_ < 0 || completionFd_ < 0) {
    log_message(kDaemonLog, "ERROR on the event loop set-up, qelSrv stops");
    std::exit(1);
  }
  watch(setup_.listenFd, kListenerId, EPOLLIN, EPOLL_CTL_ADD);
  watch(completionFd_, kCompletionId, EPOLLIN, EPOLL_CTL_ADD);
  watch(wakeFd(), kSignalId, EPOLLIN, EPOLL_CTL_ADD);
  // Made last, since its thread reports through completionFd_, which has to be open by then.
  worker_ = std::make_unique<QueryWorker>(completionFd_);
}

void Service::watch(int fd, uint64_t id, uint32_t events, int op) {
  epoll_event event = {};
  event.events = events;
  event.data.u64 = id;
  epoll_ctl(epoll_, op, fd, &event);
}

void Service::run() {
  epoll_event events[256];
  for (;;) {
    Clock::time_point now = Clock::now();
    const Clock::time_point next = expire(now);
    int timeoutMs = -1;
    if (next != Clock::time_point::max()) {
      // The cast cuts fractions off, so 0.4 ms left would become 0 and the loop would spin until
      // the deadline; adding 1 sleeps just past it. The 60000 cap keeps the value within int, and
      // waking early merely computes the deadlines again.
      const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count() + 1;
      timeoutMs = static_cast<int>(std::max<long long>(0, std::min<long long>(wait, 60000)));
    }
    const int ready = epoll_wait(epoll_, events, 256, timeoutMs);
    now = Clock::now();
    // Completions and signals are noted here and handled after the loop, once the connection
    // events of this round are done.
    bool signalled = false, completed = false;
    for (int k = 0; k < ready; ++k) {
      const uint64_t id = events[k].data.u64;
      if (id == kListenerId) {
        acceptPending(now);
      } else if (id == kCompletionId) {
        completed = true;
      } else if (id == kSignalId) {
        signalled = true;
      } else {
        auto found = connections_.find(id);
        // The connection may have been closed since the event was reported.
        if (found == connections_.end()) continue;
        Connection& c = found->second;
        if (c.phase == Phase::Reading)
          onReadable(id, c, now);
        else if (c.phase == Phase::Writing)
          writeSome(id, c);
      }
    }
    if (completed) onCompletion(now);
    if (signalled) onSignals(now);
  }
}

void Service::acceptPending(Clock::time_point now) {
  // The bound gives open connections their turn during a flood of new ones; the listener is
  // level-triggered, so whatever is left over is reported again.
  for (int k = 0; k < 256; ++k) {
    const int fd = accept4(setup_.listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK) return;
      // These concern a single attempt or an interrupted call, so the next connection can be tried
      // at once.
      if (errno == EINTR || errno == ECONNABORTED || errno == EPROTO) continue;
      log_message(kDaemonLog, "ERROR on accept");
      // Out of descriptors or memory: stop listening for a moment.
      watch(setup_.listenFd, kListenerId, 0, EPOLL_CTL_MOD);
      // expire turns the listener back on when the pause is over.
      listenerPaused_ = true;
      listenerResumesAt = later(now, kAcceptRetryPauseMs);
      return;
    }
    // Accepted and closed at once, because a connection left in the backlog would keep the
    // listener readable.
    if (connections_.size() >= static_cast<size_t>(setup_.limits.maxConnections)) {
      log_message(kDaemonLog,
                  ("Connection refused: " + std::to_string(connections_.size()) + " connections open").c_str());
      close(fd);
      continue;
    }
    const uint64_t id = nextId_++;
    Connection& c = connections_[id];
    c.fd = fd;
    // Both reading deadlines start at accept, so a peer that never sends anything runs into them
    // too.
    c.acceptedAt = c.lastDataAt = now;
    c.generation = setup_.generation;
    log_message(kDaemonLog, "Connection established");
    log_message(kDaemonLog, "Connection received, number of results :");
    watch(fd, id, EPOLLIN, EPOLL_CTL_ADD);
  }
}

void Service::onReadable(uint64_t id, Connection& c, Clock::time_point now) {
  c.lastDataAt = now;
  const ReadProgress progress = readAvailable(c.fd, &c.request);
  if (progress == ReadProgress::NeedMore) return;
  if (progress == ReadProgress::Dropped) {
    // This destroys c, so nothing may touch it afterwards.
    closeConnection(id);
    return;
  }
  // Nothing more is read from a complete request; the socket is watched
  // again once its response is ready.
  epoll_ctl(epoll_, EPOLL_CTL_DEL, c.fd, nullptr);
  QueryJob job;
  job.connection = id;
  job.generation = c.generation;
  if (c.request.extended) {
    ExtendedDecision decision = decideExtended(c.request, c.generation->identity);
    // Frees the payload now that the decision has taken what it needs, instead of holding it while
    // the query waits.
    c.request = PendingRequest{};
    if (!decision.search) {
      // No search will follow, so the database is let go before a possibly slow write.
      c.generation.reset();
      startWriting(id, c, std::move(decision.answer), now);
      return;
    }
    c.extended = true;
    c.extendedPrefix = std::move(decision.prefix);
    job.header = decision.header;
    job.coordinates = std::move(decision.coordinates);
    job.batch = std::move(decision.batch);
  } else {
    job.header = c.request.header;
    job.coordinates = std::move(c.request.coordinates);
    // Reset after the coordinates have been moved out and the header copied.
    c.request = PendingRequest{};
  }
  // A queued connection has no deadline and is not watched, so a peer that leaves meanwhile is
  // noticed only when the answer is written.
  c.phase = Phase::Queued;
  worker_->submit(std::move(job));
}

void Service::startWriting(uint64_t id, Connection& c, std::string bytes, Clock::time_point now) {
  c.phase = Phase::Writing;
  c.writeStartedAt = now;
  c.response = std::move(bytes);
  c.sentBytes = 0;
  // Added anew rather than modified, since onReadable took the socket out of the epoll set.
  watch(c.fd, id, EPOLLOUT, EPOLL_CTL_ADD);
  // Tries at once, as a short answer often fits the socket buffer. This may finish and close the
  // connection, so callers must not use c after startWriting returns.
  writeSome(id, c);
}

void Service::onAnswer(QueryAnswer& answer, Clock::time_point now) {
  auto found = connections_.find(answer.connection);
  if (found == connections_.end()) return;
  Connection& c = found->second;
  // The worker has already dropped its own reference, so after a reload the last such reset frees
  // the old database.
  c.generation.reset();
  if (!answer.answered) {
    closeConnection(answer.connection);
    return;
  }
  log_message(kDaemonLog, "Sending results...");
  if (!answer.frame.empty()) {
    startWriting(answer.connection, c, std::move(answer.frame), now);
    return;
  }
  // The records go out as they lie in memory. A plain request for 0 results yields an empty
  // string, and writeSome then closes the connection without sending a byte.
  std::string records(reinterpret_cast<const char*>(answer.results.data()),
                      answer.results.size() * sizeof(qel::_query_result));
  if (c.extended) records = qel::extendedFrame(qel::kExtendedOk, c.extendedPrefix + records);
  startWriting(answer.connection, c, std::move(records), now);
}

void Service::writeSome(uint64_t id, Connection& c) {
  const char* bytes = c.response.data();
  const size_t total = c.response.size();
  while (c.sentBytes < total) {
    // MSG_NOSIGNAL turns a vanished peer into an error return instead of a SIGPIPE that could end
    // the process.
    const ssize_t put = send(c.fd, bytes + c.sentBytes, total - c.sentBytes, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (put < 0) {
      if (errno == EINTR) continue;
      // sentBytes keeps the place: if 600 of 1000 bytes went out, the next writable event
      // continues at byte 600.
      if (errno == EAGAIN || errno == EWOULDBLOCK) return;
      log_message(kDaemonLog, "ERROR writing to socket");
      break;
    }
    c.sentBytes += static_cast<size_t>(put);
  }
  // Reached after the last byte as well as after an error; a connection carries one request and is
  // not kept open.
  closeConnection(id);
}

void Service::closeConnection(uint64_t id) {
  auto found = connections_.find(id);
  if (found == connections_.end()) return;
  log_message(kDaemonLog, "Connection closed");
  // Closing also takes the descriptor out of the epoll set. The erase then invalidates any
  // reference to the connection held by a caller.
  close(found->second.fd);
  connections_.erase(found);
}

void Service::onCompletion(Clock::time_point now) {
  uint64_t count = 0;
  // Reading sets the counter back to zero. It comes before the answers are taken, so one that
  // arrives in between raises the event again and is not missed.
  [[maybe_unused]] const ssize_t got = read(completionFd_, &count, sizeof count);
  for (QueryAnswer& answer : worker_->takeAnswers()) onAnswer(answer, now);
  std::shared_ptr<SearchGeneration> loaded;
  std::string why;
  // The worker and the reloader share the descriptor, so a wake-up does not tell which of them
  // wrote; finished returns false while a load is still running.
  if (reloader_ != nullptr && reloader_->busy() && reloader_->finished(&loaded, &why)) {
    if (loaded) {
      // New connections get this generation from now on, while those already accepted hold on to
      // theirs.
      setup_.generation = std::move(loaded);
      log_message(kDaemonLog, "Reload done");
    } else {
      log_message(kDaemonLog, why.c_str());
      log_message(kDaemonLog, "Reload failed, old database kept");
    }
    // Any number of SIGHUPs during a reload lead to one more, started after it so that it sees
    // files changed in the meantime.
    if (reloadAgain_) {
      reloadAgain_ = false;
      reloader_->start();
    }
  }
}

void Service::onSignals(Clock::time_point) {
  // Emptied before the signals are taken; the other way round, a wake-up arriving between the two
  // steps would be thrown away unseen.
  drainWakePipe();
  for (int signum; (signum = takePendingSignal()) != 0;) {
    if (signum == SIGTERM) terminate();
    if (signum == SIGHUP) {
      log_message(kDaemonLog, "hangup signal catched");
      if (reloader_ == nullptr) reloader_ = new Reloader(setup_.device, completionFd_, setup_.withIndex);
      if (reloader_->busy())
        reloadAgain_ = true;
      else
        reloader_->start();
    }
  }
}

Clock::time_point Service::expire(Clock::time_point now) {
  Clock::time_point next = Clock::time_point::max();
  if (listenerPaused_) {
    if (now >= listenerResumesAt) {
      watch(setup_.listenFd, kListenerId, EPOLLIN, EPOLL_CTL_MOD);
      listenerPaused_ = false;
    } else {
      next = listenerResumesAt;
    }
  }
  // Collected first and closed afterwards, because closeConnection erases from the map this loop
  // walks.
  std::vector<std::pair<uint64_t, std::string>> overdue;
  const ServiceLimits& limits = setup_.limits;
  for (auto& [id, c] : connections_) {
    if (c.phase == Phase::Reading) {
      // Silence is counted from the last data, the whole request from accept. With limits of 30
      // and 60 seconds, a peer sending one byte every 20 seconds passes the first test but is
      // dropped at 60.
      const Clock::time_point silentUntil = later(c.lastDataAt, limits.silenceMs);
      const Clock::time_point requestUntil = later(c.acceptedAt, limits.requestMs);
      if (now >= silentUntil)
        overdue.emplace_back(id, silenceMessage(limits.silenceMs));
      else if (now >= requestUntil)
        overdue.emplace_back(id, "Request not complete within " + spanText(limits.requestMs) +
                                     " of accept, request dropped");
      else
        next = std::min(next, std::min(silentUntil, requestUntil));
    } else if (c.phase == Phase::Writing) {
      // Counted from the start of the write and not extended by progress, so a slow reader cannot
      // hold the response forever.
      const Clock::time_point readUntil = later(c.writeStartedAt, limits.responseMs);
      if (now >= readUntil)
        overdue.emplace_back(id, "Response not read within " + spanText(limits.responseMs) + ", response dropped");
      else
        next = std::min(next, readUntil);
    }
  }
  for (const auto& [id, line] : overdue) {
    log_message(kDaemonLog, line.c_str());
    closeConnection(id);
  }
  return next;
}

void Service::terminate() {
  close(setup_.listenFd);
  // The ids are gathered first, since closing erases from the map being walked.
  std::vector<uint64_t> reading;
  for (const auto& [id, c] : connections_)
    if (c.phase == Phase::Reading) reading.push_back(id);
  for (uint64_t id : reading) {
    log_message(kDaemonLog, "Request dropped: stop or reload pending");
    closeConnection(id);
  }
  // The query on the device finishes; those still waiting are dropped.
  for (uint64_t id : worker_->stop()) {
    log_message(kDaemonLog, "Request dropped: stop or reload pending");
    closeConnection(id);
  }
  const Clock::time_point now = Clock::now();
  // Picks up the query that just finished, along with answers not yet collected; with the worker's
  // thread ended, no more can follow.
  for (QueryAnswer& answer : worker_->takeAnswers()) onAnswer(answer, now);
  // Responses under way get a few seconds to go out whole.
  const Clock::time_point flushUntil = later(now, std::min(kStopFlushMs, setup_.limits.responseMs));
  epoll_event events[64];
  while (!connections_.empty() && Clock::now() < flushUntil) {
    // The short timeout makes the loop look at flushUntil again even when no socket becomes
    // writable.
    const int ready = epoll_wait(epoll_, events, 64, 50);
    for (int k = 0; k < ready; ++k) {
      auto found = connections_.find(events[k].data.u64);
      if (found != connections_.end() && found->second.phase == Phase::Writing)
        writeSome(found->first, found->second);
    }
  }
  // Whatever could not be sent in time is cut off here.
  while (!connections_.empty()) {
    log_message(kDaemonLog, "ERROR writing to socket");
    closeConnection(connections_.begin()->first);
  }
  // The reloader's thread cannot be ended, so the shutdown waits for a running load to finish
  // before the device context it uses is released.
  if (reloader_ != nullptr) reloader_->waitUntilIdle();
  // Users go before what they use: the worker, then the current generation with its device
  // database, then the device context.
  worker_.reset();
  setup_.generation.reset();
  qel::releaseDeviceContext(&setup_.device);
  log_message(kDaemonLog, "terminate signal catched");
  std::exit(0);
}

}  // namespace

void runService(ServiceSetup setup) {
  // Held by pointer and never deleted, so the exit from within run does not destroy the object
  // whose method is still executing.
  static Service* service = new Service(std::move(setup));
  service->run();
}
