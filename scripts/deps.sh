#!/usr/bin/env bash
# Installs the Debian packages the build needs, when any is missing.
# Usage: scripts/deps.sh run|test|package
set -euo pipefail

pkgs=(build-essential cmake pkg-config libsdl2-dev libvorbis-dev libogg-dev
      libpng-dev libhwy-dev libgl-dev libgl1-mesa-dri libcpp-httplib-dev libsqlite3-dev libpq-dev
      libavcodec-dev libavformat-dev libavutil-dev)
if [ "${1:-run}" = test ]; then
  pkgs+=(libswscale-dev libgtest-dev libgmock-dev libbenchmark-dev libpixman-1-dev libx11-dev xvfb xauth xdotool desktop-file-utils man-db
        chromium postgresql)
  # promtool (in prometheus) checks the score server's /metrics.
  pkgs+=(prometheus)
  # The replay checker is also built for aarch64 and run under qemu-user: Debian's cross
  # compiler and the arm64 builds of the libraries it links (multiarch).
  pkgs+=(g++-aarch64-linux-gnu binutils-aarch64-linux-gnu qemu-user libc6-dev-arm64-cross
        libstdc++6:arm64 libpng-dev:arm64 libvorbis-dev:arm64 libogg-dev:arm64 zlib1g-dev:arm64)
fi

# The Debian packages: dpkg-shlibdeps (in dpkg-dev) works out their dependencies, and the
# tests check them with lintian.
case "${1:-run}" in
  package) pkgs+=(dpkg-dev) ;;
  # The server's unit is checked by systemd-analyze (in systemd), and run in its sandbox
  # (util-linux's unshare and setpriv) under strace, with curl posting to it.
  test) pkgs+=(dpkg-dev lintian systemd strace curl util-linux adduser) ;;
esac

missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
# Packages for another architecture need it known to dpkg (the package lists are read anew below).
for p in "${missing[@]}"; do
  case "$p" in
    *:arm64) dpkg --print-foreign-architectures | grep -qx arm64 || "${sudo_cmd[@]}" dpkg --add-architecture arm64 ;;
  esac
done
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
