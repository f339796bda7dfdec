#!/usr/bin/env bash
# Builds the Debian package into a temporary folder (cpack -G DEB) and checks it: lintian
# prints no error and no warning, and the package carries the license, the changelog, the
# manual pages, the metadata and the completion, and depends on Qt's image format plugins.
#   deb_test.sh BUILD_DIR VERSION
set -u
build=$1
version=$2
. "$(dirname "$0")/testlib.sh"
need cpack cmake
need lintian lintian
need dpkg-deb dpkg

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$build" && cpack -G DEB -B "$work") >"$work/cpack.log" 2>&1 || {
  cat "$work/cpack.log"
  echo "FAIL: cpack -G DEB" >&2
  exit 1
}
deb=$(ls "$work"/fennoway_"$version"_*.deb 2>/dev/null | head -1)
[ -n "$deb" ] || { echo "FAIL: no fennoway_${version}_*.deb" >&2; exit 1; }
echo "package: $(basename "$deb")"

report=$(lintian "$deb" 2>&1)
echo "$report"
grep -E '^[EW]: ' <<<"$report" >/dev/null && fail "lintian reports errors or warnings"

contents=$(dpkg-deb -c "$deb" | awk '{print $6}')
for file in ./usr/share/doc/fennoway/copyright ./usr/share/doc/fennoway/changelog.gz \
  ./usr/share/man/man1/fennoway.1.gz ./usr/share/man/man1/fennoway-cli.1.gz \
  ./usr/share/bash-completion/completions/fennoway-cli; do
  grep -qx -- "$file" <<<"$contents" || fail "the package lacks $file"
done
grep -q '^\./usr/share/metainfo/.*\.metainfo\.xml$' <<<"$contents" || fail "the package lacks the AppStream file"
grep -q '^\./usr/share/applications/.*\.desktop$' <<<"$contents" || fail "the package lacks the desktop entry"
depends=$(dpkg-deb -f "$deb" Depends)
grep -qw qt6-image-formats-plugins <<<"$depends" || fail "Depends lacks qt6-image-formats-plugins: $depends"
finish
