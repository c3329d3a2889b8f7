#!/usr/bin/env bash
# Cases for the import demo, one per ctest entry:
#   demo_test.sh HOST WORKER CASE
# and, as a stand-in peer that sends the host or the worker a bad frame:
#   demo_test.sh - - peer MODE
#
# Frames: a 4-byte little-endian count of UTF-16 units, then the units
# (docs/demo_framing.md). The timeouts around these cases only guard against
# a hang; nothing here waits for a time to pass.
set -u

host=$1
worker=$2
case_name=$3
self=$0

# peer MODE: writes one bad frame (or nothing) to standard output and exits.
if [ "$case_name" = peer ]; then
  case $4 in
    truncated) printf '\x10\x00\x00\x00{\x00"\x00' ;;       # 16 units announced, 2 sent
    prefix) printf '\x10\x00' ;;                           # half a length prefix
    oversized) printf '\x00\x00\x00\x10{\x00}\x00' ;;       # 2^28 units announced
    garbage) printf '\x05\x00\x00\x00h\x00e\x00l\x00l\x00o\x00' ;;
    no_type) printf '\x02\x00\x00\x00{\x00}\x00' ;;
    silent) ;;
  esac
  exit 0
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
  echo "FAIL ($case_name): $*" >&2
  echo "--- stdout:" >&2; cat "$work/out" >&2 2>/dev/null
  echo "--- stderr:" >&2; cat "$work/err" >&2 2>/dev/null
  exit 1
}
# run PROGRAM ARGS...: stdin from $work/in when present, else nothing.
run() {
  if [ -e "$work/in" ]; then
    "$@" <"$work/in" >"$work/out" 2>"$work/err"
  else
    "$@" </dev/null >"$work/out" 2>"$work/err"
  fi
  rc=$?
}
expect_rc() { [ "$rc" -eq "$1" ] || fail "exit code $rc, expected $1"; }
expect_out() { grep -qF -- "$1" "$work/out" || fail "stdout lacks: $1"; }
expect_no_out() { ! grep -qF -- "$1" "$work/out" || fail "stdout has: $1"; }
expect_err() { grep -qF -- "$1" "$work/err" || fail "stderr lacks: $1"; }
# The worker's frames, with the NUL bytes of their ASCII units dropped.
worker_said() { tr -d '\0' <"$work/out" | grep -qF -- "$1" || fail "worker did not send: $1"; }

# frame TEXT: TEXT as one frame, in UTF-16LE.
frame() {
  local units
  units=$(printf '%s' "$1" | iconv -f UTF-8 -t UTF-16LE | wc -c)
  units=$((units / 2))
  # shellcheck disable=SC2059  # the format is the escaped length prefix
  printf "\\x$(printf %02x $((units & 255)))\\x$(printf %02x $((units >> 8 & 255)))\\x00\\x00"
  printf '%s' "$1" | iconv -f UTF-8 -t UTF-16LE
}

case_conversation() {
  run "$host" --step-delay-ms 0
  expect_rc 0
  for stage in "loading project" "importing features" "saving project"; do
    expect_out "$stage"
  done
  expect_out 'progress 100%  saving project 1/1'
  expect_out '[info]    project.prj: 3 lines'
  expect_out '[warning] features.yal line 81: not a feature line; skipped'
  expect_out '[error]   features.yal line 161: feature id "x160" is not a number'
  expect_out '[info]    features.yal: 234 features in 241 lines'
  expect_out 'host: job finished: succeeded'
  # The temporary files are gone afterwards.
  local dir
  dir=$(sed -n 's/^host: importing \(.*\)\/features.yal .*/\1/p' "$work/out")
  [ -n "$dir" ] || fail "no directory named"
  [ ! -e "$dir" ] || fail "$dir left behind"
  # A bigger job takes more steps and gets there too.
  run "$host" --step-delay-ms 0 --lines 2000
  expect_rc 0; expect_out 'importing features 2000/2001'
}

