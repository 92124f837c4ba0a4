// qelSrv: search daemon on TCP port 20000 over the database "qel-sw.db".
#include <cstdlib>

#include "daemonize.h"
#include "log_message.h"
#include "serve_loop.h"
#include "service.h"
#include "signals.h"

int main() {
  daemonize();
  if (!openWakePipe() || !startService()) {
    log_message(kDaemonLog, "Start-up failed, qelSrv stops");
    stopService();
    return 1;
  }
  serveForever();
}
