#!/usr/bin/env bash
# make demo: a whole import conversation between two processes.
#   bash scripts/demo.sh [--build] BUILD_DIR
# The host starts the worker, sends it an import request for three files it
# has just written, and follows the job; then the same job runs again and the
# host cancels it halfway.
#
# With --build (as `make demo` runs it) the script first configures BUILD_DIR
# as `make test` does, when it is not yet, and builds what the demo runs and
# nothing else: the library, the frame codec and the two programs, with JOBS
# jobs. The build's output goes to a log that is shown only when it fails.
#
# The host keeps its files in a temporary folder of this script's own, which
# is removed however the script ends, interrupted included; so is the log of
# a build.
set -uo pipefail

build_first=
if [ "${1:-}" = --build ]; then
  build_first=1
  shift
fi
build=${1:-build}
host="$build/examples/import_host"

tmp=
build_log=
host_pid=
cleanup() {
  if [ -n "$host_pid" ]; then
    kill -TERM "$host_pid" 2>/dev/null
    wait "$host_pid" 2>/dev/null
  fi
  [ -z "$tmp" ] || rm -rf "$tmp"
  [ -z "$build_log" ] || rm -f "$build_log"
}
trap cleanup EXIT
trap 'echo; echo "demo: interrupted" >&2; exit 130' INT TERM HUP

if [ -n "$build_first" ]; then
  source_dir=$(cd "$(dirname "$0")/.." && pwd)
  build_log=$(mktemp "${TMPDIR:-/tmp}/tervane-demo-build.XXXXXX") || exit 1
  started=$SECONDS
  echo "Building the library, the frame codec, import_host and import_worker in $build ..."
  # Each command has its own redirection, so that an interrupt's trap, run
  # once the command ends, writes to the terminal, not to the log.
  if ! { make --no-print-directory -C "$source_dir" \
           BUILD_DIR="$(realpath -m "$build")" configure >"$build_log" 2>&1 &&
         cmake --build "$build" -j "${JOBS:-$(nproc 2>/dev/null || echo 2)}" \
           --target import_host import_worker >>"$build_log" 2>&1; }; then
    cat "$build_log" >&2
    echo "demo: the build failed (its output is above)" >&2
    exit 1
  fi
  rm -f "$build_log"
  build_log=
  echo "Built in $((SECONDS - started)) s."
  echo
fi

if [ ! -x "$host" ]; then
  echo "demo: $host is not built (is TERVANE_BUILD_EXAMPLES off?)" >&2
  exit 1
fi

tmp=$(mktemp -d "${TMPDIR:-/tmp}/tervane-make-demo.XXXXXX") || exit 1
export TMPDIR=$tmp

# run_host ARGS...: runs the host, leaving its exit code in $status. It runs
# in the background so that an interrupt reaches the trap at once.
run_host() {
  "$host" "$@" &
  host_pid=$!
  wait "$host_pid"
  status=$?
  host_pid=
}

echo "== An import job, start to finish"
run_host --step-delay-ms 40
if [ "$status" -ne 0 ]; then
  echo "demo: the job did not succeed (exit $status)" >&2
  exit 1
fi

echo
echo "== The same job, cancelled when half done: import_host --cancel-after 50"
run_host --step-delay-ms 40 --cancel-after 50
if [ "$status" -ne 2 ]; then
  echo "demo: the job was not cancelled (exit $status, expected 2)" >&2
  exit 1
fi

echo
echo "The host exits with the job's status: 0 succeeded, 1 failed, 2 cancelled."
if [ -x "$build/tools/tervane" ]; then
  echo "Try $host --help, or $build/tools/tervane --help."
else
  echo "Try $host --help."
fi
