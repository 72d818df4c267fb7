#!/usr/bin/env bash
# Builds the Debian package, unpacks it into a scratch root, checks that the
# program, both man pages, the copyright, the changelog and the systemd units
# are where they belong, compiles the bundled example site with the
# unpacked program, and last holds the package to lintian: any error or
# warning fails.
#
#   package_test.sh BUILD_FOLDER SOURCE_FOLDER VERSION
#
# Exits 77 (skipped) without cpack or dpkg-deb, and without lintian once the
# rest has passed, unless DIRBAKE_REQUIRE_TOOLS=1.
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
# Compressed as Debian's policy asks: at the most, and with no name or time
# kept in the gzip header.
for compressed in man/man1/dirbake.1.gz man/man5/dirbake-menu.5.gz doc/dirbake/changelog.gz; do
  [ -f "$work/root/usr/share/$compressed" ] || fail "usr/share/$compressed is missing"
  header=$(od -An -tx1 -N10 "$work/root/usr/share/$compressed" | tr -d ' \n')
  [ "$header" = 1f8b0800000000000203 ] ||
    fail "usr/share/$compressed is not compressed with gzip -9n: its header is $header"
done
cmp <(gzip -dc "$work/root/usr/share/man/man1/dirbake.1.gz") "$source/docs/man/dirbake.1" ||
  fail "the dirbake(1) page is not the source's"
changelog_version=$(gzip -dc "$work/root/usr/share/doc/dirbake/changelog.gz" |
  sed -n '1s/^dirbake (\([^)]*\)).*/\1/p')
[ "$changelog_version" = "$version" ] ||
  fail "the changelog's last entry is for version '$changelog_version', not $version"
head -n 1 "$work/root/usr/share/doc/dirbake/copyright" |
  grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
  fail "usr/share/doc/dirbake/copyright is not in the machine-readable format"
unit="$work/root/usr/lib/systemd/system/dirbake-watch@.service"
[ -f "$unit" ] || fail "the systemd unit dirbake-watch@.service is missing"
grep -qx 'ExecStart=/usr/bin/dirbake --watch -q -r %f' "$unit" ||
  fail "the systemd unit does not start the packaged program: $(grep ExecStart "$unit")"
unit="$work/root/usr/lib/systemd/system/dirbake-watch-host.service"
[ -f "$unit" ] || fail "the systemd unit dirbake-watch-host.service is missing"
grep -qxF 'ExecStart=/usr/bin/dirbake --watch -q -r --root ${TOP} --users --user-folders ${NAME}' \
  "$unit" || fail "the host's unit does not start the packaged program: $(grep ExecStart "$unit")"

cp -R "$source/examples/site" "$work/site"
rm -f "$work/site/cache" "$work/site/software/cache"
for folder in site:site.cache:41 site/software:software.cache:17; do
  IFS=: read -r path expected lines <<<"$folder"
  output=$(cd "$work/$path" && "$work/root/usr/bin/dirbake")
  [ "${output##*$'\n'}" = "Compiled $lines lines." ] || fail "$path: the program said: $output"
  cmp "$work/$path/cache" "$source/tests/fixtures/$expected" || fail "$path: the cache differs"
done

if ! command -v lintian >/dev/null; then
  echo "lintian is not installed; the rest of the package test passed"
  [ "${DIRBAKE_REQUIRE_TOOLS:-0}" = 1 ] && exit 1
  exit 77
fi
# lintian's note that it runs as root is no finding.
lintian --fail-on error,warning "$package" 2> >(grep -v 'running with root privileges' >&2) ||
  fail "lintian"
echo "package test passed: $(basename "$package")"
