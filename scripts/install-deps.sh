#!/usr/bin/env bash
# Installs what the build and the tests need; does nothing when all is present.
set -euo pipefail
cd "$(dirname "$0")/.."

APT_PACKAGES=(
  build-essential g++ cmake ninja-build make pkg-config git
  clang libclang-rt-14-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  librust-blake3-dev libfmt-dev nlohmann-json3-dev libdeflate-dev zlib1g-dev
  libsdl2-dev xvfb xauth
  chromium libx11-dev libxtst-dev
  # Outside judges of what the program writes: WAV audio, PCAP/PCAPNG captures, SPICE
  # netlists, NEC-2 decks, CBOR bundles, FITS headers, SCPI over TCP, BLAKE3 digests.
  python3 sox tshark wireshark-common ngspice nec2c lxi-tools python3-cbor2 python3-astropy b3sum
  # GNU time: the peak memory of whole processes in the benchmark scripts.
  time
  # strace: a signal delivered at the very system call a test names (a kill mid-sync).
  strace
  # The house format's check (.clang-format).
  clang-format
)
# Node's npm may come from another packaging of Node.js: ask for it only when absent.
command -v npm >/dev/null 2>&1 || APT_PACKAGES+=(nodejs npm)

# Another package manager at work (an unattended upgrade, a second install) holds the locks
# of apt, dpkg or debconf: wait for it, up to LOCK_WAIT seconds, instead of failing at once,
# and say so at once. apt-get waits for dpkg's locks itself (DPkg::Lock::Timeout), silently
# under -qq: their holder is named before it starts. It fails at once on the package lists'
# lock (apt-get update) and the download folder's, and debconf on its database's: such a
# failure, which says so, is tried again every LOCK_RETRY_SECONDS.
LOCK_WAIT=600
LOCK_RETRY_SECONDS=${LOCK_RETRY_SECONDS:-3}
DPKG_LOCKS=${DPKG_LOCKS:-/var/lib/dpkg/lock-frontend /var/lib/dpkg/lock}
LOCKED='Could not get lock|is locked by another process'

# Says which process holds one of DPKG_LOCKS, if one does. apt and dpkg take them with
# fcntl, which /proc/locks lists by device (major:minor, in hex) and inode.
say_dpkg_lock_holder() {
  local locks path major minor inode key type pid file name
  read -ra locks <<<"$DPKG_LOCKS"
  for path in "${locks[@]}"; do
    read -r major minor inode < <(stat -c '%Hd %Ld %i' "$path" 2>/dev/null) || continue
    key=$(printf '%02x:%02x:%s' "$major" "$minor" "$inode")
    while read -r _ type _ _ pid file _; do
      if [ "$type" = POSIX ] && [ "$file" = "$key" ]; then
        name=$(cat "/proc/$pid/comm" 2>/dev/null) || name="?"
        echo "Waiting for another package manager to finish (at most ${LOCK_WAIT} s):" \
          "$path is held by process $pid ($name)" >&2
        return
      fi
    done </proc/locks
  done
}

# The lines of standard input that are not in the file $1, each as it comes.
unseen() {
  grep --line-buffered -vxF -f "$1" || [ "$?" -eq 1 ]
}

# Runs the command, trying it again while it fails on a lock. Its standard output goes
# straight through; its standard error too, as it comes, and into a log that tells a lock
# from any other failure. Lines that an earlier try showed already (the same lock's words,
# every few seconds) are not shown again.
while_locked() {
  local deadline=$((SECONDS + LOCK_WAIT)) said="" log="$work/log" shown="$work/shown"
  : >"$shown"
  until { "$@" 2>&1 >&3 3>&- | tee "$log" | unseen "$shown" >&2; } 3>&1; do
    if ! grep -Eq "$LOCKED" "$log"; then
      return 1
    fi
    if [ "$SECONDS" -ge "$deadline" ]; then
      echo "Still locked after ${LOCK_WAIT} s: giving up." >&2
      return 1
    fi
    if [ -z "$said" ]; then
      echo "Waiting for another package manager to finish (at most ${LOCK_WAIT} s)," \
        "asking again every ${LOCK_RETRY_SECONDS} s." >&2
      said=1
    fi
    cat "$log" >>"$shown"
    sleep "$LOCK_RETRY_SECONDS"
  done
}

missing=()
for p in "${APT_PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  # wireshark-common asks whether to install dumpcap setuid: answer before it asks (from a
  # file, so that a second try reads it again).
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  echo 'wireshark-common wireshark-common/install-setuid boolean false' >"$work/answers"
  while_locked $SUDO debconf-set-selections "$work/answers"
  while_locked $SUDO apt-get -o DPkg::Lock::Timeout="$LOCK_WAIT" update -qq
  say_dpkg_lock_holder
  while_locked $SUDO apt-get -o DPkg::Lock::Timeout="$LOCK_WAIT" install -y -qq --no-install-recommends "${missing[@]}"
fi

# Pinned npm packages (sources compiled by CMake, and the outside judges the tests run
# under Node); scripts never run.
if [ ! -f node_modules/.package-lock.json ] || ! cmp -s package-lock.json node_modules/.zorvik-lock; then
  npm ci --ignore-scripts --no-audit --no-fund --loglevel=error
  cp package-lock.json node_modules/.zorvik-lock
fi
