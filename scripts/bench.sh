#!/usr/bin/env bash
# Builds and runs the benchmarks (Release), the windowed ones on a virtual display.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh test
cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/bench -j"$(nproc)"
for b in build/bench/bench/bench_*; do
  [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  LIBGL_ALWAYS_SOFTWARE=1 SDL_AUDIODRIVER=dummy xvfb-run -a -s "-screen 0 1280x1024x24" "$b" "$@"
done
# The real program from outside: start-up, CPU per frame and pacing (see bench_window.sh).
echo "== zerov-vexon in a window"
scripts/bench_window.sh build/bench/zerov-vexon
