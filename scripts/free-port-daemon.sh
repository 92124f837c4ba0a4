# shellcheck shell=bash
# Sourced by scripts: runs qelSrv in the foreground on a free TCP port.
#   start_daemon QELSRV DIR   sets srv_pid and srv_port; 1 when it did not start
#   stop_daemon               SIGTERM, then SIGKILL after 10 s
#   stop_process PID SECONDS  the same for any child process
srv_pid=
srv_port=

free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

port_listening() {
  local hex
  hex=$(printf ':%04X' "$1")
  awk -v hex="$hex" 'FNR > 1 && $4 == "0A" && substr($2, length($2) - 4) == hex { found = 1 } END { exit !found }' \
    /proc/net/tcp /proc/net/tcp6 2>/dev/null
}

start_daemon() {
  local program=$1 dir=$2
  srv_port=$(free_port) || return 1
  "$program" --dir "$dir" --port "$srv_port" --address 127.0.0.1 --foreground \
    >"$dir/stdout.txt" 2>"$dir/stderr.txt" </dev/null 9>&- &
  srv_pid=$!
  for _ in $(seq 600); do
    port_listening "$srv_port" && return 0
    kill -0 "$srv_pid" 2>/dev/null || break
    sleep 0.1
  done
  echo "qelSrv did not start on port $srv_port:" >&2
  cat "$dir/stderr.txt" >&2
  stop_daemon
  return 1
}

# stop_process PID SECONDS: SIGTERM, then SIGKILL after SECONDS; reaps it.
stop_process() {
  kill -TERM "$1" 2>/dev/null || true
  for _ in $(seq "$(($2 * 10))"); do kill -0 "$1" 2>/dev/null || break; sleep 0.1; done
  kill -KILL "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
}

stop_daemon() {
  [ -n "$srv_pid" ] || return 0
  stop_process "$srv_pid" 10
  srv_pid=
}
