#!/usr/bin/env bash
# Builds the program optimised and runs the benchmarks, printing their tables.
# Not part of the tests: it measures, and asserts nothing.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
"$root/scripts/build.sh"
"$root/build/bin/halvern-activity-bench"
"$root/build/bin/halvern-link-bench"
