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

missing=()
for p in "${APT_PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  # wireshark-common asks whether to install dumpcap setuid: answer before it asks.
  echo 'wireshark-common wireshark-common/install-setuid boolean false' | $SUDO debconf-set-selections
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Pinned npm packages (sources compiled by CMake, and the outside judges the tests run
# under Node); scripts never run.
if [ ! -f node_modules/.package-lock.json ] || ! cmp -s package-lock.json node_modules/.zorvik-lock; then
  npm ci --ignore-scripts --no-audit --no-fund --loglevel=error
  cp package-lock.json node_modules/.zorvik-lock
fi
