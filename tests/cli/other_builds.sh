#!/usr/bin/env bash
# A recorded game must check the same on every build of the same source. Builds the replay
# checker another way, from this source tree, and has it check the regression demos and games
# this build's tests record just now: with -march=x86-64-v3 (where this processor runs such
# code: FMA, AVX2), or with Debian's aarch64 cross compiler, run under qemu-user. Each must
# answer exactly as this build's checker does ("ok SCORE WAVE FRAMES"), and neither may hold
# a fused multiply-add instruction, which would let the game's arithmetic round otherwise.
# Usage: other_builds.sh <source folder> <this build's folder> x86-64-v3|aarch64
# Exit status 77: skipped (the processor cannot run x86-64-v3 code).
set -euo pipefail
src=$1 build=$2 kind=$3
native="$build/zerov-vexon-check"
out="$build/other-builds/$kind"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

case "$kind" in
  x86-64-v3)
    for feature in avx2 fma bmi2 movbe; do
      if ! grep -qw "$feature" /proc/cpuinfo; then
        echo "skipped: this processor has no $feature, so it cannot run x86-64-v3 code"
        exit 77
      fi
    done
    config=(-DCMAKE_CXX_FLAGS=-march=x86-64-v3 -DCMAKE_C_FLAGS=-march=x86-64-v3)
    run=()
    objdump=objdump
    fused='^v?fn?m(add|sub)'   # vfmadd…, vfmsub…, vfnmadd…, vfmaddsub…, vfmsubadd…
    ;;
  aarch64)
    config=(-DCMAKE_TOOLCHAIN_FILE="$src/cmake/aarch64-linux-gnu.cmake")
    # The arm64 libraries of Debian's multiarch, loader included: one glibc build throughout
    # (the cross compiler's own copy under /usr/aarch64-linux-gnu is only for linking).
    run=(qemu-aarch64)
    objdump=aarch64-linux-gnu-objdump
    fused='^(fn?m(add|sub)|f(c)?ml[as])$'   # fmadd, fmsub, fnmadd, fnmsub, fmla, fmls, fcmla
    ;;
  *) echo "usage: $0 <source> <build> x86-64-v3|aarch64" >&2; exit 2 ;;
esac

# The checker alone, built the other way; the images and sounds come from this build's
# generator, which makes the same files on any machine.
mkdir -p "$out"
echo "building zerov-vexon-check for $kind in $out"
if ! cmake -S "$src" -B "$out" -DCMAKE_BUILD_TYPE=Release -DZV_CHECKER_ONLY=ON \
       -DZV_HOST_GEN_ASSETS="$build/tools/gen_assets" "${config[@]}" >"$out.configure.log" 2>&1; then
  cat "$out.configure.log"; echo "FAIL: cannot configure the $kind build"; exit 1
fi
if ! cmake --build "$out" --target zerov-vexon-check -j"$(nproc)" >"$out.build.log" 2>&1; then
  tail -40 "$out.build.log"; echo "FAIL: cannot build the $kind checker"; exit 1
fi
other="$out/zerov-vexon-check"

# The logic id names the toolchain too: the other build's differs from this one's.
id_here=$("$native" --version | grep -oE 'game logic [0-9a-f]{16}' || true)
id_there=$("${run[@]}" "$other" --version | grep -oE 'game logic [0-9a-f]{16}' || true)
[ -n "$id_here" ] && [ -n "$id_there" ] || fail "a checker does not name its game logic: '$id_here', '$id_there'"
[ "$id_here" != "$id_there" ] || fail "the $kind build has this build's logic id ($id_here)"

# No fused multiply-add anywhere in it (all of it is ours: the game logic, collisions, the
# headless backend).
count=$("$objdump" -d --no-show-raw-insn "$other" | awk '{print $2}' | grep -cE "$fused" || true)
[ "$count" = 0 ] || fail "the $kind checker holds $count fused multiply-add instructions"

# Games recorded by this build's tests just now, beside the regression demos.
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
replays=("$src"/tests/demos/*.zvr)
if ZV_GAMES_OUT="$tmp" "$build/tests/zv_tests" --gtest_also_run_disabled_tests \
     --gtest_filter='ReplayTest.DISABLED_RecordGamesForOtherBuilds' >"$tmp/record.log" 2>&1; then
  replays+=("$tmp"/*.zvr)
else
  tail -20 "$tmp/record.log"; fail "this build's tests recorded no games"
fi

for replay in "${replays[@]}"; do
  name=$(basename "$replay")
  want=$("$native" --replay "$replay" --check 2>&1) || { fail "$name: this build's checker says: $want"; continue; }
  got=$("${run[@]}" "$other" --replay "$replay" --check 2>&1) && status=0 || status=$?
  if [ "$status" != 0 ] || [ "$got" != "$want" ]; then
    fail "$name: the $kind checker says '$got' (status $status), this build's '$want'"
  else
    echo "ok: $name checks the same on $kind: $got"
  fi
done
[ "$failures" = 0 ] || exit 1
echo "ok: $kind checker agrees on ${#replays[@]} games"
