#include "http_front.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/beast/http.hpp>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "request_budget.h"

namespace http = boost::beast::http;

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint64_t kListenerId = 0;
constexpr uint64_t kWakeId = 1;
constexpr uint64_t kFirstConnectionId = 16;
constexpr size_t kReadPiece = 65536;
constexpr auto kStopGrace = std::chrono::milliseconds(1000);
// What is read and dropped of a refused request after its answer, at most.
constexpr size_t kDrainBytes = 1u << 20;
constexpr int kDrainMs = 2000;

Clock::time_point after(Clock::time_point t, int ms) { return t + std::chrono::milliseconds(ms); }

const char* reasonOf(int status) {
  switch (status) {
    case 400: return "Bad Request";
    case 408: return "Request Timeout";
    case 413: return "Payload Too Large";
    case 431: return "Request Header Fields Too Large";
    case 503: return "Service Unavailable";
    default: return "Error";
  }
}

bool equalsIgnoringCase(boost::beast::string_view a, const char* b) {
  const size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (size_t k = 0; k < n; ++k)
    if (std::tolower(static_cast<unsigned char>(a[k])) != std::tolower(static_cast<unsigned char>(b[k]))) return false;
  return true;
}

// The head of the request as the server's own parser reads it: as sent,
// less the framing fields, with the length of the body as read.
std::string normalisedHead(http::request<http::string_body>& req) {
  std::string out(req.method_string());
  out += ' ';
  out += std::string(req.target());
  out += req.version() == 10 ? " HTTP/1.0\r\n" : " HTTP/1.1\r\n";
  for (const auto& field : req) {
    const boost::beast::string_view name = field.name_string();
    if (equalsIgnoringCase(name, "Content-Length") || equalsIgnoringCase(name, "Transfer-Encoding") ||
        equalsIgnoringCase(name, "Expect"))
      continue;
    out += std::string(name) + ": " + std::string(field.value()) + "\r\n";
  }
  out += "Content-Length: " + std::to_string(req.body().size()) + "\r\n\r\n";
  return out;
}

// The bytes of one whole request (head, then body) for the server; its
// answer collected.
class BufferStream : public httplib::Stream {
 public:
  BufferStream(const std::string& head, const std::string& body, const std::string& peer, int peerPort,
               const std::string& local, int localPort, int fd)
      : head_(head), body_(body), peer_(peer), local_(local), peerPort_(peerPort), localPort_(localPort), fd_(fd) {}
  bool is_readable() const override { return at_ < head_.size() + body_.size(); }
  bool is_writable() const override { return true; }
  ssize_t read(char* ptr, size_t size) override {
    size_t n = 0;
    if (at_ < head_.size()) {
      n = std::min(size, head_.size() - at_);
      std::memcpy(ptr, head_.data() + at_, n);
    } else {
      const size_t from = at_ - head_.size();
      n = std::min(size, body_.size() - from);
      std::memcpy(ptr, body_.data() + from, n);
    }
    at_ += n;
    return static_cast<ssize_t>(n);
  }
  ssize_t write(const char* ptr, size_t size) override {
    out.append(ptr, size);
    return static_cast<ssize_t>(size);
  }
  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    ip = peer_;
    port = peerPort_;
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    ip = local_;
    port = localPort_;
  }
  socket_t socket() const override { return fd_; }
  std::string out;

 private:
  const std::string& head_;
  const std::string& body_;
  size_t at_ = 0;
  std::string peer_, local_;
  int peerPort_, localPort_, fd_;
};

void addressOf(const sockaddr_storage& a, std::string& ip, int& port) {
  char text[INET6_ADDRSTRLEN] = "";
  if (a.ss_family == AF_INET6) {
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&a);
    inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
    port = ntohs(v6->sin6_port);
  } else {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(&a);
    inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
    port = ntohs(v4->sin_port);
  }
  ip = text;
}

enum class Phase { Idle, Reading, Paused, Dispatched, Writing, Draining };

struct Connection {
  int fd = -1;
  Phase phase = Phase::Idle;
  Clock::time_point since;  // of the phase's deadline: idle or request start, or answer ready
  std::string in;           // bytes read and not yet parsed
  std::unique_ptr<http::request_parser<http::string_body>> parser;
  bool continued = false;   // "100 Continue" sent for this request
  size_t reserved = 0;      // body memory granted to this request (0: within its free share)
  size_t need = 0;          // what it must be granted to be read on (0: nothing)
  unsigned served = 0;
  std::string out;
  size_t sent = 0;
  bool closeAfter = false;
  bool unread = false;      // refused before its request was read whole: drained after the answer
  size_t drained = 0;
  std::string peer, local;
  int peerPort = 0, localPort = 0;
};

