#!/usr/bin/env bash
# Started by WebKitWebDriver in place of the program: runs the program in the
# test's own HOME and working folder, keeps its output, and records its exit
# status. Usage: launch.sh <test folder> <program arguments...>
dir=$1
shift
cd "$dir/work" || exit 1
unset XDG_DATA_HOME XDG_CONFIG_HOME XDG_CACHE_HOME XDG_STATE_HOME
export HOME="$dir/home"
export HALVERN_DIALOG_ANSWERS="$dir/dialog-answers.jsonl"
# Settings a test gives its program (NAME=value lines), e.g. a stand-in
# service's address.
if [ -f "$dir/environment" ]; then
  set -a
  . "$dir/environment"
  set +a
fi
# A test may run the program in a time zone of its own.
if [ -f "$dir/time-zone" ]; then export TZ=$(cat "$dir/time-zone"); fi
# A test that serves HTTPS with a certificate authority of its own gives it as
# trusted-ca.pem: the program then runs in a mount namespace of its own in
# which the system's bundle of trusted authorities is that one alone (the
# program keeps no switch of its own for tests). unshare and sh both exec, so
# the pid is the program's.
run=("$HALVERN_BIN")
if [ -f "$dir/trusted-ca.pem" ]; then
  run=(unshare --mount --propagation private -- sh -c \
    'mount --bind "$0" /etc/ssl/certs/ca-certificates.crt && exec "$@"' "$dir/trusted-ca.pem" "$HALVERN_BIN")
fi
"${run[@]}" "$@" >"$dir/stdout.log" 2>"$dir/stderr.log" &
echo $! >"$dir/pid"
wait $!
echo $? >"$dir/exit-status"
