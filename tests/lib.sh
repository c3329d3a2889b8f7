# The harness shared by the shell test cases (tools/cli_test.sh,
# examples/demo_test.sh). Source it after setting case_name; it makes a work
# folder, removed on exit, and gives:
#
#   run PROGRAM ARGS...   runs it, standard input from $work/in when that
#                         exists (else nothing), output in $work/out and
#                         $work/err, exit code in $rc
#   fail MESSAGE          ends the case, showing what the program wrote
#   expect_rc N, expect_out_has TEXT, expect_out_lacks TEXT, expect_no_out,
#   expect_err TEXT, expect_no_err, expect_err_lines N
#   run_case              calls case_$case_name and reports "ok"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
  echo "FAIL ($case_name): $*" >&2
  echo "--- stdout:" >&2; cat "$work/out" >&2 2>/dev/null
  echo "--- stderr:" >&2; cat "$work/err" >&2 2>/dev/null
  exit 1
}

run() {
  if [ -e "$work/in" ]; then
    "$@" <"$work/in" >"$work/out" 2>"$work/err"
  else
    "$@" </dev/null >"$work/out" 2>"$work/err"
  fi
  rc=$?
}

expect_rc() { [ "$rc" -eq "$1" ] || fail "exit code $rc, expected $1"; }
expect_out_has() { grep -qF -- "$1" "$work/out" || fail "stdout lacks: $1"; }
expect_out_lacks() { ! grep -qF -- "$1" "$work/out" || fail "stdout has: $1"; }
expect_no_out() { [ ! -s "$work/out" ] || fail "stdout not empty"; }
expect_err() { grep -qF -- "$1" "$work/err" || fail "stderr lacks: $1"; }
expect_no_err() { [ ! -s "$work/err" ] || fail "stderr not empty"; }
expect_err_lines() {
  [ "$(wc -l <"$work/err")" -eq "$1" ] || fail "stderr has not $1 line(s)"
}

run_case() {
  if ! declare -F "case_$case_name" >/dev/null; then
    echo "no case $case_name" >&2
    exit 2
  fi
  "case_$case_name"
  echo "ok ($case_name)"
}
