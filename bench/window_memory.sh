#!/usr/bin/env bash
# The idle window's memory beside MiniBrowser, WebKitGTK's own sample
# browser, showing the same built page: each is started on a virtual display,
# left idle for 5 s, and measured as the summed RSS and PSS of its UI, web and
# network processes (from /proc/<pid>/smaps_rollup). The program shows its
# sign-in screen (password protection is turned on in its data folder first);
# MiniBrowser opens the built page served on loopback (python3's http.server),
# where its calls find no back end and it shows the sign-in screen as well. The two take turns, round
# by round, and the medians are printed with their ratio. Target: at most
# 1.03 times MiniBrowser. HALVERN_BENCH_BASELINE_WINDOW=<another halvern>
# takes its turn too, on a data folder of its own made the same way.
#
# Run by ./scripts/bench.sh window (inside xvfb-run and a D-Bus session of its
# own); it is not a test and asserts nothing.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bin="$root/build/bin"
page="$root/ui/apps/handler/dist/index.html"
minibrowser=${HALVERN_MINIBROWSER:-$(ls /usr/lib/*/webkit2gtk-4.1/MiniBrowser 2>/dev/null | head -n 1)}
rounds=${HALVERN_BENCH_ROUNDS:-5}
idle_seconds=5
[ -x "$bin/halvern" ] && [ -x "$bin/halvern-headless" ] || { echo "window bench: build the program first" >&2; exit 1; }
[ -n "$minibrowser" ] && [ -x "$minibrowser" ] || { echo "window bench: MiniBrowser not found (libwebkit2gtk-4.1-0)" >&2; exit 1; }
[ -f "$page" ] || { echo "window bench: no built page at $page" >&2; exit 1; }
[ -n "${DISPLAY:-}" ] || { echo "window bench: needs a display (run through ./scripts/bench.sh window)" >&2; exit 1; }

work=$(mktemp -d)
started=""
cleanup() {
  for pid in $started; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# A data folder whose program opens on the sign-in screen.
export HALVERN_DEFAULT_ACCOUNT_PASSWORD=bench-password
sign_in_folder() {
  local home=$1 token
  mkdir -p "$home"
  token=$(printf '%s\n' '{"id":1,"cmd":"security_local_login","args":{}}' |
    HOME="$home" "$bin/halvern-headless" | grep '^{"id":1' | sed 's/.*"token":"\([^"]*\)".*/\1/')
  printf '%s\n' "{\"id\":2,\"cmd\":\"security_enable_protection\",\"args\":{\"token\":\"$token\",\"request\":{\"username\":\"bench\",\"password\":\"bench-password-1\"}}}" |
    HOME="$home" "$bin/halvern-headless" | grep -q '^{"id":2,"ok"' || { echo "window bench: cannot turn on password protection" >&2; exit 1; }
}
home="$work/home"
mkdir -p "$work/run"
sign_in_folder "$home"
baseline=${HALVERN_BENCH_BASELINE_WINDOW:-}
if [ -n "$baseline" ]; then sign_in_folder "$work/home-before"; fi

# The built page on loopback for MiniBrowser.
port=$((20000 + RANDOM % 20000))
python3 -m http.server --bind 127.0.0.1 --directory "$(dirname "$page")" "$port" >"$work/http.log" 2>&1 &
started="$started $!"
for _ in $(seq 1 200); do
  if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then break; fi
  sleep 0.05
done

# Kilobytes of RSS and PSS of a process and its children, summed: "rss pss".
tree_memory() {
  local pids="$1" child
  for child in $(pgrep -P "$1" || true); do pids="$pids $child"; done
  # Each process on standard error, for a look at where the memory is.
  for pid in $pids; do
    awk -v name="$(cat "/proc/$pid/comm" 2>/dev/null)" '/^Rss:/ { r = $2 } /^Pss:/ { p = $2 }
      END { printf "  %-18s RSS %7.1f MiB  PSS %7.1f MiB\n", name, r / 1024, p / 1024 }' "/proc/$pid/smaps_rollup" >&2 || true
  done
  for pid in $pids; do cat "/proc/$pid/smaps_rollup" 2>/dev/null || true; done |
    awk '/^Rss:/ { rss += $2 } /^Pss:/ { pss += $2 } END { print rss + 0, pss + 0 }'
}

# Starts a window, waits for its web process, idles, and prints "rss pss".
measure() {
  local pid
  "$@" >"$work/run/out.log" 2>&1 &
  pid=$!
  started="$started $pid"
  for _ in $(seq 1 600); do
    if pgrep -P "$pid" -f WebKitWebProcess >/dev/null 2>&1; then break; fi
    sleep 0.05
  done
  sleep "$idle_seconds"
  tree_memory "$pid"
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  started=${started/ $pid/}
}

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

: >"$work/halvern"
: >"$work/minibrowser"
mkdir -p "$work/mini-home"
cd "$work/run"
for round in $(seq 1 "$rounds"); do
  echo "window memory: round $round of $rounds..." >&2
  HOME="$home" measure "$bin/halvern" >>"$work/halvern"
  HOME="$work/mini-home" measure "$minibrowser" "http://127.0.0.1:$port/" >>"$work/minibrowser"
  if [ -n "$baseline" ]; then HOME="$work/home-before" measure "$baseline" >>"$work/before"; fi
done
cd "$root"

ours_rss=$(cut -d' ' -f1 <"$work/halvern" | median)
ours_pss=$(cut -d' ' -f2 <"$work/halvern" | median)
mini_rss=$(cut -d' ' -f1 <"$work/minibrowser" | median)
mini_pss=$(cut -d' ' -f2 <"$work/minibrowser" | median)
echo
echo "Idle window after ${idle_seconds} s (UI + web + network processes, MiB, medians of $rounds rounds taken in turn)"
echo
echo "| measure | halvern (sign-in screen) | MiniBrowser (same page) | halvern / MiniBrowser | target |"
echo "|---|---:|---:|---:|---|"
awk -v r="$ours_rss" -v mr="$mini_rss" -v p="$ours_pss" -v mp="$mini_pss" 'BEGIN {
  printf "| RSS | %.1f | %.1f | %.3f | <= 1.03: %s |\n", r / 1024, mr / 1024, r / mr, (r / mr <= 1.03 ? "met" : "MISSED")
  printf "| PSS | %.1f | %.1f | %.3f | <= 1.03: %s |\n", p / 1024, mp / 1024, p / mp, (p / mp <= 1.03 ? "met" : "MISSED")
}'
if [ -n "$baseline" ]; then
  before_rss=$(cut -d' ' -f1 <"$work/before" | median)
  before_pss=$(cut -d' ' -f2 <"$work/before" | median)
  echo
  awk -v r="$before_rss" -v mr="$mini_rss" -v p="$before_pss" -v mp="$mini_pss" -v b="$baseline" 'BEGIN {
    printf "before (%s): RSS %.1f MiB, %.3f x MiniBrowser; PSS %.1f MiB, %.3f x MiniBrowser\n", b, r / 1024, r / mr, p / 1024, p / mp
  }'
fi
