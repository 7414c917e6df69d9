#!/usr/bin/env bash
# Measures the real program from outside, in a real window on a virtual display with Mesa's
# software renderer: launch to the first non-black frame, CPU of the whole process per
# presented frame, and frame pacing, in idle play and in a busy scene (the ship turning and
# firing), each over a run of SECONDS (default 30) seconds of play.
#
# The program is driven through two environment hooks of its platform layer: ZV_INPUT_SCRIPT
# (keys pressed and let go at given frames) and ZV_FRAME_LOG (the real time after each
# presented frame, whether a frame had a lit pixel, and the processor time of the whole process,
# all threads and so the renderer's included). Nothing polls the program while it runs.
#
# Usage: scripts/bench_window.sh [program] [seconds]   (program defaults to the Release build)
set -euo pipefail
cd "$(dirname "$0")/.."
exe=${1:-}
seconds=${2:-${SECONDS_TO_RUN:-30}}
if [ -z "$exe" ]; then
  scripts/deps.sh run >/dev/null
  cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DZV_TESTS=OFF >/dev/null
  cmake --build build/release --target zerov-vexon window_floor -j2 >/dev/null
  exe=build/release/zerov-vexon
fi
exe=$(realpath "$exe")
# The empty window to compare the launch with, from the same build (left out when not built).
floor="$(dirname "$exe")/tools/window_floor/window_floor"
# The whole measurement runs on one virtual display.
if [ -z "${ZV_BENCH_ON_DISPLAY:-}" ]; then
  ZV_BENCH_ON_DISPLAY=1 exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$exe" "$seconds"
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Mesa keeps the shader code it compiles in a cache on disk. The runs share one of their own,
# empty at first: the first run's launch is a first start after installing (every shader
# compiled), the second one's the usual start (shaders from the cache).
export MESA_SHADER_CACHE_DIR="$work/shader-cache"

# One measured run: $1 name, $2 input script, $3 what the launch figure is. Frames from 1 s of
# play to the end are measured. Every run starts from an empty home folder (a first start).
run() {
  local name=$1 script=$2 launch=$3
  local log="$work/$name.log"
  mkdir -p "$work/$name-home/Documents"
  local frames=$((60 * (seconds + 2)))
  # A first start asks for a name: one letter and Return; then Return on the menu starts a game.
  # Control (Left) with Q ends the program once the span is over.
  script="5+82 6-82 10+13 11-13 20+13 21-13 $script $((frames))+162 $((frames))+81"
  local start_ns
  start_ns=$(date +%s%N)
  # The program logs its own times and processor use; nothing polls it while it runs, so the
  # measurement takes no processor time from it.
  HOME="$work/$name-home" ZV_FRAME_LOG="$log" ZV_INPUT_SCRIPT="$script" \
    LIBGL_ALWAYS_SOFTWARE=1 SDL_AUDIODRIVER=dummy "$exe" >/dev/null 2>&1 || true
  python3 - "$log" "$start_ns" "$name" "$launch" <<'PY'
import sys
log, start_ns, name, launch = sys.argv[1:]
rows = [l.split() for l in open(log) if l.strip()]
t = [int(r[1]) for r in rows]
cpu = [int(r[3]) for r in rows]
lit = next((int(r[1]) for r in rows if r[2] == '1'), None)
print(f"[{name}] frames presented: {len(rows)}")
if lit is not None:
    print(f"[{name}] launch to first non-black frame ({launch}): {(lit - int(start_ns)) / 1e6:.0f} ms")
# Play starts with the menu's Return after frame 21; measured from one second into play to the
# frame before the one that ends the program.
first, last = 81, len(rows) - 2
iv = [(b - a) / 1e6 for a, b in zip(t[first:last], t[first + 1:last + 1])]
if iv:
    span = (t[last] - t[first]) / 1e9
    s = sorted(iv)
    p99 = s[min(len(s) - 1, int(round(0.99 * (len(s) - 1))))]
    print(f"[{name}] pacing over {span:.1f} s: {len(iv) / span:.2f} fps, mean interval {sum(iv) / len(iv):.2f} ms, "
          f"p99 {p99:.2f} ms, max {s[-1]:.2f} ms, intervals > 34 ms: {sum(1 for x in iv if x > 34)}, > 18 ms: {sum(1 for x in iv if x > 18)}")
    cpu_ms = (cpu[last] - cpu[first]) / 1e6
    print(f"[{name}] CPU per presented frame (whole process): {cpu_ms / (last - first):.2f} ms "
          f"({cpu_ms / 1000:.1f} s over {last - first} frames)")
PY
}

echo "== $(basename "$exe"), ${seconds} s per scene, $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
# Idle play: no keys in play. Busy: turning left and firing all the time from frame 30.
run idle "" "shader cache empty"
run busy "30+37 30+162" "shader cache filled"

# Launch again, five times alternately beside an empty OpenGL window that presents one triangle
# (tools/window_floor), once as it is and once presenting a black frame before the triangle as
# the game must: all with their shader code in the cache, each launch from a fresh home folder,
# the game ended a few frames after its first lit one. The floor is what the display, SDL and
# the OpenGL driver take before any program here can show a lit frame.
launch_once() {
  local log="$work/launch.log" home="$work/launch-home"
  rm -rf "$home" "$log"
  mkdir -p "$home/Documents"
  local start_ns
  start_ns=$(date +%s%N)
  HOME="$home" ZV_FRAME_LOG="$log" ZV_INPUT_SCRIPT="5+162 5+81" \
    LIBGL_ALWAYS_SOFTWARE=1 SDL_AUDIODRIVER=dummy "$@" >/dev/null 2>&1 || true
  awk -v s="$start_ns" '$3 == 1 { printf "%.0f\n", ($2 - s) / 1e6; exit }' "$log" 2>/dev/null
}
median() { sort -n | awk '{ a[NR] = $1 } END { if (NR) print a[int((NR + 1) / 2)]; else print "-" }'; }
if [ -x "$floor" ]; then
  launch_once "$floor" >/dev/null
  game_ms=() floor_ms=() black_ms=()
  for _ in 1 2 3 4 5; do
    game_ms+=("$(launch_once "$exe")")
    floor_ms+=("$(launch_once "$floor")")
    black_ms+=("$(launch_once "$floor" --black-first)")
  done
  echo "[launch] to the first non-black frame, shader cache filled, median of 5: game $(printf '%s\n' "${game_ms[@]}" | median) ms (${game_ms[*]}), empty OpenGL window $(printf '%s\n' "${floor_ms[@]}" | median) ms (${floor_ms[*]}), the same with a black frame first $(printf '%s\n' "${black_ms[@]}" | median) ms (${black_ms[*]})"
fi
