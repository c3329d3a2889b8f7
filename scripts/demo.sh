#!/usr/bin/env bash
# make demo: a whole import conversation between two processes.
#   bash scripts/demo.sh BUILD_DIR
# The host starts the worker, sends it an import request for three files it
# has just written, and follows the job; then the same job runs again and the
# host cancels it halfway. The make target has built everything first.
#
# The host keeps its files in a temporary folder of this script's own, which
# is removed however the script ends, interrupted included.
set -uo pipefail

build=${1:-build}
host="$build/examples/import_host"
if [ ! -x "$host" ]; then
  echo "demo: $host is not built (is TERVANE_BUILD_EXAMPLES off?)" >&2
  exit 1
fi

tmp=$(mktemp -d "${TMPDIR:-/tmp}/tervane-make-demo.XXXXXX") || exit 1
host_pid=
cleanup() {
  if [ -n "$host_pid" ]; then
    kill -TERM "$host_pid" 2>/dev/null
    wait "$host_pid" 2>/dev/null
  fi
  rm -rf "$tmp"
}
trap cleanup EXIT
trap 'echo; echo "demo: interrupted" >&2; exit 130' INT TERM HUP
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
echo "Try $host --help, or $build/tools/tervane --help."
