#!/usr/bin/env bash
# Cases for the import demo, one per ctest entry:
#   demo_test.sh HOST WORKER CASE
# and, as a stand-in peer that sends the host or the worker a bad frame:
#   demo_test.sh - - peer MODE
#
# Frames: "TVF1", the text's byte count as 8 bytes little-endian, then the
# text in UTF-16LE (docs/protocol.md). The timeouts around these cases only
# guard against a hang; the one case that waits on purpose waits a fraction
# of a second for a silent worker.
set -u

host=$1
worker=$2
case_name=$3
self=$0
here=$(cd "$(dirname "$0")" && pwd)

# frame TEXT: TEXT as one frame.
frame() {
  local bytes
  bytes=$(printf '%s' "$1" | iconv -f UTF-8 -t UTF-16LE | wc -c)
  # shellcheck disable=SC2059  # the format is the escaped count
  printf "TVF1\\x$(printf %02x $((bytes & 255)))\\x$(printf %02x $((bytes >> 8 & 255)))\\x00\\x00\\x00\\x00\\x00\\x00"
  printf '%s' "$1" | iconv -f UTF-8 -t UTF-16LE
}

# peer MODE: a stand-in worker: writes a bad frame (or nothing) to standard
# output and exits, or misbehaves as MODE says. One that stays records its
# process id in $PEER_PID_FILE, when that is set, once it ignores what it is
# to ignore and before it sends anything.
if [ "$case_name" = peer ]; then
  record() { [ -z "${PEER_PID_FILE:-}" ] || echo $$ >"$PEER_PID_FILE"; }
  finish='{"type":1,"status":0}'
  case $4 in
    truncated) printf 'TVF1\x20\0\0\0\0\0\0\0{\0"\0' ;;  # 32 bytes announced, 4 sent
    header) printf 'TVF1\x10\x00' ;;                     # half a header
    oversized) printf 'TVF1\xff\xff\xff\xff\0\0\0\0{\0}\0' ;;
    odd) printf 'TVF1\x03\0\0\0\0\0\0\0abc' ;;
    raw) printf '{\0}\0' ;;                              # a text without a frame
    garbage) frame 'hello' ;;
    no_type) frame '{}' ;;
    silent) ;;
    hang) exec sleep 60 ;;
    evil)
      frame '{"type":3,"severity":1,"body":"clear\u001b[2J\u001b]0;title\u0007 cr\rback \u009b31m \u202eevil \\x1b tab\tend"}'
      frame "$finish"
      ;;
    hang_ignoring_term) trap '' TERM; record; exec sleep 30 ;;
    finish_then_hang) record; frame "$finish"; exec sleep 30 ;;
    finish_then_hang_ignoring_term)
      # The pid is recorded once the frame is written, so that a test that
      # signals the host then cannot close the pipe while the frame is
      # being written (the worker would die of SIGPIPE instead).
      trap '' TERM; frame "$finish"; record; exec sleep 30 ;;
    trickle)  # a finish notice, its first byte at once, then one every 0.2 s
      printf T
      for byte in $(frame "$finish" | tail -c +2 | od -An -tx1 -v); do
        sleep 0.2
        printf "\\x$byte"
      done
      ;;
    litter)  # files, folders and a link to another folder in the job's
      for dir in "$TMPDIR"/tervane-demo-*; do
        mkdir -p "$dir/more/deeper"
        : >"$dir/more/deeper/file"
        : >"$dir/left"
        ln -s "$OUTSIDE" "$dir/link"
      done
      frame "$finish"
      ;;
    lock)  # folders their owner can neither list nor change, one in another
      for dir in "$TMPDIR"/tervane-demo-*; do
        mkdir -p "$dir/locked/deeper"
        : >"$dir/locked/deeper/file"
        chmod 0 "$dir/locked/deeper" "$dir/locked"
        chmod 0555 "$dir"
      done
      frame "$finish"
      ;;
    stderr_evil)
      printf 'clear\033[2J\033]0;title\007 \302\23331m \342\200\256evil bad\377 byte \\ tab\tend\n' >&2
      frame "$finish"
      printf 'no line break at the end' >&2
      ;;
  esac
  exit 0
