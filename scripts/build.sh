#!/usr/bin/env bash
# Builds the program and the headless driver into build/bin.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# The tests are built and run in the sanitizer build (test.sh); this one is
# the program as it is shipped.
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHALVERN_BUILD_TESTS=OFF >/dev/null
cmake --build "$root/build" -j "${HALVERN_JOBS:-$(nproc)}"
