#!/usr/bin/env bash
# make demo: a whole import conversation between two processes.
#   bash scripts/demo.sh BUILD_DIR
# The host starts the worker, sends it an import request for three files it
# has just written, and follows the job; then the same job runs again and the
# host cancels it halfway. The make target has built everything first.
set -uo pipefail

build=${1:-build}
host="$build/examples/import_host"
if [ ! -x "$host" ]; then
  echo "demo: $host is not built (is TERVANE_BUILD_EXAMPLES off?)" >&2
  exit 1
fi

echo "== An import job, start to finish"
"$host" --step-delay-ms 40
status=$?
if [ "$status" -ne 0 ]; then
  echo "demo: the job did not succeed (exit $status)" >&2
  exit 1
fi

echo
echo "== The same job, cancelled when half done: import_host --cancel-after 50"
"$host" --step-delay-ms 40 --cancel-after 50
status=$?
if [ "$status" -ne 2 ]; then
  echo "demo: the job was not cancelled (exit $status, expected 2)" >&2
  exit 1
fi

echo
echo "The host exits with the job's status: 0 succeeded, 1 failed, 2 cancelled."
echo "Try $host --help, or $build/tools/tervane --help."