fi

# shellcheck source=../tests/lib.sh
source "$here/../tests/lib.sh"

# The worker's frames, with the NUL bytes of their ASCII units dropped.
worker_said() { tr -d '\0' <"$work/out" | grep -qF -- "$1" || fail "worker did not send: $1"; }
# The directory the host named for its files.
job_dir() { sed -n 's/^host: importing \(.*\)\/features.yal .*/\1/p' "$work/out"; }

case_conversation() {
  run "$host" --step-delay-ms 0
  expect_rc 0
  for stage in loading importing saving; do
    expect_out_has "$stage"
  done
  expect_out_has 'progress 100%  saving 1/1'
  expect_out_has '[info]    project.prj: 3 lines'
  expect_out_has '[warning] features.yal line 81: not a feature line; skipped'
  expect_out_has '[error]   features.yal line 161: feature id "x160" is not a number'
  expect_out_has '[info]    features.yal: 234 features in 241 lines'
  expect_out_has 'host: job finished: succeeded'
  # The temporary files are gone afterwards.
  local dir
  dir=$(job_dir)
  [ -n "$dir" ] || fail "no directory named"
  [ ! -e "$dir" ] || fail "$dir left behind"
  # A bigger job takes more steps and gets there too.
  run "$host" --step-delay-ms 0 --lines 2000
  expect_rc 0; expect_out_has 'importing 2000/2001'
}

case_cancel() {
  run "$host" --cancel-after 50 --step-delay-ms 100
  expect_rc 2
  expect_out_has 'host: asking the worker to cancel at 5'
  expect_out_has '[warning] cancelled by the host'
  expect_out_has 'host: job finished: cancelled'
  expect_out_lacks '%  saving'
}

case_cancel_at_once() {
  # The worker waits up to a second after each of its two loading steps, so
  # the host's answer reaches it before the import starts even on a loaded
  # machine; the cancellation cuts each wait short.
  run "$host" --cancel-after 0 --step-delay-ms 1000
  expect_rc 2
  expect_out_has 'host: asking the worker to cancel at 0%'
  expect_out_lacks '%  importing'
  expect_out_has 'host: job finished: cancelled'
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
  worker_said 'cannot read /nonexistent/p.prj: No such file or directory'
  worker_said '"status": 1'
}

# serve TEXT ARGS...: runs the worker on the request TEXT with its input kept
# open, as a host keeps it, until the worker exits.
serve() {
  local text=$1 writer
  shift
  mkfifo "$work/fifo"
  { frame "$text"; exec sleep 60; } >"$work/fifo" 2>/dev/null &
  writer=$!
  "$worker" "$@" <"$work/fifo" >"$work/out" 2>"$work/err"
  rc=$?
  kill "$writer" 2>/dev/null
  wait "$writer" 2>/dev/null
  rm -f "$work/fifo"
}

# request YAL PROJECT TEMPLATE: an import request for these files.
request() {
  printf '{"type":0,"yalFile":"%s","projectFile":"%s","templateFile":"%s"}' "$1" "$2" "$3"
}

case_worker_input_files() {
  local file
  printf 'feature 1 1\n' | tee "$work/a.yal" "$work/p.prj" >"$work/t.tpl"
  mkdir "$work/dir.yal"
  # A directory or a missing file, in any of the three places, fails the
  # job with a fatal line naming the file; nothing is imported.
  for file in yal project template; do
    for bad in "$work/dir.yal:it is a directory" "$work/gone:No such file or directory"; do
      local path=${bad%%:*} why=${bad#*:}
      case $file in
        yal) serve "$(request "$path" "$work/p.prj" "$work/t.tpl")" --step-delay-ms 0 ;;
        project) serve "$(request "$work/a.yal" "$path" "$work/t.tpl")" --step-delay-ms 0 ;;
        template) serve "$(request "$work/a.yal" "$work/p.prj" "$path")" --step-delay-ms 0 ;;
      esac
      expect_rc 0
      worker_said '"severity": 3'
      worker_said "cannot read $path: $why"
      worker_said '"status": 1'
      if tr -d '\0' <"$work/out" | grep -qF 'features in'; then
        fail "$file $path read as a file"
      fi
    done
  done
  # An unreadable file (not testable as root, who reads anything).
  if [ "$(id -u)" -ne 0 ]; then
    cp "$work/a.yal" "$work/locked.yal"
    chmod 000 "$work/locked.yal"
    serve "$(request "$work/locked.yal" "$work/p.prj" "$work/t.tpl")" --step-delay-ms 0
    expect_rc 0; worker_said "cannot read $work/locked.yal: Permission denied"
    worker_said '"status": 1'
  fi
  # The readable files make a job that succeeds.
  serve "$(request "$work/a.yal" "$work/p.prj" "$work/t.tpl")" --step-delay-ms 0
  expect_rc 0; worker_said '"status": 0'
}

