#!/usr/bin/env bash
# Cases for the tervane tool, one per ctest entry: cli_test.sh TOOL CASE
#
# Each case runs the tool on inputs made here (with printf and iconv) and
# checks its exit code, standard output and standard error.
set -u

tool=$1
case_name=$2
# shellcheck source=../tests/lib.sh
source "$(dirname "$0")/../tests/lib.sh"

# tv ARGS...: runs the tool (see run in tests/lib.sh).
tv() { run "$tool" "$@"; }
# input TEXT: sets standard input to TEXT, as UTF-8 without a line break.
input() { printf '%s' "$1" >"$work/in"; }
# input16 TEXT: the same, as UTF-16LE.
input16() { printf '%s' "$1" | iconv -f UTF-8 -t UTF-16LE >"$work/in"; }
# native: true when the tool runs natively, not through a cross build's
# emulator, which gives the program descriptors and a console of its own.
native() { [ "${tool%-run}" = "$tool" ]; }
# native_python: true when python3 can drive the tool itself, natively; else
# says what is skipped.
native_python() {
  command -v python3 >/dev/null && native && return
  echo "python3 part skipped: needs python3 and a native build"
  return 1
}
# expect_out LINE...: standard output is exactly these lines.
expect_out() { diff <(printf '%s\n' "$@") "$work/out" >/dev/null || fail "stdout is not: $*"; }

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
    tv decode
    expect_rc 0; expect_no_err; expect_out "$line"
    tv decode "$work/$form"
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
  input "$text"; tv decode; expect_rc 0; expect_out "$line"
  input16 "$text"; tv decode; expect_rc 0; expect_out "$line"
  printf '\xef\xbb\xbf%s' "$text" >"$work/in"; tv decode
  expect_rc 0; expect_out "$line"
  printf '%s' "$text" | iconv -f UTF-8 -t UTF-16 >"$work/in"  # with a BOM
  tv decode; expect_rc 0; expect_out "$line"
  printf '%s' "$text" | iconv -f UTF-8 -t UTF-16BE >"$work/in"; tv decode
  expect_rc 0; expect_out "$line"
  # A file named in UTF-8, beyond any one code page.
  cp "$work/in" "$work/ü 日本 😀.txt"; rm "$work/in"
  tv decode "$work/ü 日本 😀.txt"; expect_rc 0; expect_out "$line"
}

case_back_to_back_texts() {
  { "$tool" encode import --yal y --project p --template t
    "$tool" encode progress --stage 1 --count 2 --total 3
    "$tool" encode log --body '}{"'
    "$tool" encode finish --status 0; } >"$work/in"
  tv decode
  expect_rc 0; expect_no_err
  expect_out 'import yal="y" project="p" template="t"' \
    'progress stage=1 (importing) count=2 total=3' \
    'log severity=0 (info) body="}{\""' 'finish status=0 (succeeded)'
  # Hand-written, with and without space between, brackets inside strings.
  input $'{"type":3,"severity":0,"body":"a}]{\\"["}{"type":4}\r\n\t {"type":1,"status":2}\n'
  tv decode
  expect_rc 0
  expect_out 'log severity=0 (info) body="a}]{\"["' cancel \
    'finish status=2 (cancelled)'
  input16 '{"type":4} {"type":4}'; tv decode; expect_rc 0
  expect_out cancel cancel
}

