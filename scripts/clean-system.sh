# shellcheck shell=bash
# Sourced by scripts/test-package: a clean Debian system made from the
# distribution's packages (mmdebstrap), booted with systemd in a container
# of its own (systemd-nspawn, loopback network only), to install the
# packages on and run the services of.
#   make_clean_root DIR DEB...  a root with systemd and what the packages
#                               need, the packages themselves installed and
#                               purged again (their dependencies stay)
#   boot_clean_root DIR         boots it; sets system_pid
#   in_system CMD...            runs a shell command line in the booted system
#   halt_clean_root             stops it
# The packages come from the distribution's mirror when it answers, else
# from the cache of the last run that reached it (QEL_ROOT_CACHE, default
# /var/cache/qel-package-root: its .deb files and package lists).
source "$(dirname "${BASH_SOURCE[0]}")/free-port-daemon.sh"
system_pid=
root_cache=${QEL_ROOT_CACHE:-/var/cache/qel-package-root}

make_clean_root() {
  local dir=$1; shift
  local suite debs=$dir.debs
  suite=$(. /etc/os-release && echo "$VERSION_CODENAME")
  # apt outside hands the packages' paths to dpkg inside the chroot: copies
  # at the same path inside (no bind mounts, which a failed run would leave).
  mkdir -p "$debs" && cp "$@" "$debs/" || return 1
  local common=(--variant=apt --skip=essential/unlink
    --include=systemd-sysv,dbus,curl,iproute2,man-db,pocl-opencl-icd,openmpi-bin)
  for deb in "$debs"/*.deb; do common+=("--include=$deb"); done
  mkdir -p "$root_cache/archives" "$root_cache/lists"
  common+=(--setup-hook="mkdir -p \"\$1$debs\" && cp $debs/*.deb \"\$1$debs/\""
    --setup-hook='mkdir -p "$1/var/cache/apt/archives"'
    --setup-hook="sync-in $root_cache/archives /var/cache/apt/archives"
    --customize-hook="sync-out /var/cache/apt/archives $root_cache/archives"
    --customize-hook='chroot "$1" dpkg --purge qel-web qel-server qel-mpi qel-tables python3-qel qel'
    --customize-hook='chroot "$1" userdel qel || true'
    --customize-hook="rm -rf \"\$1$debs\"")
  # Online: fresh package lists, kept for the next run. Offline: those.
  if mmdebstrap --quiet "${common[@]}" --customize-hook="sync-out /var/lib/apt/lists $root_cache/lists" \
    "$suite" "$dir" >"$dir.log" 2>&1; then
    return 0
  fi
  release_mounts "$dir" && rm -rf "$dir" || return 1
  [ -n "$(ls "$root_cache/lists" 2>/dev/null)" ] || { tail -5 "$dir.log"; return 1; }
  mmdebstrap --quiet --skip=update --setup-hook='mkdir -p "$1/var/lib/apt/lists"' \
    --setup-hook="sync-in $root_cache/lists /var/lib/apt/lists" "${common[@]}" "$suite" "$dir" \
    >>"$dir.log" 2>&1 || { tail -5 "$dir.log"; return 1; }
}

# Unmounts whatever is still mounted under dir (deepest first).
release_mounts() {
  local mount
  awk -v dir="$1/" 'substr($2, 1, length(dir)) == dir { print $2 }' /proc/self/mounts | sort -r |
    while read -r mount; do umount "$mount" || umount -l "$mount"; done
  ! awk -v dir="$1/" 'substr($2, 1, length(dir)) == dir { found = 1 } END { exit !found }' /proc/self/mounts
}

boot_clean_root() {
  local dir=$1
  systemd-nspawn --quiet --register=no --keep-unit --private-network -D "$dir" -b \
    </dev/null >"$dir.boot.log" 2>&1 &
  local nspawn=$!
  system_pid=
  for _ in $(seq 300); do
    system_pid=$(pgrep -P "$nspawn" -x systemd || true)
    [ -n "$system_pid" ] && break
    kill -0 "$nspawn" 2>/dev/null || break
    sleep 0.1
  done
  nspawn_pid=$nspawn
  [ -n "$system_pid" ] || { tail -20 "$dir.boot.log"; return 1; }
  # Until systemd listens, systemctl cannot reach it; then it waits for the
  # boot to end. "degraded" is fine: some units have nothing to do in a
  # container.
  local state
  for _ in $(seq 300); do
    state=$(in_system 'timeout 120 systemctl is-system-running --wait' 2>/dev/null)
    case $state in "" | offline | unknown) ;; *) break ;; esac
    sleep 0.1
  done
  case $state in
    running | degraded) ;;
    *) echo "system: ${state:-not reached}"; in_system 'systemctl --failed --no-pager'; return 1 ;;
  esac
}

in_system() {
  nsenter --target "$system_pid" --mount --uts --ipc --net --pid --cgroup -- \
    env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LC_ALL=C.UTF-8 /bin/sh -c "$1"
}

halt_clean_root() {
  [ -n "${nspawn_pid:-}" ] || return 0
  stop_process "$nspawn_pid" 30
  nspawn_pid=
  system_pid=
}
