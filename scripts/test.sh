#!/usr/bin/env bash
# Sets up what is missing, builds, and runs every test: the unit and
# integration tests under AddressSanitizer and UndefinedBehaviorSanitizer,
# then the end-to-end tests against the real program.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# HALVERN_JOBS bounds the parallel build and test jobs (default: every core).
jobs=${HALVERN_JOBS:-$(nproc)}
export HALVERN_JOBS=$jobs

"$root/scripts/setup.sh"

cmake -S "$root" -B "$root/build-asan" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DHALVERN_SANITIZE=ON >/dev/null
cmake --build "$root/build-asan" -j "$jobs"
ctest --test-dir "$root/build-asan" --output-on-failure -j "$jobs"

# The page's unit tests (pure functions; its screens are tested end to end).
page="$root/ui/apps/handler"
if [ -f "$page/package.json" ]; then
  if [ ! "$page/node_modules/.package-lock.json" -nt "$page/package-lock.json" ]; then
    (cd "$page" && npm ci --no-audit --no-fund)
  fi
  # The page's contract test reads the command table this ASan build wrote.
  if [ -f "$root/build-asan/command-table.json" ]; then
    export HALVERN_COMMAND_TABLE="$root/build-asan/command-table.json"
  fi
  (cd "$page" && npm test)
fi

"$root/scripts/build.sh"
if [ -x "$root/tests/e2e/run.sh" ]; then
  "$root/tests/e2e/run.sh"
fi
