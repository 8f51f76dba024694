#!/usr/bin/env bash
# Runs the end-to-end tests: the real program (build/bin/halvern) in its web
# engine under a virtual display, driven by WebKitWebDriver.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
export HALVERN_BIN=${HALVERN_BIN:-$root/build/bin/halvern}
export HALVERN_E2E_ARTIFACTS=${HALVERN_E2E_ARTIFACTS:-$root/build/e2e-artifacts}
mkdir -p "$HALVERN_E2E_ARTIFACTS"

cd "$here"
npm ci --no-audit --no-fund --loglevel=error

# Every test's HOME and working folder go under one folder of this run,
# removed when the run ends.
TMPDIR=$(mktemp -d "${TMPDIR:-/tmp}/halvern-e2e-run.XXXXXX")
export TMPDIR
trap 'rm -rf "$TMPDIR"' EXIT

port=$(node -e 'const s=require("net").createServer().listen(0,"127.0.0.1",()=>{console.log(s.address().port);s.close()})')
export HALVERN_WEBDRIVER_URL="http://127.0.0.1:$port"

# One virtual display and one private session bus for the driver and every
# program it starts (without a bus, the web engine tries to launch one per
# display, which can hang when several runs share a machine).
export NO_AT_BRIDGE=1
dbus-run-session -- xvfb-run -a -s "-screen 0 1920x1080x24" bash -c '
  WebKitWebDriver --port="$0" --host=127.0.0.1 >"$HALVERN_E2E_ARTIFACTS/webdriver.log" 2>&1 &
  driver=$!
  trap "kill $driver 2>/dev/null; wait $driver 2>/dev/null" EXIT
  for _ in $(seq 100); do
    (exec 3<>"/dev/tcp/127.0.0.1/$0") 2>/dev/null && break
    sleep 0.1
  done
  node --test --test-concurrency=1 --test-timeout=120000 ./*.test.mjs
' "$port"