case_worker_gone() {
  run "$host" -- bash "$self" - - peer silent
  expect_rc 3; expect_err 'the worker ended the conversation without a finish notice'
  run "$host" -- bash -c 'kill -SEGV $$'
  expect_rc 3; expect_err 'killed by signal 11'
}

case_worker_does_not_start() {
  mkdir "$work/tmp"
  TMPDIR="$work/tmp" run "$host" -- "$work/no-such-worker" --flag
  expect_rc 4
  expect_err "import_host: cannot start the worker $work/no-such-worker: No such file or directory"
  expect_err_lines 1
  printf 'not a program\n' >"$work/not-executable"
  TMPDIR="$work/tmp" run "$host" --worker "$work/not-executable"
  expect_rc 4; expect_err "cannot start the worker $work/not-executable: Permission denied"
  # Nothing is left of the job's files.
  [ -z "$(ls -A "$work/tmp")" ] || fail "job files left behind: $(ls -A "$work/tmp")"
}

case_worker_beside_executable() {
  # Through a symlink in another folder, from another working directory:
  # the worker beside the real executable is found.
  mkdir "$work/bin"
  ln -s "$host" "$work/bin/host-link"
  (cd / && "$work/bin/host-link" --step-delay-ms 0 >"$work/out" 2>"$work/err")
  rc=$?
  expect_rc 0; expect_out_has 'host: job finished: succeeded'
  # A copy with no worker beside it says which worker it looked for; the
  # option points it at one.
  cp "$host" "$work/bin/host-copy"
  run "$work/bin/host-copy"
  expect_rc 4; expect_err "cannot start the worker $work/bin/import_worker"
  run "$work/bin/host-copy" --worker "$worker" --step-delay-ms 0
  expect_rc 0; expect_out_has 'host: job finished: succeeded'
}

case_worker_text_visible() {
  run "$host" -- bash "$self" - - peer evil
  expect_rc 0
  # Escapes and control characters arrive written out, never as themselves.
  expect_out_has '[warning] clear\x1b[2J\x1b]0;title\x07 cr\rback \u009b31m \u202eevil \\x1b tab\tend'
  if LC_ALL=C grep -q $'[\x01-\x08\x0b-\x1f\x7f]' "$work/out"; then
    fail "a raw control character reached the terminal"
  fi
  if LC_ALL=C grep -q $'\xc2\x9b\\|\xe2\x80\xae' "$work/out"; then
    fail "a raw C1 or bidirectional control reached the terminal"
  fi
}

# now_ms: a monotonic enough clock for the bounds below, in milliseconds.
now_ms() { date +%s%3N; }
# ended_soon START: the host ended within 10 s of START, well before the
# 30 s that a worker who stays would have kept it waiting.
ended_soon() {
  local took=$(($(now_ms) - $1))
  [ "$took" -lt 10000 ] || fail "the host took $took ms"
}
# worker_gone: the worker that recorded its id in $work/pid has ended.
worker_gone() {
  local pid
  pid=$(cat "$work/pid") || fail "the worker recorded no process id"
  ! kill -0 "$pid" 2>/dev/null || fail "the worker $pid still runs"
  rm -f "$work/pid"
}
# no_job_files: nothing is left in the temporary folder $work/tmp.
no_job_files() {
  [ -z "$(ls -A "$work/tmp")" ] || fail "left behind: $(ls -A "$work/tmp")"
}

