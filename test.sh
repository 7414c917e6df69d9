#!/usr/bin/env bash
# Builds Zerov Vexon and runs every test: the headless tests, the real-window tests under
# Xvfb, and the soak test and the fuzz tests (settings file, replays) under AddressSanitizer
# and UndefinedBehaviorSanitizer.
# ZV_SOAK_FRAMES=<n> lengthens the soak, ZV_FUZZ_FILES=<n> the settings fuzz test and
# ZV_FUZZ_REPLAYS=<n> the replay fuzz test (default: short runs).
set -euo pipefail
cd "$(dirname "$0")"
scripts/deps.sh test
jobs=$(nproc)

cmake -S . -B build/test -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/test -j"$jobs"
(cd build/test && ctest -j"$jobs" --output-on-failure --timeout 600)

cmake -S . -B build/asan -DCMAKE_BUILD_TYPE=Debug -DZV_SANITIZE=ON >/dev/null
cmake --build build/asan --target zv_tests -j"$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  build/asan/tests/zv_tests --gtest_filter='Soak*:SettingsFuzz*:ReplayFuzz*'
