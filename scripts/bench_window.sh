#!/usr/bin/env bash
# Measures the real program from outside, in a real window on a virtual display, on both of its
# renderers side by side (frames drawn by its own code on the CPU, and OpenGL on Mesa's software
# renderer): launch to the first non-black frame, and CPU of the whole process per
# presented frame, frame pacing and peak memory on every screen (play idle and busy, the name
# entry, the menu, its exit question, the settings screens, the high scores before and after a
# sync, the information screen, the game's exit question, the lives lost and Game Over), each
# over a run of SECONDS (default 15) seconds from the screen's first frame, printed as one table.
#
# The program is driven through two environment hooks of its platform layer: ZV_INPUT_SCRIPT
# (keys pressed and let go at given frames) and ZV_FRAME_LOG (the real time after each
# presented frame, whether a frame had a lit pixel, and the processor time of the whole process,
# all threads and so the renderer's included). Nothing polls the program while it runs.
#
# Usage: scripts/bench_window.sh [program] [seconds]   (program defaults to the Release build)
# ZV_BENCH_RENDERERS="cpu gl" (the default) chooses the renderers measured; ZV_BENCH_SCREEN=WxH
# the virtual display's size (1280x1024 by default); ZV_BENCH_FULLSCREEN=1 runs every scene in
# full screen instead: play, and the menu after it (Tab in play switches to full screen, which the
# menu keeps), and nothing else.
set -euo pipefail
cd "$(dirname "$0")/.."
exe=${1:-}
seconds=${2:-${SECONDS_TO_RUN:-15}}
if [ -z "$exe" ]; then
  scripts/deps.sh run >/dev/null
  cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DZV_TESTS=OFF >/dev/null
  cmake --build build/release --target zerov-vexon window_floor surface_floor -j2 >/dev/null
  exe=build/release/zerov-vexon
fi
exe=$(realpath "$exe")
# The empty window to compare the launch with, from the same build (left out when not built).
floor="$(dirname "$exe")/tools/window_floor/window_floor"
surface_floor="$(dirname "$exe")/tools/window_floor/surface_floor"
renderers=${ZV_BENCH_RENDERERS:-cpu gl}
screen=${ZV_BENCH_SCREEN:-1280x1024}
# The whole measurement runs on one virtual display.
if [ -z "${ZV_BENCH_ON_DISPLAY:-}" ]; then
  ZV_BENCH_ON_DISPLAY=1 exec xvfb-run -a -s "-screen 0 ${screen}x24" "$0" "$exe" "$seconds"
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Mesa keeps the shader code it compiles in a cache on disk. The runs share one of their own,
# empty at first: the first run's launch is a first start after installing (every shader
# compiled), the second one's the usual start (shaders from the cache).
export MESA_SHADER_CACHE_DIR="$work/shader-cache"

# One measured run: $1 name, $2 input script, $3 what the launch figure is ("" for none), $4 the
# frame from which it is measured (the screen's first; at least frame 60, one second in). The
# span runs from there for SECONDS seconds. Every run starts from an empty home folder (a first
# start, which asks for a name), with the score server pointed at a closed port on this machine.
run() {
  local name=$1 script=$2 launch=$3 from=$4
  local log="$work/$name-$RENDERER.log"
  rm -rf "$work/$name-home"
  mkdir -p "$work/$name-home/Documents"
  local frames=$((from + 60 * seconds + 2))
  # Control (Left) with Q ends the program once the span is over.
  script="$script $((frames))+162 $((frames))+81"
  local start_ns
  start_ns=$(date +%s%N)
  # The program logs its own times and processor use; nothing polls it while it runs, so the
  # measurement takes no processor time from it. The peak of its resident memory (VmHWM) comes
  # from the time command, where there is one.
  local timer=()
  [ -x /usr/bin/time ] && timer=(/usr/bin/time -f %M -o "$work/$name-$RENDERER.mem")
  HOME="$work/$name-home" ZV_FRAME_LOG="$log" ZV_INPUT_SCRIPT="$script" ZEROV_SCORE_SERVER=127.0.0.1:9 \
    ZEROV_RENDERER="$RENDERER" LIBGL_ALWAYS_SOFTWARE=1 SDL_AUDIODRIVER=dummy "${timer[@]}" "$exe" >/dev/null 2>&1 || true
  python3 - "$log" "$start_ns" "$name" "$launch" "$from" "$work/$name-$RENDERER.mem" "$RENDERER" <<'PY' | tee -a "$work/table"
import os, sys
log, start_ns, name, launch, first, mem, renderer = sys.argv[1:]
rows = [l.split() for l in open(log) if l.strip()]
t = [int(r[1]) for r in rows]
cpu = [int(r[3]) for r in rows]
lit = next((int(r[1]) for r in rows if r[2] == '1'), None)
if launch and lit is not None:
    print(f"# [{name} {renderer}] launch to first non-black frame ({launch}): {(lit - int(start_ns)) / 1e6:.0f} ms", file=sys.stderr)
# From the screen's first frame to the frame before the one that ends the program.
first, last = max(60, int(first)), len(rows) - 2
iv = [(b - a) / 1e6 for a, b in zip(t[first:last], t[first + 1:last + 1])]
peak = ""
if os.path.exists(mem):
    try:
        peak = f"{int(open(mem).read().split()[-1]) / 1024:.0f}"
    except (ValueError, IndexError):
        peak = ""
if iv:
    span = (t[last] - t[first]) / 1e9
    s = sorted(iv)
    p99 = s[min(len(s) - 1, int(round(0.99 * (len(s) - 1))))]
    cpu_ms = (cpu[last] - cpu[first]) / 1e6 / (last - first)
    print(f"{name:<28} {renderer:<4} {cpu_ms:7.2f} {len(iv) / span:7.2f} {p99:7.2f} {s[-1]:7.2f} {sum(1 for x in iv if x > 34):5d} {peak:>6}")
else:
    print(f"{name:<28} {renderer:<4} (no frames measured: {len(rows)} presented)")
PY
}

