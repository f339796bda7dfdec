# Shared by the script tests: failures are counted and the test ends with status 1 if any.
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
check() {  # check DESCRIPTION COMMAND...: runs the command, a failure if it fails
  local what=$1
  shift
  "$@" || fail "$what"
}
need() {  # need TOOL PACKAGE: the tools come with ./test's set-up; missing is a failure
  command -v "$1" >/dev/null || {
    echo "FAIL: $1 is missing (Debian package $2, installed by ./test)" >&2
    exit 1
  }
}
finish() {
  [ "$failures" -eq 0 ] && echo "all checks passed" && exit 0
  echo "$failures check(s) failed" >&2
  exit 1
}
