#!/usr/bin/env bash
# Checks the systemd unit that keeps a site compiled with systemd-analyze
# verify, for the instance that watches /srv/gopher (a template is verified
# through an instance), with the built program in place of the installed
# one; any complaint fails, warnings too.
#
#   service_unit_test.sh UNIT_TEMPLATE PROGRAM
#
# Exits 77 (skipped) where systemd-analyze is not installed.
set -euo pipefail
template=$1
program=$2

if ! command -v systemd-analyze >/dev/null; then
  echo "systemd-analyze is not installed"
  # Where every tool is required, as in CI, that is a failure.
  [ "${DIRBAKE_REQUIRE_TOOLS:-0}" = 1 ] && exit 1
  exit 77
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "FAILED: $*"
  exit 1
}

grep -q '@DIRBAKE_INSTALLED_PROGRAM@' "$template" || fail "the unit does not name the installed program"
sed "s|@DIRBAKE_INSTALLED_PROGRAM@|$program|" "$template" >"$work/dirbake-watch@.service"
instance=$(systemd-escape --template="dirbake-watch@.service" --path /srv/gopher)
[ "$instance" = "dirbake-watch@srv-gopher.service" ] || fail "the instance for /srv/gopher is $instance"

# The manual page is not installed here, and the folder need not be there.
if ! complaints=$(cd "$work" && systemd-analyze verify --man=no "$work/$instance" 2>&1); then
  echo "$complaints"
  fail "systemd-analyze verify"
fi
[ -z "$complaints" ] || { echo "$complaints"; fail "systemd-analyze verify complained"; }

grep -qx "ExecStart=$program --watch -q -r %f" "$work/dirbake-watch@.service" ||
  fail "the unit does not start the watch over its folder"
grep -qx 'UMask=0022' "$work/dirbake-watch@.service" || fail "new caches are not readable by all"
grep -qx 'ReadWritePaths=%f' "$work/dirbake-watch@.service" || fail "the folder is not writable"
echo "service unit test passed: $instance"
