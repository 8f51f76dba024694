#!/usr/bin/env bash
# Builds the program optimised and runs the benchmarks, printing their tables.
# Not part of the tests: it measures, and asserts nothing.
#   ./scripts/bench.sh            every benchmark
#   ./scripts/bench.sh command    the command path and start-up only
#   ./scripts/bench.sh activity   the supervisor's activity views only
#   ./scripts/bench.sh link       the supervisor link only
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
which=${1:-all}
case "$which" in
  all | command | activity | link) ;;
  *) echo "usage: $0 [command|activity|link]" >&2; exit 2 ;;
esac
"$root/scripts/setup.sh"
"$root/scripts/build.sh"
if [ "$which" = all ] || [ "$which" = command ]; then
  "$root/build/bin/halvern-command-bench"
fi
if [ "$which" = all ] || [ "$which" = activity ]; then
  "$root/build/bin/halvern-activity-bench"
fi
if [ "$which" = all ] || [ "$which" = link ]; then
  "$root/build/bin/halvern-link-bench"
fi
