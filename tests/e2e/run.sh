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
if [ -z "${HALVERN_E2E_OWN_NETWORK:-}" ]; then
  npm ci --no-audit --no-fund --loglevel=error
  # The tests run in a network namespace of their own with loopback alone:
  # whatever the program sends (a LAN scan's broadcasts among it) stays there.
  export HALVERN_E2E_OWN_NETWORK=1
  exec unshare --net -- "$here/$(basename "$0")" "$@"
fi
ip link set lo up

# Every test's HOME and working folder go under one folder of this run,
# removed when the run ends.
TMPDIR=$(mktemp -d "${TMPDIR:-/tmp}/halvern-e2e-run.XXXXXX")
export TMPDIR
trap 'rm -rf "$TMPDIR"' EXIT

port=$(node -e 'const s=require("net").createServer().listen(0,"127.0.0.1",()=>{console.log(s.address().port);s.close()})')
export HALVERN_WEBDRIVER_URL="http://127.0.0.1:$port"

# One virtual display and one private session bus for every program the
# tests start (without a bus, the web engine tries to launch one per display,
# which can hang when several runs share a machine). Each test file gets a
# driver of its own: the driver holds one session at a time, so a file that
# fails while its program is up must not refuse every later file a session.
# The per-file limit is generous because a loaded machine is slow; the tests'
# own waits bound each step. The display does not reset when its last client
# leaves: a program that connects while it resets cannot open it.
export NO_AT_BRIDGE=1
#
# The bus gets one unlocked keyring (with a HOME of its own) that owns the
# Secret Service name before any program asks for it: a call that finds the
# name unowned makes the bus start a locked keyring instead, which ours would
# give way to, and every stored login would then fail.
dbus-run-session -- xvfb-run -a -e "$HALVERN_E2E_ARTIFACTS/xvfb.log" -s "-screen 0 1920x1080x24 -noreset" bash -c '
  keyring_home=$(mktemp -d)
  printf %s test-pass | HOME=$keyring_home gnome-keyring-daemon --foreground --unlock --components=secrets \
    >"$HALVERN_E2E_ARTIFACTS/keyring.log" 2>&1 &
  keyring=$!
  for _ in $(seq 600); do
    dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
      org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q "boolean true" && break
    sleep 0.1
  done
  status=0
  # HALVERN_E2E_ONLY=<name> runs one file (name.test.mjs) alone.
  for file in ./${HALVERN_E2E_ONLY:-*}.test.mjs; do
    name=$(basename "$file" .test.mjs)
    WebKitWebDriver --port="$0" --host=127.0.0.1 >"$HALVERN_E2E_ARTIFACTS/webdriver-$name.log" 2>&1 &
    driver=$!
    for _ in $(seq 100); do
      (exec 3<>"/dev/tcp/127.0.0.1/$0") 2>/dev/null && break
      sleep 0.1
    done
    node --test --test-concurrency=1 --test-timeout=600000 --test-force-exit "$file" || status=1
    kill $driver 2>/dev/null; wait $driver 2>/dev/null
  done
  kill $keyring 2>/dev/null; wait $keyring 2>/dev/null
  exit $status
' "$port"