case_not_dispatching_reasons() {
  local text reason
  while IFS='|' read -r text reason; do
    input "$text"; tv decode
    expect_rc 1; expect_no_out
    expect_err "text 1: $reason"; expect_err_lines 1
    input16 "$text"; tv decode
    expect_rc 1; expect_err "text 1: $reason"
  done <<'EOF'
hello|not JSON
{"type":|not JSON
{"type":1,}|not JSON
{"stage":1}|no type member
[1,2]|not an object
{}|no type member
{"type":"1"}|type is not an integer
{"type":1.0}|type is not an integer
{"type":null}|type is not an integer
{"type":7}|unknown kind 7
{"type":-1}|unknown kind -1
EOF
  # The reader's reason says where the text stops being JSON.
  input '{"type":'; tv decode; expect_rc 1; expect_err 'at unit 8'
  # The bad text is named by position; the good ones around it still print.
  input '{"type":4} oops {"type":5} {"type":1,"status":0}'
  tv decode
  expect_rc 1
  expect_out cancel 'finish status=0 (succeeded)'
  expect_err 'text 2: not JSON'; expect_err 'text 3: unknown kind 5'
  expect_err_lines 2
}

case_delivered_with_warnings() {
  local text line warning
  while IFS='|' read -r text line warning; do
    input "$text"; tv decode
    expect_rc 0; expect_out "$line"; expect_err "text 1: warning: $warning"
  done <<'EOF'
{"type":2,"stage":9,"count":5}|progress stage=9 count=0 total=-1|stage 9 not in 0..2
{"type":2,"stage":-1}|progress stage=-1 count=0 total=-1|stage -1 not in 0..2
{"type":2,"stage":9,"count":5}|progress stage=9 count=0 total=-1|count not read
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
  tv decode
  expect_rc 0; expect_out 'progress stage=9 count=0 total=-1'
  expect_err 'warning: stage 9 not in 0..2'
  # A valid message draws no warning.
  input '{"type":1}'; tv decode; expect_rc 0; expect_no_err
  # Of many unknown members the first 16 are named, the rest counted.
  local members='{"type":4' i
  for i in $(seq 0 19); do members+=",\"m$i\":0"; done
  input "$members}"; tv decode
  expect_rc 0; expect_out cancel
  expect_err 'text 1: warning: member "m15" ignored'
  expect_err 'text 1: warning: 4 more problems of the same kinds, not listed'
  if grep -qF '"m16"' "$work/err"; then fail 'member m16 is listed'; fi
}

case_json_lines() {
  { "$tool" encode log --severity 2 --body 'say "hi"'
    "$tool" encode progress --stage 2 --count 1 --total 1
    "$tool" encode cancel; } >"$work/in"
  tv decode
  expect_rc 0; cp "$work/out" "$work/lines"
  tv decode --json
  expect_rc 0
  [ "$(grep -c '^{.*}$' "$work/out")" -eq 3 ] || fail "not three JSON lines"
  grep -q '"body": *"say \\"hi\\""' "$work/out" || fail "body not in JSON line"
  # The JSON lines are message texts themselves and read back the same.
  mv "$work/out" "$work/in"
  tv decode
  expect_rc 0
  diff "$work/lines" "$work/out" >/dev/null || fail "JSON lines read differently"
  # Members the sender left out appear as the receiver holds them.
  # One conventional layout: the separators of common JSON tools.
  input '{"type":2,"stage":1}'; tv decode --json; expect_rc 0
  expect_out '{"type": 2, "stage": 1, "count": 0, "total": -1}'
  input '{"type":3,"severity":1,"body":"a, b: {c}\n"}'; tv decode --json
  expect_rc 0; expect_out '{"type": 3, "severity": 1, "body": "a, b: {c}\n"}'
}

filter_doc='[{"classId":-2,"featureIds":[5,9]},{"classId":7,"featureIds":[]}]'

case_filter_passes() {
  # The answer is the exit code too, as grep's: 0 passes, 1 does not.
  local class feature code answer
  printf '%s' "$filter_doc" >"$work/filter.json"
  while read -r class feature code answer; do
    tv filter "$work/filter.json" --passes "$class" "$feature"
    expect_rc "$code"; expect_out "$answer"; expect_no_err
    # The file may follow the pair, as the usage line has it.
    tv filter --passes "$class" "$feature" "$work/filter.json"
    expect_rc "$code"; expect_out "$answer"
  done <<'EOF'
-2 5 0 passes
-2 9 0 passes
-2 6 1 does not pass
7 5 1 does not pass
3 5 1 does not pass
EOF
  input '[]'; tv filter --passes 3 5; expect_rc 0; expect_out passes
  input16 "$filter_doc"; tv filter - --passes -2 9; expect_rc 0; expect_out passes
  input16 "$filter_doc"; tv filter --passes -2 9 -; expect_rc 0; expect_out passes
  # Every error is 2, so that a script tells it from "does not pass": bad
  # input, a bad number, a missing file, a failed write.
  tv filter --passes 1 2 "$work/missing"; expect_rc 2; expect_err 'cannot open'
  input '[{"classId":1'; tv filter --passes 1 2; expect_rc 2
  expect_err 'not JSON: expected'; expect_err 'at byte 13'
  input16 '[{"classId":1'; tv filter --passes 1 2; expect_rc 2
  expect_err 'at byte 13 of its UTF-8 form'
  input '[]'; tv filter --passes 1 x; expect_rc 2; expect_err 'not a decimal'
  tv filter --passes 1 2 3 4; expect_rc 2; expect_err "unexpected argument '4'"
  "$tool" filter "$work/filter.json" --passes -2 5 >/dev/full 2>"$work/err"
  rc=$?; expect_rc 2; expect_err 'cannot write to standard output'
  # --print keeps the general codes.
  input '[{"classId":1'; tv filter --print; expect_rc 1
  tv filter --help; expect_rc 0
  expect_out_has 'exit 0 if it does, 1 if not, 2 on any error'
  expect_out_has "'tervane filter --passes 3 5 f.json'"
}

case_filter_print() {
  input '[{"classId":7},{"classId":-2,"featureIds":[9,5,5]},{"classId":-2,"featureIds":[-1]}]'
  tv filter --print
  expect_rc 0
  expect_err 'element 0: no featureIds: class 7 is taken without features'
  expect_err_lines 1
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
  cp "$work/out" "$work/in"; tv filter --print; expect_rc 0
  diff <(tr -d ' ' <"$work/out") "$work/expected.tight" >/dev/null ||
    fail "printed form does not read back"
  input '[]'; tv filter --print; expect_rc 0; expect_out '[]'
  input '[{"classId":70000,"featureIds":[70000]}]'; tv filter --print
  expect_rc 0; expect_err 'element 0: classId 70000 is read as 4464'
  grep -q '"classId": *4464' "$work/out" || fail "class id not reduced"
}

case_filter_bad_input() {
  input '[{"classId":1'; tv filter --print
  expect_rc 1; expect_no_out; expect_err 'not JSON'
  # The whole input is the document: nothing after a NUL byte is dropped,
  # and a UTF-16 input that ends inside a unit is refused, not cut.
  printf '[{"classId":1,"featureIds":[2]}]\0 [' >"$work/in"; tv filter --print
  expect_rc 1; expect_no_out; expect_err 'not JSON'
  printf '[{"classId":1,"featureIds":[2]}]\n' | iconv -f UTF-8 -t UTF-16LE >"$work/in"
  printf '\n' >>"$work/in"; tv filter --passes 1 2
  expect_rc 2; expect_no_out
  expect_err 'tervane filter: UTF-16LE input ends inside a unit'
  input '{"classId":1}'; tv filter --passes 1 1
  expect_rc 0; expect_out passes; expect_err 'not an array'
  expect_err 'the filter is empty and passes everything'
  input '[{"classId":"1"},5,{"classId":2,"featureIds":[3,"x",4]},{"classId":3,"featureIds":{}}]'
  tv filter --print
  expect_rc 0
  expect_err 'element 0: classId is not an integer: skipped'
  expect_err 'element 1: not an object: skipped'
  expect_err 'element 2: featureIds entry 1 is not an integer: skipped'
  expect_err 'element 3: featureIds is not an array'
  # A misspelt key is named, and the empty filter it leaves said to pass
  # everything.
  input '[{"classid":7,"featureIds":[1]}]'; tv filter --passes 7 2
  expect_rc 0; expect_out passes
  expect_err 'element 0: member "classid" is not read'
  expect_err 'element 0: no classId: skipped'
  expect_err 'no element is taken: the filter is empty and passes everything'
  # Of many null feature ids the first 16 are named, the rest counted.
  input "[{\"classId\":1,\"featureIds\":[$(printf 'null,%.0s' $(seq 17))null]}]"
  tv filter --print
  expect_rc 0
  expect_err 'element 0: featureIds entry 15 is not an integer: skipped'
  expect_err 'warning: 2 more problems of the same kinds, not listed'
  if grep -qF 'entry 16' "$work/err"; then fail 'entry 16 is listed'; fi
  # A well-formed filter draws no warning.
  input '[{"classId":7,"featureIds":[1]}]'; tv filter --passes 7 2
  expect_rc 1; expect_out 'does not pass'; expect_no_err
}

case_usage_errors() {
  local args
  while read -r args; do
    # shellcheck disable=SC2086  # the table's words are the arguments
    tv $args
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
  tv encode log --stage 1; expect_err '--stage does not apply to log'
}

case_help() {
  local args
  for args in --help "encode --help" "decode --help" "filter --help" "encode -h"; do
    # shellcheck disable=SC2086
    tv $args
    expect_rc 0
    grep -q 'Usage' "$work/out" || fail "'$args' prints no usage"
  done
  tv encode --help; grep -q -- '--severity' "$work/out" || fail "no --severity"
  tv --version; expect_rc 0; grep -q '^tervane ' "$work/out" || fail "no version"
}

case_unreadable_input() {
  tv decode "$work/missing"
  expect_rc 1; expect_err "cannot open"; expect_err_lines 1
  tv decode "$work"
  expect_rc 1; expect_err "is a directory"
  input ''; tv decode; expect_rc 1; expect_err 'no message text'
  input $' \r\n\t'; tv decode; expect_rc 1; expect_err 'no message text'
  printf '{\0}\0{' >"$work/in"; tv decode
  expect_rc 1; expect_err 'ends inside a unit'
  # Deep nesting, a lone surrogate, arbitrary bytes: reasons, never a crash.
  head -c 200000 /dev/zero | tr '\0' '[' >"$work/in"; tv decode
  expect_rc 1; expect_err 'not JSON'
  printf '{\0"\0t\0y\0p\0e\0"\0:\0 \x003\0,\0"\0s\0e\0v\0e\0r\0i\0t\0y\0"\0:\x001\0,\0"\0b\0o\0d\0y\0"\0:\0"\0\x00\xd8"\0}\0' >"$work/in"
  tv decode; expect_rc 0; expect_out 'log severity=1 (warning) body="�"'
  awk 'BEGIN { srand(7); for (i = 0; i < 20000; i++) printf "%c", int(rand() * 255) + 1 }' \
    >"$work/in"
  tv decode; [ "$rc" -le 1 ] || fail "arbitrary bytes: exit $rc"
  tv filter --print; [ "$rc" -le 1 ] || fail "filter, arbitrary bytes: exit $rc"
}

case_decimal_numbers() {
  local args line value
  while IFS='|' read -r args line; do
    # shellcheck disable=SC2086  # the table's words are the arguments
    "$tool" encode $args >"$work/in" || fail "encode $args failed"
    tv decode; expect_rc 0; expect_out "$line"
  done <<'EOF'
progress --count 0100 --total 09|progress stage=0 (loading) count=100 total=9
progress --stage 02 --count -007 --total +5|progress stage=2 (saving) count=-7 total=5
progress --count 2147483647 --total -2147483648|progress stage=0 (loading) count=2147483647 total=-2147483648
log --severity 003|log severity=3 (fatal) body=""
finish --status 00|finish status=0 (succeeded)
EOF
  printf '%s' "$filter_doc" >"$work/filter.json"
  tv filter "$work/filter.json" --passes -02 09; expect_rc 0; expect_out passes
  tv filter "$work/filter.json" --passes 07 00005; expect_rc 1; expect_out 'does not pass'
  for value in 0x10 1e3 ' 5' 5. 0o7 +-1 ''; do
    tv encode progress --count "$value"
    expect_rc 2; expect_no_out; expect_err "is not a decimal integer"
  done
}

case_out_of_range() {
  local args reason
  while IFS='|' read -r args reason; do
    # shellcheck disable=SC2086
    tv $args
    [ "$rc" -eq 2 ] || fail "'$args' exits $rc, expected 2"
    expect_no_out; expect_err "$reason"
  done <<'EOF'
encode progress --count 2147483648|--count: '2147483648' is out of range (-2147483648..2147483647)
encode progress --total -2147483649|--total: '-2147483649' is out of range
encode progress --stage 4294967297|--stage: '4294967297' is out of range
encode log --severity 99999999999|--severity: '99999999999' is out of range
encode finish --status -99999999999|--status: '-99999999999' is out of range
filter --passes 32767 99999999999999999999|--passes FEATURE: '99999999999999999999' is out of range (-9223372036854775808..9223372036854775807)
filter --passes -9223372036854775809 1|--passes CLASS: '-9223372036854775809' is out of range
decode --framed --max-frame-bytes 18446744073709551616|--max-frame-bytes: '18446744073709551616' is out of range (0..18446744073709551615)
decode --framed --max-frame-bytes -1|--max-frame-bytes: '-1' is not a decimal integer
EOF
  # The edges themselves are taken.
  input '[]'
  tv filter --passes 9223372036854775807 -9223372036854775808
  expect_rc 0; expect_out passes
}

case_failed_write() {
  local code args
  "$tool" encode cancel >"$work/cancel.utf16"
  "$tool" encode cancel --framed >"$work/cancel.frames"
  printf '[]' >"$work/filter.json"
  while read -r code args; do
    # shellcheck disable=SC2086
    "$tool" $args >/dev/full 2>"$work/err" </dev/null
    rc=$?
    [ "$rc" -eq "$code" ] || fail "'$args' >/dev/full exits $rc, expected $code"
    expect_err 'cannot write to standard output: '; expect_err_lines 1
  done <<EOF
1 encode cancel
1 encode log --body x --utf8
1 encode finish --framed
1 decode $work/cancel.utf16
1 decode --json $work/cancel.utf16
1 decode --framed $work/cancel.frames
1 filter --print $work/filter.json
2 filter $work/filter.json --passes 1 2
1 --help
1 encode --help
1 --version
EOF
}

case_body_file() {
  printf 'line one\nGr\xc3\xbc\xc3\x9fe "q"\n' >"$work/body.txt"
  "$tool" encode log --severity 1 --body-file "$work/body.txt" >"$work/in" ||
    fail "encode --body-file failed"
  tv decode; expect_rc 0
  expect_out 'log severity=1 (warning) body="line one\nGrüße \"q\"\n"'
  # "-" reads standard input; a body far past the argument limit fits.
  head -c 300000 /dev/zero | tr '\0' 'b' >"$work/big.txt"
  "$tool" encode log --body-file - --utf8 <"$work/big.txt" >"$work/out" ||
    fail "encode --body-file - failed"
  [ "$(awk -F'"' '$2 == "body" { print length($4) }' "$work/out")" = 300000 ] ||
    fail "big body not carried"
  tv encode log --body-file "$work/missing.txt"
  expect_rc 1; expect_no_out; expect_err "--body-file: cannot open $work/missing.txt"
  tv encode log --body-file "$work"
  expect_rc 1; expect_err "$work is a directory"
  tv encode log --body x --body-file "$work/body.txt"
  expect_rc 2; expect_err 'excludes'
  tv encode progress --body-file "$work/body.txt"
  expect_rc 2; expect_err '--body-file does not apply to progress'
}

case_unknown_names() {
  local args reason
  while IFS='|' read -r args reason; do
    # shellcheck disable=SC2086
    tv $args
    [ "$rc" -eq 2 ] || fail "'$args' exits $rc, expected 2"
    expect_no_out; expect_err "$reason"; expect_err '--help'
  done <<'EOF'
bogus|tervane: unknown command 'bogus'
Encode cancel|unknown command 'Encode'
decode --bogus|tervane decode: unknown option '--bogus'
encode cancel --yall x|tervane encode: unknown option '--yall'
filter --print -x|tervane filter: unknown option '-x'
decode a b|tervane decode: unexpected argument 'b'
|tervane: a command is required: encode, decode or filter
EOF
}

case_json_one_line() {
  # Every character a line-splitting reader or a terminal might act on.
  # The characters beyond ASCII spelt as UTF-8 bytes: bash's \u escapes
  # depend on the locale.
  local body=$'a\rb\nc\x1b[31md\x7fe\xc2\x85f\xe2\x80\xa8g\xe2\x80\xa9h\ti\x01j'
  local escape
  "$tool" encode log --body "$body" >"$work/in"
  "$tool" encode log --body "$body" --framed >"$work/frames"
  tv decode --json; expect_rc 0
  cp "$work/out" "$work/bare.json"
  tv decode --json --framed "$work/frames"; expect_rc 0
  cmp -s "$work/out" "$work/bare.json" || fail "framed and bare JSON lines differ"
  [ "$(wc -l <"$work/out")" -eq 1 ] || fail "not one line"
  # Nothing raw: no control byte but the final line break, no DEL, no C1,
  # no U+2028 or U+2029.
  if LC_ALL=C tr -d '\n' <"$work/out" | LC_ALL=C grep -q $'[\x01-\x1f\x7f]'; then
    fail "a raw control byte"
  fi
  if LC_ALL=C grep -q $'\xc2[\x80-\x9f]\\|\xe2\x80[\xa8\xa9]' "$work/out"; then
    fail "a raw C1 control, U+2028 or U+2029"
  fi
  for escape in '\r' '\n' '\u001b' '\u007f' '\u0085' '\u2028' '\u2029' '\t' '\u0001'; do
    grep -qF -- "$escape" "$work/out" || fail "no $escape"
  done
  # The line is a message text itself and reads back to the same body.
  cp "$work/out" "$work/in"; tv decode --json; expect_rc 0
  cmp -s "$work/out" "$work/bare.json" || fail "the JSON line does not read back"
  # The plain line is escaped the same way.
  "$tool" encode log --body "$body" >"$work/in"; tv decode; expect_rc 0
  expect_out 'log severity=0 (info) body="a\rb\nc\u001b[31md\u007fe\u0085f\u2028g\u2029h\ti\u0001j"'
}

case_help_ranges() {
  local text
  tv encode --help; expect_rc 0
  for text in '-2147483648..2147483647' 'default -1' 'default 1' '--body-file' \
    'standard input' '--framed' 'loading, importing, saving' 'decimal'; do
    expect_out_has "$text"
  done
  tv decode --help; expect_rc 0
  for text in '--framed' '--max-frame-bytes' '0..18446744073709551615' \
    'default 67108864' 'U+2028'; do
    expect_out_has "$text"
  done
  tv filter --help; expect_rc 0
  expect_out_has '-9223372036854775808..9223372036854775807'
  tv --help; expect_rc 0; expect_out_has 'decimal'; expect_out_has 'Exit codes'
}

case_framed() {
  # The cancel request as docs/protocol.md shows its frame.
  "$tool" encode cancel --framed >"$work/cancel"
  [ "$(od -An -tx1 -v "$work/cancel" | tr -d ' \n')" = \
    5456463120000000000000007b000d000a0009002200740079007000650022003a00200034000d000a007d00 ] ||
    fail "cancel frame bytes differ from the documented ones"
  { "$tool" encode import --yal y --project p --template 'ü' --framed
    "$tool" encode progress --stage 1 --count 2 --total 3 --framed
    "$tool" encode log --body '}{' --framed
    "$tool" encode finish --status 0 --framed; } >"$work/in"
  tv decode --framed; expect_rc 0; expect_no_err
  expect_out 'import yal="y" project="p" template="ü"' \
    'progress stage=1 (importing) count=2 total=3' 'log severity=0 (info) body="}{"' \
    'finish status=0 (succeeded)'
  # Bad frames are named with the decoder's reason; it reads on past an odd
  # or oversized one and stops at a bad header or the end inside a frame.
  { "$tool" encode cancel --framed
    printf 'TVF1\x03\0\0\0\0\0\0\0abc'
    "$tool" encode finish --status 2 --framed
    printf 'TVF1\x00\x01\0\0\0\0\0\0'; head -c 256 /dev/zero
    "$tool" encode cancel --framed
    printf 'TVF1\xff\xff\xff\xff\0\0\0\0ab'; } >"$work/in"
  tv decode --framed --max-frame-bytes 100; expect_rc 1
  expect_out cancel 'finish status=2 (cancelled)' cancel
  expect_err 'frame 2: bad frame at byte 44: 3 bytes announced, an odd count'
  expect_err 'frame 4: oversized frame at byte 133: 256 bytes announced, the limit is 100'
  expect_err 'frame 6: oversized frame at byte 445: 4294967295 bytes announced'
  expect_err 'frame 6: truncated frame at byte 445: 4294967295 bytes announced, the stream ended after 2'
  expect_err_lines 4
  "$tool" encode cancel >"$work/in"; tv decode --framed; expect_rc 1; expect_no_out
  expect_err 'frame 1: bad frame header at byte 0: byte 0 is 0x7b where a frame has 0x54'
  head -c 20 "$work/cancel" >"$work/in"; tv decode --framed; expect_rc 1
  expect_err 'frame 1: truncated frame at byte 0: 32 bytes announced, the stream ended after 8'
  # A frame that holds no message is refused like a bare text.
  printf 'TVF1\x04\0\0\0\0\0\0\0{\0}\0' >"$work/in"; tv decode --framed
  expect_rc 1; expect_err 'frame 1: no type member'
  input ''; tv decode --framed; expect_rc 1; expect_err 'holds no frame'
  tv encode cancel --framed --utf8; expect_rc 2
  tv decode --max-frame-bytes 5; expect_rc 2; expect_err '--max-frame-bytes needs --framed'
}

case_framed_live() {
  # decode --framed on a pipe prints each text when its frame has arrived,
  # with the writer still there: the pipe stays open until the end.
  local line
  coproc TV { "$tool" decode --framed 2>"$work/err"; }
  "$tool" encode progress --stage 1 --count 1 --total 2 --framed >&"${TV[1]}"
  read -r -t 30 line <&"${TV[0]}" || fail "no line while the pipe is open"
  [ "$line" = 'progress stage=1 (importing) count=1 total=2' ] ||
    fail "first line: $line"
  # A frame written in two parts comes out once its second part is written.
  "$tool" encode cancel --framed >"$work/cancel"
  head -c 5 "$work/cancel" >&"${TV[1]}"
  tail -c +6 "$work/cancel" >&"${TV[1]}"
  read -r -t 30 line <&"${TV[0]}" || fail "no second line while the pipe is open"
  [ "$line" = cancel ] || fail "second line: $line"
  local pid=$TV_PID to_tool=${TV[1]}
  exec {to_tool}>&-
  wait "$pid"; rc=$?
  expect_rc 0; expect_no_err
}

case_framed_nonblocking() {
  # Standard input left non-blocking by the parent: an empty pipe means
  # "nothing yet", not a read error. Needs python3 to set the flag.
  native_python || return 0
  python3 - "$tool" <<'EOF' || fail "non-blocking standard input"
import fcntl, os, subprocess, sys
tool = sys.argv[1]
frame = subprocess.run([tool, "encode", "cancel", "--framed"],
                       stdout=subprocess.PIPE, check=True).stdout
read_end, write_end = os.pipe()
flags = fcntl.fcntl(read_end, fcntl.F_GETFL)
fcntl.fcntl(read_end, fcntl.F_SETFL, flags | os.O_NONBLOCK)
decoder = subprocess.Popen([tool, "decode", "--framed"], stdin=read_end,
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE)
os.close(read_end)
try:
    # It must still be waiting for its first byte a second later.
    decoder.wait(timeout=1)
    sys.exit("gave up on an empty pipe: %r" % decoder.stderr.read())
except subprocess.TimeoutExpired:
    pass
os.write(write_end, frame)
os.close(write_end)
out, err = decoder.communicate(timeout=30)
if decoder.returncode != 0 or out != b"cancel\n" or err:
    sys.exit("exit %d, out %r, err %r" % (decoder.returncode, out, err))
EOF
}

case_framed_files() {
  # Framed input from a named file: a UTF-8 name, a missing one, a folder.
  "$tool" encode cancel --framed >"$work/ü 日本 😀.frames"
  tv decode --framed "$work/ü 日本 😀.frames"; expect_rc 0; expect_out cancel
  tv decode --framed "$work/missing"
  expect_rc 1; expect_no_out; expect_err "cannot open $work/missing"
  expect_err_lines 1
  tv decode --framed "$work"
  expect_rc 1; expect_no_out; expect_err "$work is a directory"
}

case_careful_input() {
  # Every whole-input read waits on a non-blocking pipe and fails on an
  # error, never taking either for the end: a body written in two parts
  # 0.3 s apart arrives whole. Needs python3 to set the flag.
  if native_python; then
    python3 - "$tool" <<'EOF' || fail "non-blocking standard input"
import fcntl, os, subprocess, sys, time
tool = sys.argv[1]
body = "x" * 1000 + "y" * 1000
cancel = subprocess.run([tool, "encode", "cancel"], stdout=subprocess.PIPE,
                        check=True).stdout
cases = [
    (["encode", "log", "--body-file", "-", "--utf8"], body.encode(),
     lambda out: ('"body": "%s"' % body).encode() in out),
    (["decode"], cancel + cancel, lambda out: out == b"cancel\ncancel\n"),
    (["filter", "--print"], b'[{"classId":1,"featureIds":[2]}]',
     lambda out: b"2" in out and b"1" in out),
]
for args, data, good in cases:
    read_end, write_end = os.pipe()
    flags = fcntl.fcntl(read_end, fcntl.F_GETFL)
    fcntl.fcntl(read_end, fcntl.F_SETFL, flags | os.O_NONBLOCK)
    child = subprocess.Popen([tool] + args, stdin=read_end,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    os.close(read_end)
    half = len(data) // 2
    os.write(write_end, data[:half])
    time.sleep(0.3)
    os.write(write_end, data[half:])
    os.close(write_end)
    out, err = child.communicate(timeout=30)
    if child.returncode != 0 or not good(out) or err:
        sys.exit("%s: exit %d, out %r, err %r" %
                 (args, child.returncode, out[:200], err))
EOF
  fi
  # Standard input that cannot be read is an error with the reason, not an
  # empty input: a folder, a closed descriptor (natively: the emulator gives
  # a closed one an empty input of its own).
  local args
  while read -r args; do
    # shellcheck disable=SC2086
    "$tool" $args <"$work" >"$work/out" 2>"$work/err"; rc=$?
    expect_rc 1; expect_no_out
    expect_err 'cannot read standard input: '; expect_err_lines 1
    native || continue
    # shellcheck disable=SC2086
    "$tool" $args <&- >"$work/out" 2>"$work/err"; rc=$?
    expect_rc 1; expect_no_out
    expect_err 'cannot read standard input: '; expect_err_lines 1
  done <<'EOF'
decode
decode --framed
encode log --body-file -
filter --print
EOF
  # An empty file name fails alike wherever it is given.
  tv decode ''; expect_rc 1; expect_err "tervane decode: cannot open ''"
  tv encode log --body-file ''
  expect_rc 1; expect_no_out; expect_err "tervane encode: --body-file: cannot open ''"
  tv filter --print ''; expect_rc 1; expect_err "tervane filter: cannot open ''"
}

case_byte_order() {
  # A text the tool writes reads back whatever its units: 50 CJK characters
  # whose low byte is zero (U+4E00, U+5B00, ...) once made the input look
  # big-endian.
  local body='一丁七万丈三上下不与丐丑专且丕世丘丙业丛东丝丞丟两严並丧丨丩个丫丬中丮丯丰丱串丳临丵丶丷丸丹为主丼丽举丿乀乁'
  local cjk
  cjk=$(printf '\u4e00\u5b00\u6000\u7000\u8000\u9000\u4f00\u5000\u5100\u5200')
  "$tool" encode log --body "$cjk$cjk$cjk$cjk$cjk" >"$work/in"
  [ "$(iconv -f UTF-16LE -t UTF-8 "$work/in" | grep -o "$cjk" | wc -l)" -eq 5 ] ||
    fail "fixture: not 50 CJK characters"
  tv decode; expect_rc 0; expect_no_err
  expect_out "log severity=0 (info) body=\"$cjk$cjk$cjk$cjk$cjk\""
  "$tool" encode log --body "$cjk$body" --framed >"$work/in"
  tv decode --framed; expect_rc 0; expect_out_has "$cjk"
  # The same texts as other writers give them: big-endian, with a leading
  # line break, with a byte order mark.
  local text="{\"type\":3,\"severity\":1,\"body\":\"$cjk\"}"
  local line="log severity=1 (warning) body=\"$cjk\""
  local form
  for form in UTF-16LE UTF-16BE UTF-16 UTF-8; do
    printf '%s' "$text" | iconv -f UTF-8 -t "$form" >"$work/in"
    tv decode; expect_rc 0; expect_out "$line"
    printf '\n\t %s' "$text" | iconv -f UTF-8 -t "$form" >"$work/in"
    tv decode; expect_rc 0; expect_out "$line"
  done
  tv decode --help; expect_out_has 'a byte order mark names it'
  expect_out_has 'followed by a NUL byte means UTF-16LE'
}

case_escaped_diagnostics() {
  # Names the library reports in warnings and reasons are escaped on
  # standard error exactly as standard output escapes text: C1 controls,
  # bidirectional controls, U+2028 and U+2029, control characters.
  # (Characters beyond ASCII spelt as UTF-8 bytes.)
  local raw=$'\xc2\x9b\xe2\x80\xae\xe2\x80\xa8\xe2\x80\xa9\xe2\x81\xa6\xd8\x9c\xe2\x80\x8f'
  local shown='\u009b\u202e\u2028\u2029\u2066\u061c\u200f'
  input "{\"type\":4,\"a${raw}\":1}"; tv decode; expect_rc 0
  expect_err "text 1: warning: member \"a$shown\" ignored"
  input "[{\"classId\":1,\"featureIds\":[],\"b${raw}\\u001b[2J\":1}]"
  tv filter --print; expect_rc 0
  expect_err "element 0: member \"b$shown\\u001b[2J\" is not read"
  # A path in a reason, with a control character in it too.
  tv decode "$work/x${raw}"$'\x1b'"]0;title"
  expect_rc 1; expect_err "cannot open $work/x$shown\\u001b]0;title"
  # Standard output escapes them the same way, on plain and JSON lines.
  "$tool" encode log --body "$raw" >"$work/in"
  tv decode; expect_rc 0; expect_out "log severity=0 (info) body=\"$shown\""
  tv decode --json; expect_rc 0; expect_out_has "\"body\": \"$shown\""
  # Nothing raw on either stream.
  input "{\"type\":4,\"a${raw}\":1}"; tv decode
  if LC_ALL=C grep -q $'\xc2[\x80-\x9f]\\|\xe2\x80[\x8e\x8f\xa8-\xae]\\|\xe2\x81[\xa6-\xa9]\\|\xd8\x9c' \
    "$work/out" "$work/err"; then
    fail "a raw control on a stream"
  fi
}

case_closed_pipe() {
  # A reader that goes away is a failed write like any other, the same on
  # every platform: one line, exit 1, no signal.
  # Far more output than a pipe holds, so that the tool is still writing
  # when the reader has gone, however late the reader starts.
  yes '{"type":4}' | head -n 50000 >"$work/many.txt"
  "$tool" decode "$work/many.txt" 2>"$work/err" | head -c1 >/dev/null
  rc=${PIPESTATUS[0]}
  expect_rc 1; expect_err_lines 1
  expect_err 'tervane decode: cannot write to standard output: Broken pipe'
  "$tool" decode --json "$work/many.txt" 2>"$work/err" | head -c1 >/dev/null
  rc=${PIPESTATUS[0]}; expect_rc 1; expect_err_lines 1
  head -c 300000 /dev/zero | tr '\0' 'b' >"$work/big.txt"
  "$tool" encode log --body-file "$work/big.txt" 2>"$work/err" | head -c1 >/dev/null
  rc=${PIPESTATUS[0]}; expect_rc 1
  expect_err 'tervane encode: cannot write to standard output: Broken pipe'
  tv --help; expect_out_has 'closed pipe'
}

case_line_endings() {
  # Lines end in LF on both streams and every platform: a warning, a
  # refusal, a usage error, help.
  local args
  while read -r args; do
    input '{"type":2,"stage":9} {"type":9}'
    # shellcheck disable=SC2086
    tv $args
    [ -s "$work/out" ] || [ -s "$work/err" ] || fail "'$args' wrote nothing"
    if LC_ALL=C grep -q $'\r' "$work/out" "$work/err"; then
      fail "'$args' writes a CR"
    fi
  done <<'EOF'
decode
decode --json
encode
filter --print
--help
encode --help
EOF
  # Long bodies go through a file: the command line is capped on Windows.
  tv --help; expect_out_has '32,767'; expect_out_has '--body-file'
}

case_parser_errors() {
  # The parser's errors read as the tool's own: the command, the reason,
  # and the command's help.
  local args reason
  while IFS='|' read -r args reason; do
    # shellcheck disable=SC2086
    tv $args
    expect_rc 2; expect_no_out; expect_err_lines 2
    [ "$(head -n1 "$work/err")" = "$reason" ] ||
      fail "'$args' says '$(head -n1 "$work/err")', expected '$reason'"
    local command=${reason%%:*}
    [ "$(tail -n1 "$work/err")" = "Run '$command --help' for more information." ] ||
      fail "'$args' names no help of $command"
  done <<'EOF'
encode|tervane encode: KIND is required
encode log --utf8 --framed|tervane encode: --utf8 excludes --framed
encode log --body x --body-file y|tervane encode: --body excludes --body-file
-V|tervane: unknown option '-V'
encode cancel -V|tervane encode: unknown option '-V'
encode finish --status|tervane encode: --status needs STATUS
encode finish --status 1 --status 2|tervane encode: --status is given more than once
filter --passes 1 2 --passes 3 4|tervane filter: --passes is given more than once
encode bogus|tervane encode: unknown kind 'bogus': import, progress, log, cancel or finish
filter --passes 1|tervane filter: --passes needs CLASS FEATURE
filter --passes 1 2 --print|tervane filter: --passes excludes --print
EOF
}

case_terminal() {
  # Binary output is not written to a terminal unless --force says so;
  # --utf8 is text. Needs python3's pty.
  native_python || return 0
  python3 - "$tool" <<'EOF' || fail "terminal output"
import os, pty, subprocess, sys
tool = sys.argv[1]
def on_terminal(args):
    leader, follower = pty.openpty()
    child = subprocess.Popen([tool] + args, stdin=subprocess.DEVNULL,
                             stdout=follower, stderr=subprocess.PIPE)
    os.close(follower)
    out = b""
    while True:
        try:
            got = os.read(leader, 4096)
        except OSError:
            break
        if not got:
            break
        out += got
    err = child.stderr.read()
    child.wait(timeout=30)
    os.close(leader)
    return child.returncode, out, err
for args, code, wrote in [
        (["encode", "cancel"], 2, False),
        (["encode", "finish", "--framed"], 2, False),
        (["encode", "cancel", "--force"], 0, True),
        (["encode", "cancel", "--framed", "--force"], 0, True),
        (["encode", "cancel", "--utf8"], 0, True)]:
    rc, out, err = on_terminal(args)
    if rc != code or bool(out) != wrote:
        sys.exit("%s: exit %d, out %r, err %r" % (args, rc, out, err))
    if code == 2 and b"standard output is a terminal" not in err:
        sys.exit("%s: err %r" % (args, err))
EOF
  tv encode --help; expect_out_has 'unless --force'
}

run_case
