#!/usr/bin/env bash
# Runs bench/roundtrip.mjs (or the bench script named as the argument, such
# as long_work.mjs): the real program under a virtual display with a D-Bus
# session of its own, driven by WebKitWebDriver, in a network namespace with
# loopback alone (as the end-to-end tests run it). Run by ./scripts/bench.sh
# roundtrip and longwork; it is not a test and asserts nothing.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
[ -x "${HALVERN_BIN:-$root/build/bin/halvern}" ] && [ -x "$root/build/bin/halvern-headless" ] ||
  { echo "round-trip bench: build the program first" >&2; exit 1; }
if [ -z "${HALVERN_BENCH_OWN_NETWORK:-}" ]; then
  (cd "$root/tests/e2e" && npm ci --no-audit --no-fund --loglevel=error)
  export HALVERN_BENCH_OWN_NETWORK=1
  exec unshare --net -- "$0" "$@"
fi
ip link set lo up
# HALVERN_BIN may name another build of the program to measure (an older one, for a comparison).
export HALVERN_BIN="${HALVERN_BIN:-$root/build/bin/halvern}"
export NO_AT_BRIDGE=1
TMPDIR=$(mktemp -d "${TMPDIR:-/tmp}/halvern-roundtrip.XXXXXX")
export TMPDIR
trap 'rm -rf "$TMPDIR"' EXIT
port=$(node -e 'const s=require("net").createServer().listen(0,"127.0.0.1",()=>{console.log(s.address().port);s.close()})')
export HALVERN_WEBDRIVER_URL="http://127.0.0.1:$port"
dbus-run-session -- xvfb-run -a -s "-screen 0 1920x1080x24 -noreset" bash -c '
  WebKitWebDriver --port="$0" --host=127.0.0.1 >"$TMPDIR/webdriver.log" 2>&1 &
  driver=$!
  for _ in $(seq 100); do
    (exec 3<>"/dev/tcp/127.0.0.1/$0") 2>/dev/null && break
    sleep 0.1
  done
  status=0
  node "$1/bench/$2" || status=$?
  kill $driver 2>/dev/null; wait $driver 2>/dev/null
  exit $status
' "$port" "$root" "${1:-roundtrip.mjs}"
