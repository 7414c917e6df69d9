#!/usr/bin/env bash
# Configuring with flags that would let the compiler change the game's arithmetic stops with
# a message that says why; the plain configure of the same tree goes through.
# Usage: fast_math_refused.sh <source folder>
set -uo pipefail
src=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0
for flags in -ffast-math -Ofast "-O2 -ffp-contract=fast"; do
  if cmake -S "$src" -B "$tmp/b" -DZV_CHECKER_ONLY=ON "-DCMAKE_CXX_FLAGS=$flags" >"$tmp/log" 2>&1; then
    echo "FAIL: configuring with $flags went through"; failures=$((failures + 1))
  elif ! tr -s ' \n' ' ' <"$tmp/log" | grep -q "must compute exactly the same on every build"; then
    echo "FAIL: configuring with $flags stopped without saying why:"; cat "$tmp/log"; failures=$((failures + 1))
  else
    echo "ok: $flags is refused"
  fi
  rm -rf "$tmp/b"
done
if ! cmake -S "$src" -B "$tmp/b" -DZV_CHECKER_ONLY=ON "-DCMAKE_CXX_FLAGS=-O2 -march=x86-64" >"$tmp/log" 2>&1; then
  echo "FAIL: a plain configure stopped:"; cat "$tmp/log"; failures=$((failures + 1))
fi
exit $((failures > 0))
