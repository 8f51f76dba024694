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

# The link's readers under libFuzzer for a minute. (Without clang the seeded
# mutation test in the suite above is their only fuzzing.)
if command -v clang++ >/dev/null 2>&1; then
  fuzz="$root/build-fuzz"
  cmake -S "$root" -B "$fuzz" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
    -DCMAKE_CXX_COMPILER=clang++ -DHALVERN_FUZZ=ON -DHALVERN_BUILD_TESTS=OFF >/dev/null
  cmake --build "$fuzz" -j "$jobs" --target link_readers_fuzzer
  rm -rf "$fuzz/corpus" && mkdir -p "$fuzz/corpus"
  if ! "$fuzz/bin/link_readers_fuzzer" "$fuzz/corpus" "$root/core/link/tests/fuzz/seeds" -max_total_time=60 \
    -max_len=4096 -artifact_prefix="$fuzz/" -print_final_stats=1 >"$fuzz/fuzz.log" 2>&1; then
    tail -n 60 "$fuzz/fuzz.log" >&2
    echo "test: fuzzing the link's readers found a fault; the input that shows it is in $fuzz" >&2
    exit 1
  fi
  echo "link readers fuzzed: $(grep -E '^Done [0-9]+ runs' "$fuzz/fuzz.log")"
fi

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
