#!/usr/bin/env bash
# The bash completion of fennoway-cli: options (every one that --help lists), folders after
# -o, files for paths and for --files-from.
#   completion_test.sh FENNOWAY_CLI COMPLETION_FILE
set -u
cli=$1
completion=$2
. "$(dirname "$0")/testlib.sh"
bash_completion=/usr/share/bash-completion/bash_completion
[ -r "$bash_completion" ] || {
  echo "FAIL: $bash_completion is missing (Debian package bash-completion, installed by ./test)" >&2
  exit 1
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/a folder" "$work/other"
touch "$work/a picture.bmp" "$work/list.txt"
cd "$work" || exit 1

# Completes the words given (the last one is the word being typed), one candidate a line.
complete_words() {
  bash -c '
    source "$1" && source "$2" || exit 1
    shift 2
    COMP_WORDS=("$@")
    COMP_CWORD=$(($# - 1))
    COMP_LINE="$*"
    COMP_POINT=${#COMP_LINE}
    COMPREPLY=()
    _fennoway_cli "$1" "${!#}" "${COMP_WORDS[COMP_CWORD-1]}"
    printf "%s\n" "${COMPREPLY[@]}"
  ' completion "$bash_completion" "$completion" "$@" | sort
}

long_options=$("$cli" --help | grep -oE '^ +-[[:alnum:]], --[[:alnum:]-]+' | sed 's/.*, //' | sort)
[ -n "$long_options" ] || fail "no options found in --help"
check "'--' offers every long option of --help" \
  test "$(complete_words "$cli" --)" = "$long_options"
check "'--fi' offers --files-from" test "$(complete_words "$cli" --fi)" = "--files-from"
folders=$'a folder\nother'
check "-o offers folders only" test "$(complete_words "$cli" -o '')" = "$folders"
check "--output-dir offers folders only" test "$(complete_words "$cli" --output-dir '')" = "$folders"
everything=$'a folder\na picture.bmp\nlist.txt\nother'
check "a path offers files and folders" test "$(complete_words "$cli" -q 90 '')" = "$everything"
check "--files-from offers files" test "$(complete_words "$cli" --files-from l)" = "list.txt"
check "-q offers nothing" test -z "$(complete_words "$cli" -q '')"
finish
