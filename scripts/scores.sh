#!/usr/bin/env bash
# Builds the score server zerov-scores and the replay checker (when needed) and starts the
# server with that checker; every argument goes to the server (see scripts/scores.sh --help),
# a --checker of your own included.
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
"$repo/scripts/deps.sh" run
cmake -S "$repo" -B "$repo/build/release" -DCMAKE_BUILD_TYPE=Release -DZV_TESTS=OFF >/dev/null
cmake --build "$repo/build/release" --target zerov-scores zerov-vexon-check -j"$(nproc)" >/dev/null
exec "$repo/build/release/src/server/zerov-scores" --checker "$repo/build/release/zerov-vexon-check" "$@"