echo "== $(basename "$exe"), ${seconds} s per scene, $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "== display ${screen}, renderers: ${renderers}${ZV_BENCH_FULLSCREEN:+, full screen}"
printf '%-28s %-4s %7s %7s %7s %7s %5s %6s\n' scene draw "CPU ms" fps "p99 ms" "max ms" ">34ms" "MiB" | tee "$work/table"
# Each scene on every renderer in turn, so that their rows stand side by side.
scene() {
  for RENDERER in $renderers; do run "$@"; done
}
# A first start asks for a name: one letter, and Return after frame 70 opens the menu (its title
# arriving from frame 72). Each screen is entered from there with the keys that reach it.
base="5+82 6-82 70+13 71-13"
tab="80+9 81-9"      # the menu's Tab: the settings
play="80+13 81-13"   # Return on the menu's first item: a game
# Idle play: no keys in play (the first run: its launch is a first start after installing, with
# Mesa's shader cache empty). Busy: turning left and firing all the time.
if [ "${ZV_BENCH_FULLSCREEN:-}" = 1 ]; then
  full="83+9 84-9"
  scene play-idle-full-screen "$base $play $full" "shader cache empty" 90
  scene play-busy-full-screen "$base $play $full 90+37 90+162" "" 92
  scene menu-full-screen "$base $play $full 95+27 96-27 99+89 100-89" "" 120
  exit 0
fi
scene play-idle "$base $play" "shader cache empty" 82
scene play-busy "$base $play 90+37 90+162" "shader cache filled" 82
scene name-entry "" "" 60
scene menu "$base" "" 72
scene menu-exit-question "$base 80+27 81-27" "" 82
scene settings "$base $tab" "" 82
scene key-redefinition "$base $tab 90+115 91-115" "" 92
scene player-name "$base $tab 90+116 91-116" "" 92
scene glow-amount "$base $tab 90+117 91-117" "" 92
scene high-scores "$base 80+40 81-40 82+40 83-40 84+13 85-13" "" 86
# The sync (fire) finds no server: the screen after it.
scene high-scores-synced "$base 80+40 81-40 82+40 83-40 84+13 85-13 100+162 101-162" "" 102
scene information "$base 80+40 81-40 82+40 83-40 84+40 85-40 86+13 87-13" "" 88
scene game-exit-question "$base $play 100+27 101-27" "" 102
# Thrusting and turning into the rocks until every ship is lost: play, the life-lost sequences
# and then the Game Over screen, which stays until a key is hit.
scene lives-lost-game-over "$base $play 90+164 90+37" "" 90
echo "(CPU ms: processor time of the whole process per presented frame; p99 and max: intervals"
echo " between presented frames; >34ms: intervals above 34 ms; MiB: peak resident memory, VmHWM)"

# Launch again, five times alternately beside an empty OpenGL window that presents one triangle
# (tools/window_floor), once as it is and once presenting a black frame before the triangle as
# the game must: all with their shader code in the cache, each launch from a fresh home folder,
# the game ended a few frames after its first lit one. The floor is what the display, SDL and
# the OpenGL driver take before any program here can show a lit frame.
launch_once() {
  local renderer=$1
  shift
  local log="$work/launch.log" home="$work/launch-home"
  rm -rf "$home" "$log"
  mkdir -p "$home/Documents"
  local start_ns
  start_ns=$(date +%s%N)
  HOME="$home" ZV_FRAME_LOG="$log" ZV_INPUT_SCRIPT="5+162 5+81" ZEROV_RENDERER="$renderer" \
    LIBGL_ALWAYS_SOFTWARE=1 SDL_AUDIODRIVER=dummy "$@" >/dev/null 2>&1 || true
  awk -v s="$start_ns" '$3 == 1 { printf "%.0f\n", ($2 - s) / 1e6; exit }' "$log" 2>/dev/null
}
median() { sort -n | awk '{ a[NR] = $1 } END { if (NR) print a[int((NR + 1) / 2)]; else print "-" }'; }
# Five launches of the game on each renderer, alternately with its empty window: OpenGL's
# (window_floor) and the window surface's (surface_floor), plain and with a black frame first.
for renderer in $renderers; do
  f=$floor
  what="empty OpenGL window"
  if [ "$renderer" = cpu ]; then
    f=$surface_floor
    what="empty window presenting its surface"
  fi
  [ -x "$f" ] || continue
  launch_once "$renderer" "$f" >/dev/null
  game_ms=() floor_ms=() black_ms=()
  for _ in 1 2 3 4 5; do
    game_ms+=("$(launch_once "$renderer" "$exe")")
    floor_ms+=("$(launch_once "$renderer" "$f")")
    black_ms+=("$(launch_once "$renderer" "$f" --black-first)")
  done
  g=$(printf '%s\n' "${game_ms[@]}" | median)
  b=$(printf '%s\n' "${black_ms[@]}" | median)
  ratio=$(awk -v g="$g" -v b="$b" 'BEGIN { if (b > 0) printf "%.2f", g / b; else print "-" }')
  echo "[launch $renderer] to the first non-black frame, median of 5: game $g ms (${game_ms[*]}), $what $(printf '%s\n' "${floor_ms[@]}" | median) ms (${floor_ms[*]}), the same with a black frame first $b ms (${black_ms[*]}); game / black-first floor = $ratio"
done
