#!/usr/bin/env bash
# Cases for the tervane tool, one per ctest entry: cli_test.sh TOOL CASE
#
# Each case runs the tool on inputs made here (with printf and iconv) and
# checks its exit code, standard output and standard error.
set -u

tool=$1
case_name=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
  echo "FAIL ($case_name): $*" >&2
  echo "--- stdout:" >&2; cat "$work/out" >&2 2>/dev/null
  echo "--- stderr:" >&2; cat "$work/err" >&2 2>/dev/null
  exit 1
}

# run ARGS...: runs the tool with standard input from $work/in when present.
run() {
  if [ -e "$work/in" ]; then
    "$tool" "$@" <"$work/in" >"$work/out" 2>"$work/err"
  else
    "$tool" "$@" </dev/null >"$work/out" 2>"$work/err"
  fi
  rc=$?
}
# input TEXT: sets standard input to TEXT, as UTF-8 without a line break.
input() { printf '%s' "$1" >"$work/in"; }
# input16 TEXT: the same, as UTF-16LE.
input16() { printf '%s' "$1" | iconv -f UTF-8 -t UTF-16LE >"$work/in"; }

expect_rc() { [ "$rc" -eq "$1" ] || fail "exit code $rc, expected $1"; }
# expect_out LINE...: standard output is exactly these lines.
expect_out() { diff <(printf '%s\n' "$@") "$work/out" >/dev/null || fail "stdout is not: $*"; }
expect_no_out() { [ ! -s "$work/out" ] || fail "stdout not empty"; }
# expect_err TEXT: standard error holds TEXT.
expect_err() { grep -qF -- "$1" "$work/err" || fail "stderr lacks: $1"; }
expect_no_err() { [ ! -s "$work/err" ] || fail "stderr not empty"; }
expect_err_lines() {
  [ "$(wc -l <"$work/err")" -eq "$1" ] || fail "stderr has not $1 line(s)"
}

# roundtrip LINE ARGS...: `encode ARGS` in UTF-16LE and in UTF-8 both decode
# to LINE, and the UTF-16LE form is the UTF-8 form's exact counterpart.
roundtrip() {
  local line=$1; shift
  "$tool" encode "$@" >"$work/wire" || fail "encode $* failed"
  "$tool" encode "$@" --utf8 >"$work/utf8" || fail "encode $* --utf8 failed"
  [ "$(head -c 2 "$work/wire" | od -An -tx1 | tr -d ' ')" = 7b00 ] ||
    fail "encode $* does not start with { in UTF-16LE"
  cmp -s <(iconv -f UTF-16LE -t UTF-8 "$work/wire") <(head -c -1 "$work/utf8") ||
    fail "encode $*: UTF-16LE and UTF-8 forms differ"
  for form in wire utf8; do
    cp "$work/$form" "$work/in"
    run decode
    expect_rc 0; expect_no_err; expect_out "$line"
    run decode "$work/$form"
    expect_rc 0; expect_out "$line"
  done
  rm -f "$work/in"
}

case_roundtrip_each_kind() {
  roundtrip 'import yal="a.yal" project="p.prj" template="t.tpl"' \
    import --yal a.yal --project p.prj --template t.tpl
  roundtrip 'import yal="" project="" template=""' import
  roundtrip 'import yal="dir with space/ü.yal" project="日本.prj" template="😀"' \
    import --yal 'dir with space/ü.yal' --project 日本.prj --template 😀
  roundtrip 'progress stage=1 (importing) count=40 total=100' \
    progress --stage 1 --count 40 --total 100
  roundtrip 'progress stage=2 (saving) count=-3 total=-1' \
    progress --stage saving --count -3
  roundtrip 'progress stage=0 (loading) count=0 total=-1' progress
  roundtrip 'log severity=1 (warning) body="Grüße \"quoted\" {braces} 😀\n\ttab"' \
    log --severity warning --body $'Grüße "quoted" {braces} 😀\n\ttab'
  roundtrip 'log severity=3 (fatal) body=""' log --severity 3
  roundtrip 'cancel' cancel
  roundtrip 'finish status=0 (succeeded)' finish --status 0
  roundtrip 'finish status=2 (cancelled)' finish --status CANCELLED
  roundtrip 'finish status=1 (failed)' finish
}