struct Job {
  uint64_t connection;
  std::string head, body;
  bool closeConnection;
  Clock::time_point deadline;
  std::string peer, local;
  int peerPort, localPort, fd;
};

struct Done {
  uint64_t connection;
  std::string answer;
  bool closed;
};

}  // namespace

struct HttpFront::State {
  FrontedServer& server;
  int listenFd;
  FrontLimits limits;
  ErrorBody errorBody;
  int epoll = -1;
  int wake = -1;  // eventfd: answers ready or stop
  std::unordered_map<uint64_t, Connection> connections;
  uint64_t nextId = kFirstConnectionId;
  size_t bodyHeld = 0;  // beyond kFreeBodyBytes per connection, and in jobs
  bool stopping = false;
  std::atomic<bool> stopAsked{false};

  std::mutex mutex;
  std::condition_variable work;
  std::deque<Job> jobs;   // whole requests of at most kFreeBodyBytes of body
  std::deque<Job> heavy;  // the larger ones
  std::vector<Done> done;
  unsigned busy = 0;
  unsigned heavyBusy = 0;
  bool workersEnd = false;
  std::vector<std::thread> workers;

  State(FrontedServer& s, int fd, const FrontLimits& l, ErrorBody e)
      : server(s), listenFd(fd), limits(l), errorBody(std::move(e)) {}

  void watch(int fd, uint64_t id, uint32_t events, int op) {
    epoll_event event = {};
    event.events = events;
    event.data.u64 = id;
    epoll_ctl(epoll, op, fd, &event);
  }

  void signalWake() {
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = write(wake, &one, sizeof one);
  }

  void workerLoop() {
    for (;;) {
      Job job;
      bool isHeavy = false;
      {
        std::unique_lock<std::mutex> lock(mutex);
        // Large requests take at most half the workers, so small ones (a
        // search is a few kilobytes) always find one.
        const auto heavyAllowed = [&] { return !heavy.empty() && heavyBusy < std::max(1u, limits.workers / 2); };
        work.wait(lock, [&] { return workersEnd || !jobs.empty() || heavyAllowed(); });
        if (workersEnd) return;
        isHeavy = jobs.empty();
        std::deque<Job>& from = isHeavy ? heavy : jobs;
        job = std::move(from.front());
        from.pop_front();
        ++busy;
        heavyBusy += isHeavy;
      }
      Done d{job.connection, "", job.closeConnection};
      if (Clock::now() >= job.deadline) {
        d.answer = errorAnswer(503, "the request waited longer than its time budget of " +
                                        std::to_string(limits.budgetMs / 1000) + " s (--budget) for a worker");
        d.closed = true;
      } else {
        startRequestBudget(job.deadline);
        BufferStream stream(job.head, job.body, job.peer, job.peerPort, job.local, job.localPort, job.fd);
        bool closed = false;
        try {
          server.handle(stream, job.closeConnection, closed);
          d.answer = std::move(stream.out);
          d.closed = closed || job.closeConnection;
        } catch (...) {
          d.answer = errorAnswer(500, "internal error");
          d.closed = true;
        }
      }
      job = Job{};  // the request's bytes go before the loop hears of the answer
      {
        std::lock_guard<std::mutex> lock(mutex);
        done.push_back(std::move(d));
        --busy;
        heavyBusy -= isHeavy;
      }
      work.notify_all();
      signalWake();
    }
  }

  std::string errorAnswer(int status, const std::string& message) const {
    const std::string body = errorBody(status, message);
    return "HTTP/1.1 " + std::to_string(status) + " " + reasonOf(status) +
           "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n" + limits.errorHeaders + "\r\n" + body;
  }

  void close(uint64_t id) {
    auto found = connections.find(id);
    if (found == connections.end()) return;
    release(found->second);
    ::close(found->second.fd);
    connections.erase(found);
  }

  void release(Connection& c) {
    bodyHeld -= c.reserved;
    c.reserved = 0;
    c.need = 0;
  }

  // Grants the request its body memory if the budget has room, or if no
  // other request holds any (so one larger than the budget still goes).
  bool grant(Connection& c) {
    if (c.reserved >= c.need) return true;
    if (bodyHeld + c.need > limits.bodyMemory && bodyHeld != 0) return false;
    bodyHeld += c.need - c.reserved;
    c.reserved = c.need;
    return true;
  }

