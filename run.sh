#!/usr/bin/env bash
# Builds Zerov Vexon (when needed) and starts it.
set -euo pipefail
cd "$(dirname "$0")"
scripts/deps.sh run
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DZV_TESTS=OFF >/dev/null
cmake --build build/release --target zerov-vexon -j"$(nproc)"
exec build/release/zerov-vexon
