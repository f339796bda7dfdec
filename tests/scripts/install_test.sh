#!/usr/bin/env bash
# Installs the build into a fresh prefix and checks what the desktop finds there: the layout,
# a valid desktop entry and AppStream file that name each other, both manual pages readable
# with man -l, the shell completion, the license and the changelog.
#   install_test.sh BUILD_DIR VERSION
set -u
build=$1
version=$2
. "$(dirname "$0")/testlib.sh"
need desktop-file-validate desktop-file-utils
need appstreamcli appstream
need man man-db

prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >"$prefix.log" 2>&1 || {
  cat "$prefix.log"
  rm -f "$prefix.log"
  echo "FAIL: cmake --install" >&2
  exit 1
}
rm -f "$prefix.log"

for file in lib/fennoway/fennoway lib/fennoway/fennoway-cli \
  share/man/man1/fennoway.1.gz share/man/man1/fennoway-cli.1.gz \
  share/bash-completion/completions/fennoway-cli \
  share/doc/fennoway/copyright share/doc/fennoway/changelog.gz; do
  check "installed: $file" test -s "$prefix/$file"
done
for program in fennoway fennoway-cli; do
  check "bin/$program leads to the program" \
    test "$(readlink -f "$prefix/bin/$program")" = "$(readlink -f "$prefix/lib/fennoway/$program")"
done

# One desktop entry and one AppStream file, valid, naming each other.
shopt -s nullglob
desktops=("$prefix"/share/applications/*.desktop)
metainfos=("$prefix"/share/metainfo/*.metainfo.xml)
[ ${#desktops[@]} -eq 1 ] || { echo "FAIL: one desktop entry, found: ${desktops[*]}" >&2; exit 1; }
[ ${#metainfos[@]} -eq 1 ] || { echo "FAIL: one AppStream file, found: ${metainfos[*]}" >&2; exit 1; }
desktop=${desktops[0]}
metainfo=${metainfos[0]}
id=$(basename "$desktop" .desktop)
echo "desktop entry and component id: $id"

out=$(desktop-file-validate "$desktop" 2>&1)
[ $? -eq 0 ] && [ -z "$out" ] || fail "desktop-file-validate $desktop: $out"
out=$(appstreamcli validate --no-net "$metainfo" 2>&1)
[ $? -eq 0 ] || fail "appstreamcli validate --no-net $metainfo: $out"
grep -E '^(E|W):' <<<"$out" && fail "appstreamcli validate: errors or warnings"
check "the AppStream file is named after the desktop entry" \
  test "$(basename "$metainfo")" = "$id.metainfo.xml"
check "the component id is $id" grep -q "<id>$id</id>" "$metainfo"
check "the AppStream file launches $id.desktop" \
  grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo"
check "the newest AppStream release is $version" \
  test "$(grep -o '<release version="[^"]*"' "$metainfo" | head -1)" = "<release version=\"$version\""
icon=$(sed -n 's/^Icon=//p' "$desktop")
check "the desktop entry's icon '$icon' is installed" \
  test -s "$prefix/share/icons/hicolor/256x256/apps/$icon.png"
exec=$(sed -n 's/^Exec=//p' "$desktop" | cut -d' ' -f1)
check "the desktop entry's program '$exec' is on PATH in the prefix" test -x "$prefix/bin/$exec"

# The manual pages: readable with man -l, no formatter warnings, the usual sections.
for page in fennoway fennoway-cli; do
  file=$prefix/share/man/man1/$page.1.gz
  text=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$file" 2>"$prefix/warnings")
  check "man -l $page.1.gz" test $? -eq 0
  [ -s "$prefix/warnings" ] && fail "man -l $page.1.gz warns: $(cat "$prefix/warnings")"
  sections=(NAME SYNOPSIS DESCRIPTION FILES "SEE ALSO")
  [ "$page" = fennoway-cli ] && sections+=(OPTIONS "EXIT STATUS" EXAMPLES)
  for section in "${sections[@]}"; do
    grep -qx "$section" <<<"$text" || fail "$page(1) has no $section section"
  done
  grep -q "Fennoway $version" <<<"$text" || fail "$page(1) does not name version $version"
done

# The license and the changelog, as Debian has them.
copyright=$prefix/share/doc/fennoway/copyright
check "copyright is machine-readable" \
  grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' "$copyright"
check "copyright names the holder" grep -qx 'Copyright: 2026 The Fennoway developers' "$copyright"
check "copyright carries the MIT (Expat) terms" grep -q '^ THE SOFTWARE IS PROVIDED "AS IS"' "$copyright"
check "the newest changelog entry is $version" \
  grep -q "^fennoway ($version) " <(zcat "$prefix/share/doc/fennoway/changelog.gz" | head -1)
finish
