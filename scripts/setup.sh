#!/usr/bin/env bash
# Installs what the project needs on a Debian 12 machine: run as root; safe to run again.
set -euo pipefail

packages=(
  g++ clang libclang-rt-14-dev cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-l10n-tools qt6-tools-dev-tools qt6-translations-l10n libgl1-mesa-dev
  libqscintilla2-qt6-dev
  gsoap libgsoap-dev libssl-dev
  libpugixml-dev libfreexl-dev libgsf-1-dev duktape-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  tshark iproute2 iputils-ping util-linux fonts-dejavu-core xvfb xauth
  openbox libxcb1-dev
  libmodbus-dev python3-pymodbus python3-serial-asyncio socat
)

# A freshly booted machine often runs its own apt (unattended upgrades) for a while: wait for its lock
# instead of failing at once.
apt_wait=(-o DPkg::Lock::Timeout=600)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  if [ "$(id -u)" != 0 ]; then
    echo "setup: run as root to install: ${missing[*]}" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  echo "wireshark-common wireshark-common/install-setuid boolean false" | debconf-set-selections
  apt-get update -q "${apt_wait[@]}"
  apt-get install -y -q --no-install-recommends "${apt_wait[@]}" "${missing[@]}"
fi

# Node.js runs the BACnet client that the interop tests use as a peer.
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  if [ "$(id -u)" = 0 ]; then
    export DEBIAN_FRONTEND=noninteractive
    apt-get install -y -q --no-install-recommends "${apt_wait[@]}" nodejs npm
  fi
fi

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
peers="$root/tests/peers"
if [ -f "$peers/package-lock.json" ] && [ ! -d "$peers/node_modules" ]; then
  (cd "$peers" && npm ci --no-audit --no-fund)
fi