case_worker_ignores_term() {
  local start
  mkdir "$work/tmp"
  start=$(now_ms)
  # shellcheck disable=SC2016  # the worker's own shell expands $$ and $1
  TMPDIR="$work/tmp" run "$host" --timeout-ms 1000 -- \
    sh -c 'trap "" TERM; echo $$ >"$1"; exec sleep 30' sh "$work/pid"
  ended_soon "$start"
  expect_rc 1
  expect_err 'import_host: the worker has sent nothing for 1000 ms (--timeout-ms)'
  expect_err 'import_host: the worker ignored SIGTERM for 1000 ms and was killed'
  worker_gone
  no_job_files
}

case_worker_does_not_exit() {
  local mode start
  mkdir "$work/tmp"
  for mode in finish_then_hang finish_then_hang_ignoring_term; do
    start=$(now_ms)
    PEER_PID_FILE="$work/pid" TMPDIR="$work/tmp" \
      run "$host" -- bash "$self" - - peer "$mode"
    ended_soon "$start"
    # The job itself finished: its status stands.
    expect_rc 0; expect_out_has 'host: job finished: succeeded'
    expect_err 'import_host: the worker did not exit within 1000 ms of its finish notice; '
    if [ "$mode" = finish_then_hang ]; then
      expect_err 'notice; it was stopped with SIGTERM'
    else
      expect_err 'notice; the worker ignored SIGTERM for 1000 ms and was killed'
    fi
    worker_gone
    no_job_files
  done
}

case_interrupted_stuck_worker() {
  local mode signal pid start
  mkdir "$work/tmp"
  # Waiting for a frame, and waiting for the worker to exit after its finish
  # notice: each signal ends the job soon, with a worker that ignores SIGTERM.
  for mode in hang_ignoring_term finish_then_hang_ignoring_term; do
    for signal in INT TERM HUP; do
      PEER_PID_FILE="$work/pid" TMPDIR="$work/tmp" "$host" -- \
        bash "$self" - - peer "$mode" >"$work/out" 2>"$work/err" </dev/null &
      pid=$!
      wait_for_job
      wait_for_file "$work/pid"  # the worker ignores SIGTERM from here on
      start=$(now_ms)
      kill -s "$signal" "$pid"
      wait "$pid"
      rc=$?
      ended_soon "$start"
      expect_rc 130; expect_err 'interrupted'
      expect_err 'the worker ignored SIGTERM for 1000 ms and was killed'
      worker_gone
      no_job_files
    done
  done
}

case_worker_trickles() {
  run "$host" --timeout-ms 1000 -- bash "$self" - - peer trickle
  expect_rc 1
  expect_err 'import_host: the worker has sent no whole frame for 1000 ms (--timeout-ms), only '
  expect_err ' bytes of one; the job is ended as failed'
  if grep -qF 'sent nothing' "$work/err"; then fail "a trickle taken for silence"; fi
}

case_worker_litters() {
  mkdir "$work/tmp" "$work/outside"
  : >"$work/outside/kept"
  OUTSIDE="$work/outside" TMPDIR="$work/tmp" \
    run "$host" -- bash "$self" - - peer litter
  expect_rc 0
  no_job_files
  # The link was removed, not followed.
  [ -e "$work/outside/kept" ] || fail "a file the job's link named was removed"
}

case_worker_locks_folders() {
  # A worker that takes its owner's rights away from the job's folders: the
  # host gives them back to remove them. Root needs no rights, so there the
  # host runs as nobody, when it can.
  local as=()
  if [ "$(id -u)" -eq 0 ]; then
    as=(setpriv --reuid=65534 --regid=65534 --clear-groups)
    if ! command -v setpriv >/dev/null ||
      ! "${as[@]}" test -x "$host" -a -r "$self"; then
      echo "skipped: root, and nobody cannot run the host here"
      return 0
    fi
  fi
  chmod 0755 "$work"
  mkdir -m 1777 "$work/tmp"
  TMPDIR="$work/tmp" run "${as[@]}" "$host" -- bash "$self" - - peer lock
  expect_rc 0
  no_job_files
}

