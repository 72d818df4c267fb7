#!/usr/bin/env bash
# Builds the Debian package, unpacks it into a scratch root, checks that the
# program, both man pages and the systemd unit are where they belong, and
# compiles the bundled example site with the unpacked program.
#
#   package_test.sh BUILD_FOLDER SOURCE_FOLDER VERSION
#
# Exits 77 (skipped) without cpack or dpkg-deb, unless DIRBAKE_REQUIRE_TOOLS=1.
set -euo pipefail
build=$1
source=$2
version=$3

for tool in cpack dpkg-deb dpkg-shlibdeps; do
  if ! command -v "$tool" >/dev/null; then
    echo "$tool is not installed"
    [ "${DIRBAKE_REQUIRE_TOOLS:-0}" = 1 ] && exit 1
    exit 77
  fi
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "FAILED: $*"
  exit 1
}

cpack --config "$build/CPackConfig.cmake" -B "$work/package" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; fail "cpack"; }
packages=("$work"/package/dirbake_*.deb)
[ "${#packages[@]}" = 1 ] && [ -f "${packages[0]}" ] || fail "no single dirbake_*.deb was built"
package=${packages[0]}

for field in Package:dirbake "Version:$version" Section:net; do
  value=$(dpkg-deb --field "$package" "${field%%:*}")
  [ "$value" = "${field#*:}" ] || fail "${field%%:*} is '$value', not '${field#*:}'"
done
dpkg-deb --field "$package" Depends | grep -q libc6 || fail "Depends does not name libc6"

dpkg-deb -x "$package" "$work/root"
[ -x "$work/root/usr/bin/dirbake" ] || fail "usr/bin/dirbake is missing"
[ -f "$work/root/usr/share/man/man1/dirbake.1" ] || fail "the dirbake(1) page is missing"
[ -f "$work/root/usr/share/man/man5/dirbake-menu.5" ] || fail "the dirbake-menu(5) page is missing"
unit="$work/root/usr/lib/systemd/system/dirbake-watch@.service"
[ -f "$unit" ] || fail "the systemd unit dirbake-watch@.service is missing"
grep -qx 'ExecStart=/usr/bin/dirbake --watch -q -r %f' "$unit" ||
  fail "the systemd unit does not start the packaged program: $(grep ExecStart "$unit")"

cp -R "$source/examples/site" "$work/site"
rm -f "$work/site/cache" "$work/site/software/cache"
for folder in site:site.cache:41 site/software:software.cache:17; do
  IFS=: read -r path expected lines <<<"$folder"
  output=$(cd "$work/$path" && "$work/root/usr/bin/dirbake")
  [ "${output##*$'\n'}" = "Compiled $lines lines." ] || fail "$path: the program said: $output"
  cmp "$work/$path/cache" "$source/tests/fixtures/$expected" || fail "$path: the cache differs"
done
echo "package test passed: $(basename "$package")"
