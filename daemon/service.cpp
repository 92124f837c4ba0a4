/*
 * Brings the device database and then the listening socket up, and takes both down again. The
 * state lives in the globals database and sockfd, with deviceStateHeld marking whether there is a
 * database to unload. A failed start leaves its pieces in place for stopService to release.
 */
#include "service.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

#include "daemon_state.h"
#include "log_message.h"
#include "qel.h"

namespace {

bool deviceStateHeld = false;

bool loadDatabase() {
  qel::_sequences_buffers host = qel::load_DB_from_disk("qel-sw.db");
  if (host.values == nullptr || host.indices == nullptr) {
    std::free(host.values);
    std::free(host.indices);
    return false;
  }
  database = qel::load_DB_to_GPU(&host);
  // Set before the result is checked, so that stopService also unloads a database that was only
  // partly placed.
  deviceStateHeld = true;
  log_message(kDaemonLog, "Loading database into GPU memory");
  std::free(host.values);
  std::free(host.indices);
  return database.values != nullptr && database.indices != nullptr && database.results != nullptr &&
         database.kernel != nullptr;
}

bool openListeningSocket() {
  sockfd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (sockfd < 0) {
    log_message(kDaemonLog, "ERROR opening socket");
    return false;
  }
  const int on = 1;
  setsockopt(sockfd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  address.sin_port = htons(kServicePort);
  if (bind(sockfd, reinterpret_cast<const sockaddr*>(&address), sizeof address) < 0) {
    log_message(kDaemonLog, "ERROR on binding");
    // sockfd stays open here; stopService closes it.
    return false;
  }
  if (listen(sockfd, 5) < 0) {
    log_message(kDaemonLog, "ERROR on listen");
    return false;
  }
  return true;
}

}  // namespace

// Without a database no socket is opened.
bool startService() { return loadDatabase() && openListeningSocket(); }

void stopService() {
  if (deviceStateHeld) {
    qel::unloadDB_from_GPU(&database);
    database = {};
    deviceStateHeld = false;
  }
  if (sockfd >= 0) {
    close(sockfd);
    // Marks it as closed, so a second call cannot close a descriptor that has since reused the
    // number.
    sockfd = -1;
  }
}
