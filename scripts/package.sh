#!/usr/bin/env bash
# Builds a release of Zerov Vexon with Debian's hardening flags and packs it with CPack as two
# packages, zerov-vexon_<version>_<arch>.deb (the game) and zerov-scores_<version>_<arch>.deb
# (the score server as a service); prints where they are.
# Usage: scripts/package.sh [folder for the .deb, default build/package]
set -euo pipefail
out=$(realpath -m "${1:-$(dirname "$0")/../build/package}")
cd "$(dirname "$0")/.."
scripts/deps.sh package

# The compiler and linker flags Debian builds its own packages with (stack protector,
# fortified functions, read-only relocations bound at start).
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cflags="$(dpkg-buildflags --get CFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
cxxflags="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
ldflags=$(dpkg-buildflags --get LDFLAGS)

build=build/package
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DZV_TESTS=OFF \
  -DCMAKE_C_FLAGS="$cflags" -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags" >/dev/null
cmake --build "$build" -j"$(nproc)"

version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
arch=$(dpkg --print-architecture)
debs=("$out/zerov-vexon_${version}_$arch.deb" "$out/zerov-scores_${version}_$arch.deb")
rm -f "${debs[@]}"
cpack --config "$build/CPackConfig.cmake" -B "$out" >"$build/cpack.log" 2>&1 ||
  { cat "$build/cpack.log"; exit 1; }
for deb in "${debs[@]}"; do
  [ -f "$deb" ] || { echo "cpack made no $deb:"; cat "$build/cpack.log"; exit 1; }
done
rm -rf "$out/_CPack_Packages"   # CPack's staging tree
printf '%s\n' "${debs[@]}"