case_worker_stderr_visible() {
  run "$host" -- bash "$self" - - peer stderr_evil
  expect_rc 0
  expect_err 'worker: clear\x1b[2J\x1b]0;title\x07 \u009b31m \u202eevil bad\xff byte \\ tab\tend'
  expect_err 'worker: no line break at the end'
  if LC_ALL=C grep -q $'[\x01-\x08\x0b-\x1f\x7f]' "$work/err"; then
    fail "a raw control character reached the terminal"
  fi
  if LC_ALL=C grep -q $'\xc2\x9b\\|\xe2\x80\xae\\|\xff' "$work/err"; then
    fail "a raw C1 or bidirectional control, or a stray byte, reached the terminal"
  fi
}

case_worker_silent() {
  run "$host" --timeout-ms 300 -- bash "$self" - - peer hang
  expect_rc 1
  expect_err 'import_host: the worker has sent nothing for 300 ms (--timeout-ms); the job is ended as failed'
  expect_out_lacks 'job finished'
}

# host_bad MODE REASON: the host, fed MODE by a stand-in worker, fails clearly.
host_bad() {
  run "$host" -- bash "$self" - - peer "$1"
  expect_rc 3
  expect_err "import_host: bad frame from the worker: $2"
}
case_host_truncated_frame() { host_bad truncated 'truncated frame at byte 0: 32 bytes announced, the stream ended after 4'; }
case_host_truncated_prefix() { host_bad header 'truncated frame at byte 0: the stream ended after 6 of 12 header bytes'; }
case_host_oversized_frame() {
  host_bad oversized 'oversized frame at byte 0: 4294967295 bytes announced, the limit is 67108864'
  host_bad odd 'bad frame at byte 0: 3 bytes announced, an odd count'
  host_bad raw 'bad frame header at byte 0: byte 0 is 0x7b'
}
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
  worker_bad truncated 'truncated frame at byte 0: 32 bytes announced'
  worker_bad header 'truncated frame at byte 0: the stream ended after 6 of 12'
}
case_worker_oversized_frame() {
  worker_bad oversized 'oversized frame at byte 0: 4294967295 bytes announced'
  worker_bad odd 'bad frame at byte 0: 3 bytes announced, an odd count'
  worker_bad raw 'bad frame header at byte 0: byte 0 is 0x7b'
}
case_worker_not_a_message() {
  worker_bad garbage 'not a message'
  worker_bad no_type 'not a message'
  # A bad frame in the middle of a job ends it too.
  printf 'feature 1 1\n' | tee "$work/a.yal" "$work/p.prj" >"$work/t.tpl"
  { frame "{\"type\":0,\"yalFile\":\"$work/a.yal\",\"projectFile\":\"$work/p.prj\",\"templateFile\":\"$work/t.tpl\"}"
    printf 'TVF1\x05'; } >"$work/in"
  run "$worker" --step-delay-ms 0
  expect_rc 1
  worker_said 'p.prj: 1 lines'
  expect_err 'the stream ended after 5 of 12 header bytes'
}

case_worker_no_request() {
  run "$worker"
  expect_rc 1; expect_err 'the host closed the pipe before asking for a job'
}

# wait_for_job: waits (up to 20 s) until the host in the background has
# named its job's directory in $work/out.
wait_for_job() {
  local tries=0
  until [ -n "$(job_dir)" ] && [ -e "$(job_dir)" ]; do
    tries=$((tries + 1))
    [ "$tries" -lt 200 ] || fail "the host never started its job"
    sleep 0.1
  done
}

# wait_for_file PATH: waits (up to 20 s) until PATH exists.
wait_for_file() {
  local tries=0
  until [ -s "$1" ]; do
    tries=$((tries + 1))
    [ "$tries" -lt 200 ] || fail "$1 never appeared"
    sleep 0.1
  done
}

