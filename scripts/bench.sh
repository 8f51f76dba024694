#!/usr/bin/env bash
# Builds the program optimised and runs the benchmarks, printing their tables.
# Not part of the tests: it measures, and asserts nothing.
#   ./scripts/bench.sh            every benchmark
#   ./scripts/bench.sh command    the command path and start-up only
#   ./scripts/bench.sh activity   the supervisor's activity views only
#   ./scripts/bench.sh link       the supervisor link only
#   ./scripts/bench.sh review     the review's PDF (one long value, 200 distinct names) only
#   ./scripts/bench.sh window     the idle window's memory beside MiniBrowser only
#   ./scripts/bench.sh roundtrip  page → back end → page round trips beside a MessageChannel only
#   ./scripts/bench.sh longwork   the longest round trip during the model's download and a 500 MB copy only
#   ./scripts/bench.sh documents  the page's documents: one long line, 200 different names, the window's first and second PDF only
#   ./scripts/bench.sh dictation  one transcription beside whisper-cli (only when asked)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
which=${1:-all}
case "$which" in
  all | command | activity | link | review | window | roundtrip | longwork | documents | dictation) ;;
  *) echo "usage: $0 [command|activity|link|review|window|roundtrip|longwork|documents|dictation]" >&2; exit 2 ;;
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
if [ "$which" = all ] || [ "$which" = review ]; then
  "$root/build/bin/halvern-review-bench"
fi
if [ "$which" = all ] || [ "$which" = window ]; then
  dbus-run-session -- xvfb-run -a -s "-screen 0 1920x1080x24 -noreset" "$root/bench/window_memory.sh"
fi
if [ "$which" = all ] || [ "$which" = roundtrip ]; then
  "$root/bench/roundtrip.sh"
fi
if [ "$which" = all ] || [ "$which" = longwork ]; then
  "$root/bench/roundtrip.sh" long_work.mjs
fi
if [ "$which" = all ] || [ "$which" = documents ]; then
  (cd "$root/ui/apps/handler" && npx vitest bench --run bench/documents.bench.ts)
  "$root/bench/roundtrip.sh" first_document.mjs
fi
if [ "$which" = dictation ]; then
  cmake --build "$root/build" -j "${HALVERN_JOBS:-$(nproc)}" --target halvern-dictation-bench
  "$root/build/bin/halvern-dictation-bench"
fi
