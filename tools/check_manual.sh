#!/usr/bin/env bash
# Holds the manual page tervane(1) to the tool's own --help:
#
#   bash check_manual.sh TOOL MANUAL [DROP]
#
# MANUAL must render with groff's man macros without a warning, and its text
# must name every command of `TOOL --help`, every option, every range (N..M)
# of the tool's and each command's --help, and list each exit status the
# help gives in its EXIT STATUS section. The help is read now, so an option
# added to the tool without its entry fails here.
#
# DROP, when given, is a text whose lines are left out of MANUAL first: the
# check of the check, which must then fail and name what went missing.
# Exits 77 (a skip) where groff is not installed.
set -uo pipefail

tool=$1
manual=$2
command -v groff >/dev/null 2>&1 || { echo "no groff: not checked"; exit 77; }
export LC_ALL=C GROFF_NO_SGR=1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if [ $# -ge 3 ]; then
  grep -vF -- "$3" "$manual" >"$work/manual.1"
  manual=$work/manual.1
fi

failed=0
missing() { echo "$manual: $*" >&2; failed=1; }

groff -man -ww -z "$manual" 2>"$work/warnings"
if [ -s "$work/warnings" ]; then
  missing "groff warns:"
  cat "$work/warnings" >&2
fi
# One long line per paragraph, no hyphenation, no bold or underline, so that
# each name is found as it is written.
groff -man -Tascii -rLL=400n -rHY=0 -P-cbou "$manual" >"$work/text" \
  2>/dev/null

help() { "$tool" "$@" --help | tr -d '\r'; }
help >"$work/help" || { echo "$tool --help failed" >&2; exit 1; }
commands=$(sed -n '/^Subcommands:/,/^$/p' "$work/help" |
  awk 'NR > 1 && NF { print $1 }')
[ -n "$commands" ] || { echo "$tool --help lists no command" >&2; exit 1; }
for command in $commands; do
  help "$command" >>"$work/help" || {
    echo "$tool $command --help failed" >&2
    exit 1
  }
  grep -qE "^\.SS \"?tervane $command( |\"|$)" "$manual" ||
    missing "no section (.SS) for the command $command"
done

# Names, whole: --body must not be found inside --body-file.
has_word() { grep -qE -- "(^|[^[:alnum:]-])$1([^[:alnum:]-]|$)" "$work/text"; }

options=$(grep -oE -- '(^|[^[:alnum:]-])--?[[:alpha:]][[:alnum:]-]*' \
  "$work/help" | sed 's/^[^-]*//' | sort -u)
for option in $options; do
  has_word "$option" || missing "names no $option"
done

ranges=$(grep -oE -- '-?[0-9]+\.\.-?[0-9]+' "$work/help" | sort -u)
for range in $ranges; do
  grep -qF -- "$range" "$work/text" || missing "gives no range $range"
done

# "Exit codes: 0 done, 1 invalid input ..., 2 usage error." gives 0, 1, 2.
statuses=$(tr '\n' ' ' <"$work/help" |
  grep -oE 'Exit (codes|status(es)?):[^.]*' | sed 's/^[^:]*://' |
  grep -oE '(^|,| or) *[0-9]+' | grep -oE '[0-9]+' | sort -u)
[ -n "$statuses" ] || missing "(the help gives no exit status)"
sed -n '/^EXIT STATUS/,/^[A-Z]/p' "$work/text" >"$work/exit"
for status in $statuses; do
  grep -qE "^ +$status( |$)" "$work/exit" ||
    missing "EXIT STATUS lists no $status"
done

[ "$failed" -eq 0 ] || exit 1
echo "$manual: renders cleanly; names $(echo "$commands" | wc -w) commands," \
  "$(echo "$options" | wc -w) options, $(echo "$ranges" | wc -w) ranges and" \
  "$(echo "$statuses" | wc -w) exit statuses"
