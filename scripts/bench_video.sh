#!/usr/bin/env bash
# How fast a replay becomes a video: a regression demo made into a WebM file at two sizes, on
# two cores (taskset), with the wall time, real time over it, the largest memory held and the
# file's average rate of bits.
# Usage: scripts/bench_video.sh [PROGRAM] [DEMO]   (default build/bench/zerov-vexon, lost.zvr)
#        CPUS=0 scripts/bench_video.sh   (on one core: the program then uses a single encoder)
set -euo pipefail
cd "$(dirname "$0")/.."
prog=${1:-build/bench/zerov-vexon}
demo=${2:-tests/demos/lost.zvr}
if [ "$prog" = build/bench/zerov-vexon ]; then
  scripts/deps.sh test
  cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build build/bench -j4 --target zerov-vexon >/dev/null
fi
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
frames=$("$prog" --replay "$demo" --check | awk '$1 == "ok" { print $4 }')
[ -n "$frames" ] || { echo "the demo does not check" >&2; exit 1; }
cores=$(nproc)
cpus=${CPUS:-0-1}
[ "$cores" -ge 2 ] || cpus=0
echo "on cores $cpus"
printf '%-10s %8s %9s %10s %10s %10s\n' size frames seconds "x real" "max RSS" "Mbit/s"
for size in 1024x768 640x480; do
  /usr/bin/time -f '%e %M' -o "$out/time" taskset -c "$cpus" "$prog" --replay "$demo" \
    --video "$out/v.webm" --video-size "$size" >/dev/null
  read -r secs rss <"$out/time"
  bytes=$(stat -c %s "$out/v.webm")
  awk -v s="$size" -v f="$frames" -v t="$secs" -v m="$rss" -v b="$bytes" \
    'BEGIN { printf "%-10s %8d %9.2f %9.2fx %7d MB %10.1f\n", s, f, t, f / 60 / t, m / 1024, b * 8 / (f / 60) / 1e6 }'
done
