#!/usr/bin/env bash
# Sets up what is missing, builds, and runs every test: the unit and
# integration tests under AddressSanitizer and UndefinedBehaviorSanitizer,
# then the end-to-end tests against the real program.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)

"$root/scripts/setup.sh"

cmake -S "$root" -B "$root/build-asan" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DHALVERN_SANITIZE=ON >/dev/null
cmake --build "$root/build-asan"
ctest --test-dir "$root/build-asan" --output-on-failure -j "$jobs"

"$root/scripts/build.sh"
if [ -x "$root/tests/e2e/run.sh" ]; then
  "$root/tests/e2e/run.sh"
fi
