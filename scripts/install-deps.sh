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
# of apt, dpkg or debconf: wait for it, up to LOCK_WAIT seconds, instead of failing at once.
# apt-get waits for dpkg's locks itself (DPkg::Lock::Timeout), but fails at once on the
# package lists' lock (apt-get update) and the download folder's, and debconf on its
# database's: such a failure, which says so, is tried again every few seconds.
LOCK_WAIT=600
LOCKED='Could not get lock|is locked by another process'
while_locked() {
  local deadline=$((SECONDS + LOCK_WAIT)) said=""
  local log
  log=$(mktemp)
  until "$@" >"$log" 2>&1; do
    if ! grep -Eq "$LOCKED" "$log" || [ "$SECONDS" -ge "$deadline" ]; then
      cat "$log" >&2
      rm -f "$log"
      return 1
    fi
    if [ -z "$said" ]; then
      echo "Waiting for another package manager to finish (at most ${LOCK_WAIT} s):" >&2
      grep -m 1 -E "$LOCKED" "$log" >&2
      said=1
    fi
    sleep 3
  done
  cat "$log"
  rm -f "$log"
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
  answers=$(mktemp)
  trap 'rm -f "$answers"' EXIT
  echo 'wireshark-common wireshark-common/install-setuid boolean false' >"$answers"
  while_locked $SUDO debconf-set-selections "$answers"
  while_locked $SUDO apt-get -o DPkg::Lock::Timeout="$LOCK_WAIT" update -qq
  while_locked $SUDO apt-get -o DPkg::Lock::Timeout="$LOCK_WAIT" install -y -qq --no-install-recommends "${missing[@]}"
fi

# Pinned npm packages (sources compiled by CMake, and the outside judges the tests run
# under Node); scripts never run.
if [ ! -f node_modules/.package-lock.json ] || ! cmp -s package-lock.json node_modules/.zorvik-lock; then
  npm ci --ignore-scripts --no-audit --no-fund --loglevel=error
  cp package-lock.json node_modules/.zorvik-lock
fi