case_cancel() {
  run "$host" --cancel-after 50 --step-delay-ms 100
  expect_rc 2
  expect_out 'host: asking the worker to cancel at 5'
  expect_out '[warning] cancelled by the host'
  expect_out 'host: job finished: cancelled'
  expect_no_out 'saving project'
}

case_cancel_at_once() {
  run "$host" --cancel-after 0 --step-delay-ms 100
  expect_rc 2
  expect_out 'host: asking the worker to cancel at 0%'
  expect_no_out 'importing features'
  expect_out 'host: job finished: cancelled'
  # A cancellation before any job ends at once.
  frame '{"type":4}' >"$work/in"
  run "$worker"
  expect_rc 0; worker_said '"status": 2'
}

case_worker_missing_file() {
  frame '{"type":0,"yalFile":"/nonexistent/a.yal","projectFile":"/nonexistent/p.prj","templateFile":"/nonexistent/t.tpl"}' >"$work/in"
  run "$worker"
  expect_rc 0
  worker_said '"severity": 3'
  worker_said 'cannot read /nonexistent/p.prj'
  worker_said '"status": 1'
}

case_worker_gone() {
  run "$host" -- bash "$self" - - peer silent
  expect_rc 3; expect_err 'the worker ended the conversation without a finish notice'
  run "$host" -- bash -c 'kill -SEGV $$'
  expect_rc 3; expect_err 'killed by signal 11'
  run "$host" -- "$work/no-such-worker"
  expect_rc 3; expect_err 'cannot start'; expect_err 'exited with status 127'
}

# host_bad MODE REASON: the host, fed MODE by a stand-in worker, fails clearly.
host_bad() {
  run "$host" -- bash "$self" - - peer "$1"
  expect_rc 3
  expect_err "import_host: bad frame from the worker: $2"
}
case_host_truncated_frame() { host_bad truncated 'truncated frame: 16 units announced'; }
case_host_truncated_prefix() { host_bad prefix 'truncated frame: the length prefix ends after 2 of 4 bytes'; }
case_host_oversized_frame() { host_bad oversized 'oversized frame: 268435456 units announced'; }
case_host_not_a_message() {
  host_bad garbage 'not a message'
  host_bad no_type 'not a message'
}

# worker_bad MODE REASON: the same for the worker, fed by a stand-in host.
worker_bad() {
  bash "$self" - - peer "$1" >"$work/in"
  run "$worker"
  expect_rc 1
  expect_err "import_worker: bad frame from the host: $2"
}
case_worker_truncated_frame() {
  worker_bad truncated 'truncated frame: 16 units announced'
  worker_bad prefix 'truncated frame: the length prefix'
}
case_worker_oversized_frame() { worker_bad oversized 'oversized frame'; }
case_worker_not_a_message() {
  worker_bad garbage 'not a message'
  worker_bad no_type 'not a message'
  # A bad frame in the middle of a job ends it too.
  printf 'feature 1 1\n' | tee "$work/a.yal" "$work/p.prj" >"$work/t.tpl"
  { frame "{\"type\":0,\"yalFile\":\"$work/a.yal\",\"projectFile\":\"$work/p.prj\",\"templateFile\":\"$work/t.tpl\"}"
    printf '\x05\x00'; } >"$work/in"
  run "$worker" --step-delay-ms 0
  expect_rc 1
  worker_said 'p.prj: 1 lines'
  expect_err 'truncated frame: the length prefix ends after 2 of 4 bytes'
}

case_worker_no_request() {
  run "$worker"
  expect_rc 1; expect_err 'the host closed the pipe before asking for a job'
}

case_usage() {
  local args
  for args in "--bogus" "--cancel-after 101" "--lines" "--step-delay-ms x" "--"; do
    # shellcheck disable=SC2086  # the words are the arguments
    run "$host" $args
    expect_rc 4; expect_err 'Usage'
  done
  run "$worker" --chunk-lines 0; expect_rc 2
  run "$host" --help; expect_rc 0; expect_out 'Exit codes'
  run "$worker" --help; expect_rc 0
}

if ! declare -F "case_$case_name" >/dev/null; then
  echo "no case $case_name" >&2
  exit 2
fi
"case_$case_name"
echo "ok ($case_name)"