case_utf8_and_utf16_input() {
  local text='{"type":3,"severity":2,"body":"ä😀"}'
  local line='log severity=2 (error) body="ä😀"'
  input "$text"; run decode; expect_rc 0; expect_out "$line"
  input16 "$text"; run decode; expect_rc 0; expect_out "$line"
  printf '\xef\xbb\xbf%s' "$text" >"$work/in"; run decode
  expect_rc 0; expect_out "$line"
  printf '%s' "$text" | iconv -f UTF-8 -t UTF-16 >"$work/in"  # with a BOM
  run decode; expect_rc 0; expect_out "$line"
  printf '%s' "$text" | iconv -f UTF-8 -t UTF-16BE >"$work/in"; run decode
  expect_rc 0; expect_out "$line"
}

case_back_to_back_texts() {
  { "$tool" encode import --yal y --project p --template t
    "$tool" encode progress --stage 1 --count 2 --total 3
    "$tool" encode log --body '}{"'
    "$tool" encode finish --status 0; } >"$work/in"
  run decode
  expect_rc 0; expect_no_err
  expect_out 'import yal="y" project="p" template="t"' \
    'progress stage=1 (importing) count=2 total=3' \
    'log severity=0 (info) body="}{\""' 'finish status=0 (succeeded)'
  # Hand-written, with and without space between, brackets inside strings.
  input $'{"type":3,"severity":0,"body":"a}]{\\"["}{"type":4}\r\n\t {"type":1,"status":2}\n'
  run decode
  expect_rc 0
  expect_out 'log severity=0 (info) body="a}]{\"["' cancel \
    'finish status=2 (cancelled)'
  input16 '{"type":4} {"type":4}'; run decode; expect_rc 0
  expect_out cancel cancel
}

