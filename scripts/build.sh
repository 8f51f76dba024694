#!/usr/bin/env bash
# Builds the program and the headless driver into build/bin.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$root/build" -j "${HALVERN_JOBS:-$(nproc)}"
