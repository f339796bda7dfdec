#!/usr/bin/env bash
# fennoway-cli(1) and --help name the same options: every option that --help lists is
# described in the manual page's OPTIONS section, and the section describes no other.
#   manpage_options_test.sh FENNOWAY_CLI MAN_PAGE
set -u
cli=$1
page=$2
. "$(dirname "$0")/testlib.sh"
need man man-db

help=$("$cli" --help) || fail "fennoway-cli --help"
rendered=$(LC_ALL=C MANWIDTH=200 man -l "$page" 2>/dev/null) || fail "man -l $page"
# "  -q, --quality N      ..." in --help; "       -q, --quality N" in the page's OPTIONS.
from_help=$(grep -oE '^ +-[[:alnum:]], --[[:alnum:]-]+' <<<"$help" | sed 's/^ *//' | sort)
from_page=$(sed -n '/^OPTIONS$/,/^[A-Z]/p' <<<"$rendered" |
  grep -oE '^ +-[[:alnum:]], --[[:alnum:]-]+' | sed 's/^ *//' | sort)
[ -n "$from_help" ] || fail "no options found in --help"
echo "options in --help: $(tr '\n' ' ' <<<"$from_help")"
while read -r option; do
  [ -n "$option" ] && ! grep -qxF -- "$option" <<<"$from_page" &&
    fail "the manual page does not describe $option"
done <<<"$from_help"
while read -r option; do
  [ -n "$option" ] && ! grep -qxF -- "$option" <<<"$from_help" &&
    fail "the manual page describes $option, which --help does not list"
done <<<"$from_page"
finish