  // Answers at once and closes after the answer (a refused request).
  void refuse(uint64_t id, Connection& c, int status, const std::string& message) {
    release(c);
    c.parser.reset();
    c.in.clear();
    c.unread = true;
    startWriting(id, c, errorAnswer(status, message), true);
  }

  void startWriting(uint64_t id, Connection& c, std::string answer, bool closeAfter) {
    c.out = std::move(answer);
    c.sent = 0;
    c.closeAfter = closeAfter;
    c.phase = Phase::Writing;
    c.since = Clock::now();
    watch(c.fd, id, EPOLLOUT, EPOLL_CTL_MOD);
    writeSome(id, c);
  }

  void writeSome(uint64_t id, Connection& c) {
    while (c.sent < c.out.size()) {
      const ssize_t n = send(c.fd, c.out.data() + c.sent, c.out.size() - c.sent, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
      if (n <= 0) return close(id);
      c.sent += static_cast<size_t>(n);
    }
    if (c.unread && !stopping) {
      // The rest of the refused request is read and dropped for a moment, so
      // that closing with it unread does not reset the answer away.
      shutdown(c.fd, SHUT_WR);
      c.phase = Phase::Draining;
      c.since = Clock::now();
      watch(c.fd, id, EPOLLIN, EPOLL_CTL_MOD);
      return;
    }
    if (c.closeAfter || stopping) return close(id);
    // Kept alive: the next request, perhaps already read in part.
    c.out.clear();
    ++c.served;
    c.phase = Phase::Idle;
    c.since = Clock::now();
    watch(c.fd, id, EPOLLIN, EPOLL_CTL_MOD);
    if (!c.in.empty()) {
      c.phase = Phase::Reading;
      parse(id, c);
    }
  }

  void accept(Clock::time_point now) {
    for (int k = 0; k < 256; ++k) {
      sockaddr_storage peer = {};
      socklen_t size = sizeof peer;
      const int fd = accept4(listenFd, reinterpret_cast<sockaddr*>(&peer), &size, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd < 0) {
        if (errno == EINTR || errno == ECONNABORTED) continue;
        return;  // EAGAIN, or out of descriptors: the next event retries
      }
      if (connections.size() >= limits.maxConnections && !evictOne()) {
        ::close(fd);
        continue;
      }
      const uint64_t id = nextId++;
      Connection& c = connections[id];
      c.fd = fd;
      c.since = now;
      addressOf(peer, c.peer, c.peerPort);
      sockaddr_storage local = {};
      size = sizeof local;
      getsockname(fd, reinterpret_cast<sockaddr*>(&local), &size);
      addressOf(local, c.local, c.localPort);
      watch(fd, id, EPOLLIN, EPOLL_CTL_ADD);
    }
  }

  // Makes room at the connection limit: the connection idle the longest,
  // else the one whose request head has been arriving the longest.
  bool evictOne() {
    uint64_t victim = 0;
    Clock::time_point oldest = Clock::time_point::max();
    for (int pass = 0; pass < 2 && victim == 0; ++pass)
      for (const auto& [id, c] : connections) {
        const bool candidate = pass == 0 ? c.phase == Phase::Idle
                                         : c.phase == Phase::Reading && !(c.parser && c.parser->is_header_done());
        if (candidate && c.since < oldest) {
          oldest = c.since;
          victim = id;
        }
      }
    if (victim == 0) return false;
    close(victim);
    return true;
  }

  void readable(uint64_t id, Connection& c) {
    if (c.phase != Phase::Idle && c.phase != Phase::Reading && c.phase != Phase::Draining) return;
    char piece[kReadPiece];
    const ssize_t n = recv(c.fd, piece, sizeof piece, MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
    if (n <= 0) return close(id);
    if (c.phase == Phase::Draining) {
      c.drained += static_cast<size_t>(n);
      if (c.drained > kDrainBytes) close(id);
      return;
    }
    if (c.phase == Phase::Idle) {
      c.phase = Phase::Reading;
      c.since = Clock::now();
    }
    c.in.append(piece, static_cast<size_t>(n));
    parse(id, c);
  }

  void parse(uint64_t id, Connection& c) {
    if (!c.parser) {
      c.parser = std::make_unique<http::request_parser<http::string_body>>();
      c.parser->header_limit(static_cast<std::uint32_t>(limits.maxHeadBytes));
      c.parser->body_limit(static_cast<std::uint64_t>(limits.maxBodyBytes));
      c.parser->eager(true);
      c.continued = false;
    }
    while (!c.in.empty()) {
      boost::system::error_code ec;
      const size_t used = c.parser->put(boost::asio::buffer(c.in.data(), c.in.size()), ec);
      c.in.erase(0, used);
      if (ec == http::error::need_more) break;
      if (ec) {
        if (ec == http::error::header_limit)
          return refuse(id, c, 431, "request head over " + std::to_string(limits.maxHeadBytes) + " bytes");
        if (ec == http::error::body_limit)
          return refuse(id, c, 413, "upload too large: the limit is " + std::to_string(limits.maxBodyBytes) + " bytes");
        return refuse(id, c, 400, "bad request: " + ec.message());
      }
      if (c.parser->is_done()) break;
      if (used == 0) break;
    }
    if (c.parser->is_header_done() && !c.continued && !c.parser->is_done()) {
      c.continued = true;
      // A declared length (within the limit, the parser saw to that) is held
      // in one block, not in doublings; a body beyond the free share needs
      // its memory granted (all it may grow to, for a chunked one).
      const auto length = c.parser->content_length();
      if (length) c.parser->get().body().reserve(*length);
      const size_t need = length ? static_cast<size_t>(*length) : limits.maxBodyBytes;
      c.need = need > kFreeBodyBytes ? need + kFreeBodyBytes : 0;
      const auto expect = c.parser->get()[http::field::expect];
      if (equalsIgnoringCase(expect, "100-continue")) {
        static const char kContinue[] = "HTTP/1.1 100 Continue\r\n\r\n";
        [[maybe_unused]] const ssize_t n = send(c.fd, kContinue, sizeof kContinue - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
      }
    }
    if (c.parser->is_done()) return dispatch(id, c);
    // Past its free share, a body waits until its memory is granted.
    const size_t held = c.in.size() + c.parser->get().body().size();
    if (c.need > 0 && !grant(c) && held >= kFreeBodyBytes) {
      c.phase = Phase::Paused;
      watch(c.fd, id, 0, EPOLL_CTL_MOD);
    }
  }

  // Resumes the paused requests whose memory can now be granted, the
  // longest waiting first.
  void resumePaused() {
    std::vector<std::pair<Clock::time_point, uint64_t>> paused;
    for (const auto& [id, c] : connections)
      if (c.phase == Phase::Paused) paused.emplace_back(c.since, id);
    std::sort(paused.begin(), paused.end());
    for (const auto& [since, id] : paused) {
      Connection& c = connections[id];
      if (!grant(c)) return;
      c.phase = Phase::Reading;
      watch(c.fd, id, EPOLLIN, EPOLL_CTL_MOD);
    }
  }

  void dispatch(uint64_t id, Connection& c) {
    http::request<http::string_body> req = c.parser->release();
    c.parser.reset();
    const bool keepAlive = req.keep_alive() && c.served + 1 < limits.keepAliveRequests && !stopping;
    Job job{id, normalisedHead(req), std::move(req.body()), !keepAlive, after(c.since, limits.budgetMs), c.peer,
            c.local, c.peerPort, c.localPort, c.fd};
    // Its grant, if any, is kept until its answer is back.
    c.phase = Phase::Dispatched;
    watch(c.fd, id, 0, EPOLL_CTL_MOD);
    {
      std::lock_guard<std::mutex> lock(mutex);
      (job.body.size() > kFreeBodyBytes ? heavy : jobs).push_back(std::move(job));
    }
    work.notify_all();
  }

  void takeAnswers() {
    std::vector<Done> ready;
    {
      std::lock_guard<std::mutex> lock(mutex);
      ready.swap(done);
    }
    for (Done& d : ready) {
      auto found = connections.find(d.connection);
      if (found == connections.end()) continue;
      Connection& c = found->second;
      release(c);
      startWriting(d.connection, c, std::move(d.answer), d.closed);
    }
    resumePaused();
  }

  // Closes what is overdue; the next deadline.
  Clock::time_point expire(Clock::time_point now) {
    Clock::time_point next = Clock::time_point::max();
    std::vector<std::pair<uint64_t, int>> overdue;  // id, 0 close or 408
    for (auto& [id, c] : connections) {
      Clock::time_point until = Clock::time_point::max();
      if (c.phase == Phase::Idle) until = after(c.since, c.served == 0 ? limits.readMs : limits.idleMs);
      if (c.phase == Phase::Reading || c.phase == Phase::Paused) until = after(c.since, limits.readMs);
      if (c.phase == Phase::Writing) until = after(c.since, limits.writeMs);
      if (c.phase == Phase::Draining) until = after(c.since, kDrainMs);
      if (until == Clock::time_point::max()) continue;
      if (now >= until)
        overdue.emplace_back(id, c.phase == Phase::Reading || c.phase == Phase::Paused ? 408 : 0);
      else
        next = std::min(next, until);
    }
    for (const auto& [id, status] : overdue) {
      Connection& c = connections[id];
      if (status == 408 && c.phase != Phase::Writing)
        refuse(id, c, 408, "the request did not arrive whole within " + std::to_string(limits.readMs / 1000) + " s");
      else
        close(id);
    }
    return next;
  }
};

HttpFront::HttpFront(FrontedServer& server, int listenFd, const FrontLimits& limits, ErrorBody errorBody)
    : state_(new State(server, listenFd, limits, std::move(errorBody))) {
  State& s = *state_;
  s.epoll = epoll_create1(EPOLL_CLOEXEC);
  s.wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  s.watch(s.listenFd, kListenerId, EPOLLIN, EPOLL_CTL_ADD);
  s.watch(s.wake, kWakeId, EPOLLIN, EPOLL_CTL_ADD);
  for (unsigned k = 0; k < std::max(1u, limits.workers); ++k) s.workers.emplace_back([&s] { s.workerLoop(); });
}

HttpFront::~HttpFront() {
  // Workers still running (abandoned at stop) keep the state: it is not freed then.
  if (state_->workers.empty()) delete state_;
}

void HttpFront::stop() {
  state_->stopAsked = true;
  state_->signalWake();
}

void HttpFront::run(unsigned* abandoned) {
  State& s = *state_;
  epoll_event events[256];
  Clock::time_point stopBy = Clock::time_point::max();
  for (;;) {
    Clock::time_point now = Clock::now();
    Clock::time_point next = s.expire(now);
    if (s.stopping) {
      if (s.connections.empty() || now >= stopBy) break;
      next = std::min(next, stopBy);
    }
    int timeoutMs = -1;
    if (next != Clock::time_point::max())
      timeoutMs = static_cast<int>(std::max<long long>(
          0, std::min<long long>(60000, std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count() + 1)));
    const int ready = epoll_wait(s.epoll, events, 256, timeoutMs);
    for (int k = 0; k < ready; ++k) {
      const uint64_t id = events[k].data.u64;
      if (id == kListenerId) {
        if (!s.stopping) s.accept(Clock::now());
      } else if (id == kWakeId) {
        uint64_t count;
        [[maybe_unused]] const ssize_t n = read(s.wake, &count, sizeof count);
        s.takeAnswers();
        if (s.stopAsked && !s.stopping) {
          s.stopping = true;
          stopBy = Clock::now() + kStopGrace;
          epoll_ctl(s.epoll, EPOLL_CTL_DEL, s.listenFd, nullptr);
          ::close(s.listenFd);
          std::vector<uint64_t> waiting;
          for (const auto& [cid, c] : s.connections)
            if (c.phase != Phase::Dispatched && c.phase != Phase::Writing) waiting.push_back(cid);
          for (uint64_t cid : waiting) s.close(cid);
        }
      } else {
        auto found = s.connections.find(id);
        if (found == s.connections.end()) continue;
        if (found->second.phase == Phase::Writing)
          s.writeSome(id, found->second);
        else
          s.readable(id, found->second);
      }
    }
    // Memory freed by closed connections goes to the requests waiting for it.
    s.resumePaused();
  }
  while (!s.connections.empty()) s.close(s.connections.begin()->first);
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    s.workersEnd = true;
    s.jobs.clear();
    s.heavy.clear();
  }
  s.work.notify_all();
  // Workers that end within the grace are joined; the others (a request
  // still computing) are left to the process's end.
  const Clock::time_point joinBy = Clock::now() + kStopGrace;
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(s.mutex);
      if (s.busy == 0) break;
    }
    if (Clock::now() >= joinBy) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  unsigned left = 0;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    left = s.busy;
  }
  if (left == 0) {
    for (std::thread& t : s.workers) t.join();
    s.workers.clear();
  } else {
    for (std::thread& t : s.workers) t.detach();
  }
  if (abandoned) *abandoned = left;
}