case_not_dispatching_reasons() {
  local text reason
  while IFS='|' read -r text reason; do
    input "$text"; run decode
    expect_rc 1; expect_no_out
    expect_err "text 1: $reason"; expect_err_lines 1
    input16 "$text"; run decode
    expect_rc 1; expect_err "text 1: $reason"
  done <<'EOF'
hello|not JSON
{"type":|not JSON
{"type":1,}|not JSON
{"stage":1}|no type member
[1,2]|no type member
{}|no type member
{"type":"1"}|type is not an integer
{"type":1.0}|type is not an integer
{"type":null}|type is not an integer
{"type":7}|unknown kind 7
{"type":-1}|unknown kind -1
EOF
  # The bad text is named by position; the good ones around it still print.
  input '{"type":4} oops {"type":5} {"type":1,"status":0}'
  run decode
  expect_rc 1
  expect_out cancel 'finish status=0 (succeeded)'
  expect_err 'text 2: not JSON'; expect_err 'text 3: unknown kind 5'
  expect_err_lines 2
}

case_delivered_with_warnings() {
  local text line warning
  while IFS='|' read -r text line warning; do
    input "$text"; run decode
    expect_rc 0; expect_out "$line"; expect_err "text 1: warning: $warning"
  done <<'EOF'
{"type":2,"stage":9,"count":5}|progress stage=9 count=0 total=-1|stage 9 not in 0..2
{"type":2,"stage":-1}|progress stage=-1 count=0 total=-1|stage -1 not in 0..2
{"type":2,"stage":9,"count":5}|progress stage=9 count=0 total=-1|count and total not read
{"type":2,"count":5}|progress stage=0 (loading) count=0 total=-1|stage missing (required)
{"type":2,"stage":1,"count":"5"}|progress stage=1 (importing) count=0 total=-1|count is not an integer; ignored
{"type":2,"stage":4294967297}|progress stage=1 (importing) count=0 total=-1|stage 4294967297 read as 1
{"type":3,"severity":4,"body":"x"}|log severity=4 body=""|severity 4 not in 0..3
{"type":3,"severity":"2","body":"x"}|log severity=0 (info) body=""|severity is not an integer
{"type":3,"severity":1,"body":7}|log severity=1 (warning) body=""|body is not a string
{"type":1,"status":3}|finish status=3|status 3 not in 0..2
{"type":0,"yalFile":5,"projectFile":"p"}|import yal="" project="p" template=""|yalFile is not a string
{"type":4,"extra":1}|cancel|member "extra" ignored
{"type":4294967298,"stage":1}|progress stage=1 (importing) count=0 total=-1|type 4294967298 read as 2
EOF
  # encode writes out-of-range values as given; decode shows them as read.
  "$tool" encode progress --stage 9 --count 1 >"$work/in"
  run decode
  expect_rc 0; expect_out 'progress stage=9 count=0 total=-1'
  expect_err 'warning: stage 9 not in 0..2'
  # A valid message draws no warning.
  input '{"type":1}'; run decode; expect_rc 0; expect_no_err
}

case_json_lines() {
  { "$tool" encode log --severity 2 --body 'say "hi"'
    "$tool" encode progress --stage 2 --count 1 --total 1
    "$tool" encode cancel; } >"$work/in"
  run decode
  expect_rc 0; cp "$work/out" "$work/lines"
  run decode --json
  expect_rc 0
  [ "$(grep -c '^{.*}$' "$work/out")" -eq 3 ] || fail "not three JSON lines"
  grep -q '"body": *"say \\"hi\\""' "$work/out" || fail "body not in JSON line"
  # The JSON lines are message texts themselves and read back the same.
  mv "$work/out" "$work/in"
  run decode
  expect_rc 0
  diff "$work/lines" "$work/out" >/dev/null || fail "JSON lines read differently"
  # Members the sender left out appear as the receiver holds them.
  input '{"type":2,"stage":1}'; run decode --json
  grep -q '"total": *-1' "$work/out" || fail "default total not shown"
}

filter_doc='[{"classId":-2,"featureIds":[5,9]},{"classId":7,"featureIds":[]}]'

case_filter_passes() {
  local class feature answer
  printf '%s' "$filter_doc" >"$work/filter.json"
  while read -r class feature answer; do
    run filter "$work/filter.json" --passes "$class" "$feature"
    expect_rc 0; expect_out "$answer"
  done <<'EOF'
-2 5 passes
-2 9 passes
-2 6 does not pass
7 5 does not pass
3 5 does not pass
EOF
  input '[]'; run filter --passes 3 5; expect_rc 0; expect_out passes
  input16 "$filter_doc"; run filter - --passes -2 9; expect_rc 0; expect_out passes
}

case_filter_print() {
  input '[{"classId":7},{"classId":-2,"featureIds":[9,5,5]},{"classId":-2,"featureIds":[-1]}]'
  run filter --print
  expect_rc 0; expect_no_err
  cat >"$work/expected" <<'EOF'
[
  {
    "classId": -2,
    "featureIds": [
      -1,
      5,
      9
    ]
  },
  {
    "classId": 7,
    "featureIds": []
  }
]
EOF
  tr -d ' ' <"$work/expected" >"$work/expected.tight"
  tr -d ' ' <"$work/out" >"$work/out.tight"
  diff "$work/expected.tight" "$work/out.tight" >/dev/null ||
    fail "normal form differs"
  # The printed form reads back as the same filter.
  cp "$work/out" "$work/in"; run filter --print; expect_rc 0
  diff <(tr -d ' ' <"$work/out") "$work/expected.tight" >/dev/null ||
    fail "printed form does not read back"
  input '[]'; run filter --print; expect_rc 0; expect_out '[]'
  input '[{"classId":70000,"featureIds":[70000]}]'; run filter --print
  expect_rc 0; expect_err 'classId 70000 read as 4464'
  grep -q '"classId": *4464' "$work/out" || fail "class id not reduced"
}

case_filter_bad_input() {
  input '[{"classId":1'; run filter --print
  expect_rc 1; expect_no_out; expect_err 'not JSON'
  input '{"classId":1}'; run filter --passes 1 1
  expect_rc 0; expect_out passes; expect_err 'not an array'
  input '[{"classId":"1"},5,{"classId":2,"featureIds":[3,"x",4]},{"classId":3,"featureIds":{}}]'
  run filter --print
  expect_rc 0
  expect_err 'element 0: no integer classId; skipped'
  expect_err 'element 1: no integer classId; skipped'
  expect_err 'element 2: featureIds entry 1 is not an integer; skipped'
  expect_err 'element 3: featureIds is not an array'
}

case_usage_errors() {
  local args
  while read -r args; do
    # shellcheck disable=SC2086  # the table's words are the arguments
    run $args
    [ "$rc" -eq 2 ] || fail "'$args' exits $rc, expected 2"
    [ -s "$work/err" ] || fail "'$args' says nothing on stderr"
  done <<'EOF'

bogus
encode
encode bogus
encode log --stage 1
encode progress --body x
encode progress --stage nine
encode progress --count 99999999999
encode finish --status
decode --bogus
decode a b
filter
filter --passes 1
filter --passes 1 x
filter --passes 1 2 --print
EOF
  run encode log --stage 1; expect_err '--stage does not apply to log'
}

case_help() {
  local args
  for args in --help "encode --help" "decode --help" "filter --help" "encode -h"; do
    # shellcheck disable=SC2086
    run $args
    expect_rc 0
    grep -q 'Usage' "$work/out" || fail "'$args' prints no usage"
  done
  run encode --help; grep -q -- '--severity' "$work/out" || fail "no --severity"
  run --version; expect_rc 0; grep -q '^tervane ' "$work/out" || fail "no version"
}

case_unreadable_input() {
  run decode "$work/missing"
  expect_rc 1; expect_err "cannot open"; expect_err_lines 1
  run decode "$work"
  expect_rc 1; expect_err "is a directory"
  input ''; run decode; expect_rc 1; expect_err 'no message text'
  input $' \r\n\t'; run decode; expect_rc 1; expect_err 'no message text'
  printf '{\0}\0{' >"$work/in"; run decode
  expect_rc 1; expect_err 'ends inside a unit'
  # Deep nesting, a lone surrogate, arbitrary bytes: reasons, never a crash.
  head -c 200000 /dev/zero | tr '\0' '[' >"$work/in"; run decode
  expect_rc 1; expect_err 'not JSON'
  printf '{\0"\0t\0y\0p\0e\0"\0:\0 \x003\0,\0"\0s\0e\0v\0e\0r\0i\0t\0y\0"\0:\x001\0,\0"\0b\0o\0d\0y\0"\0:\0"\0\x00\xd8"\0}\0' >"$work/in"
  run decode; expect_rc 0; expect_out 'log severity=1 (warning) body="�"'
  awk 'BEGIN { srand(7); for (i = 0; i < 20000; i++) printf "%c", int(rand() * 255) + 1 }' \
    >"$work/in"
  run decode; [ "$rc" -le 1 ] || fail "arbitrary bytes: exit $rc"
  run filter --print; [ "$rc" -le 1 ] || fail "filter, arbitrary bytes: exit $rc"
}

if ! declare -F "case_$case_name" >/dev/null; then
  echo "no case $case_name" >&2
  exit 2
fi
"case_$case_name"
echo "ok ($case_name)"
