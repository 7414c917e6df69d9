#!/usr/bin/env bash
# Records the regression demos in tests/demos/ again, for when play has been changed on
# purpose: the same scripted players (an autopilot that aims, shoots and fetches powerups;
# a random player who never leaves) play new games, which replace the old files. Commit the
# new demos with the change, so that review sees play has changed.
# Usage: scripts/record_demos.sh [build folder]   (default build/demos)
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build/demos}"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target zv_tests -j"$(nproc)"
ZV_DEMO_OUT="$PWD/tests/demos" "$build/tests/zv_tests" --gtest_also_run_disabled_tests \
  --gtest_filter='ReplayTest.DISABLED_RecordDemos'
# The new demos must play back as recorded.
"$build/tests/zv_tests" --gtest_filter='ReplayDemos.*'
ls -l tests/demos
git status --short tests/demos