case_interrupted() {
  local signal dir pid
  for signal in INT TERM HUP; do
    # A second a step: the job is still running when the signal comes.
    "$host" --step-delay-ms 1000 >"$work/out" 2>"$work/err" </dev/null &
    pid=$!
    wait_for_job
    dir=$(job_dir)
    kill -s "$signal" "$pid"
    wait "$pid"
    rc=$?
    expect_rc 130; expect_err 'interrupted'
    [ ! -e "$dir" ] || fail "$dir left behind after SIG$signal"
  done
}

case_demo_script_interrupted() {
  local pid build
  # The demo run from a build folder whose host waits a second a step, so
  # that it is still in its first job when the signal comes, however late
  # a loaded machine lets this shell see the job start.
  build=$work/build
  mkdir -p "$build/examples" "$work/tmp"
  printf '#!/usr/bin/env bash\nexec %q "$@" --step-delay-ms 1000\n' "$host" \
    >"$build/examples/import_host"
  chmod +x "$build/examples/import_host"
  TMPDIR="$work/tmp" bash "$here/../scripts/demo.sh" "$build" >"$work/out" 2>"$work/err" </dev/null &
  pid=$!
  wait_for_job
  kill -s TERM "$pid"
  wait "$pid"
  rc=$?
  [ "$rc" -ne 0 ] || fail "an interrupted demo exits 0"
  [ -z "$(ls -A "$work/tmp")" ] || fail "left in the temporary folder: $(ls -A "$work/tmp")"
}

case_demo_script_build_interrupted() {
  # Interrupted while it builds: the build's log goes too. The build is a
  # stand-in make that records its id and waits.
  local pid
  mkdir "$work/tmp" "$work/bin"
  # shellcheck disable=SC2016  # the stand-in's own shell expands $$
  printf '#!/bin/sh\necho $$ >"%s"\nexec sleep 30\n' "$work/make.pid" >"$work/bin/make"
  chmod +x "$work/bin/make"
  PATH="$work/bin:$PATH" TMPDIR="$work/tmp" \
    bash "$here/../scripts/demo.sh" --build "$work/build" >"$work/out" 2>"$work/err" </dev/null &
  pid=$!
  wait_for_file "$work/make.pid"
  # The script takes the signal once the command it waits for has ended.
  kill -s TERM "$pid"
  kill -s TERM "$(cat "$work/make.pid")"
  wait "$pid"
  rc=$?
  expect_rc 130; expect_err 'demo: interrupted'
  no_job_files
}

case_usage() {
  local args reason
  while IFS='|' read -r args reason; do
    # shellcheck disable=SC2086  # the words are the arguments
    run "$host" $args
    expect_rc 4; expect_err 'Usage'; expect_err "$reason"
  done <<'EOF'
--bogus|unknown option '--bogus'
--cancel-after 101|--cancel-after: 101 is out of range 0..100
--lines|--lines needs a value
--lines 1|--lines: 1 is out of range 3..1000000
--lines 010x|--lines: '010x' is not a decimal number
--step-delay-ms x|--step-delay-ms: 'x' is not a decimal number
--timeout-ms 0|--timeout-ms: 0 is out of range 1..86400000
--timeout-ms 99999999999999999999|--timeout-ms: 99999999999999999999 is out of range
--worker|--worker needs a PATH
--|no worker command after --
--worker w -- x|give --worker or a command after --, not both
EOF
  run "$worker" --chunk-lines 0; expect_rc 2; expect_err '--chunk-lines: 0 is out of range 1..1000000'
  run "$worker" --bogus; expect_rc 2; expect_err "unknown option '--bogus'"
  run "$host" --help; expect_rc 0
  for text in 'Exit codes' '--cancel-after PERCENT' '0..100' '3..1000000' \
    '--timeout-ms' '(default 10000)' '--worker PATH' '(default 240)' '0..1000000 ms'; do
    expect_out_has "$text"
  done
  run "$worker" --help; expect_rc 0
  expect_out_has '1..1000000 (default 10)'; expect_out_has '(default 20)'
}

run_case
