#!/usr/bin/env bash
# Checks the systemd unit that keeps a site compiled with systemd-analyze
# verify, for the instance that watches /srv/gopher (a template is verified
# through an instance), with the built program in place of the installed
# one; any complaint fails, warnings too. Its exposure, as systemd-analyze
# security scores it, must stay at 1.9 or below, and a unit that fails
# every time it starts must reach the start limit. The unit for a whole
# shared host is checked the same way, and must take its top and its
# users' folders' name from /etc/default/dirbake and have the template's
# hardening, line for line.
#
# Where systemd is the init and the test runs as root, the watch is also
# started under the unit over a scratch site: it must compile, give a
# user's new cache to that user and compile a save, all under the unit's
# system call filter, without being stopped.
#
#   service_unit_test.sh UNIT_TEMPLATE PROGRAM [HOST_UNIT]
#
# Exits 77 (skipped) where systemd-analyze is not installed.
set -euo pipefail
template=$1
program=$2
host_unit=${3:-}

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
for setting in 'MemoryMax=[0-9]+[KMG]' '(Nice=[0-9]+|CPUQuota=[0-9]+%)' \
  'SystemCallFilter=@system-service' 'ProtectProc=invisible' 'ProcSubset=pid' 'PrivateMounts=yes' \
  'IPAddressDeny=any'; do
  grep -Eqx "$setting" "$work/dirbake-watch@.service" || fail "the unit has no line $setting"
done
# Giving a new cache to the folder's owner is fchown, of @privileged.
! grep -Eq '^SystemCallFilter=~.*@(privileged|chown)' "$work/dirbake-watch@.service" ||
  fail "the unit takes away the calls that give a cache to its owner"

if ! security=$(cd "$work" && systemd-analyze security --offline=yes --threshold=19 \
  "$work/$instance" 2>&1); then
  echo "$security"
  fail "systemd-analyze security scores the unit's exposure above 1.9"
fi
echo "${security##*$'\n'}"

# Restarting every RestartSec, the unit starts more than StartLimitBurst
# times within StartLimitIntervalSec, and so stays failed.
microseconds() {
  systemd-analyze timespan "$1" | sed -n 's/^ *μs: *//p'
}
setting() {
  sed -n "s/^$1=//p" "$work/dirbake-watch@.service"
}
restart=$(microseconds "$(setting RestartSec)")
interval=$(microseconds "$(setting StartLimitIntervalSec)")
burst=$(setting StartLimitBurst)
[ -n "$restart" ] && [ -n "$interval" ] && [ -n "$burst" ] ||
  fail "the unit lacks RestartSec=, StartLimitIntervalSec= or StartLimitBurst="
((burst * restart < interval)) ||
  fail "restarting every $(setting RestartSec), the unit never reaches its start limit"

# The unit for a whole host: one instance, its values from the environment
# file, and the template's hardening as it stands.
if [ -n "$host_unit" ]; then
  grep -q '@DIRBAKE_INSTALLED_PROGRAM@' "$host_unit" ||
    fail "the host's unit does not name the installed program"
  host="$work/dirbake-watch-host.service"
  sed "s|@DIRBAKE_INSTALLED_PROGRAM@|$program|" "$host_unit" >"$host"
  if ! complaints=$(cd "$work" && systemd-analyze verify --man=no "$host" 2>&1); then
    echo "$complaints"
    fail "systemd-analyze verify of the host's unit"
  fi
  [ -z "$complaints" ] || { echo "$complaints"; fail "systemd-analyze verify complained of the host's unit"; }
  grep -qxF "ExecStart=$program --watch -q -r --root \${TOP} --users --user-folders \${NAME}" "$host" ||
    fail "the host's unit does not watch the top and the users' folders: $(grep ExecStart= "$host")"
  grep -qx 'EnvironmentFile=-/etc/default/dirbake' "$host" ||
    fail "the host's unit does not read /etc/default/dirbake"
  grep -qx 'Environment=TOP=/srv/gopher NAME=public_gopher' "$host" ||
    fail "the host's unit has no values of its own for TOP and NAME"
  grep -Eqx 'ReadWritePaths=/home( .*)?' "$host" || fail "the host's unit may not write the homes"
  grep -qx 'ProtectHome=read-only' "$host" || fail "the rest of the homes is not read-only"
  grep -qx 'UMask=0022' "$host" || fail "the host's new caches are not readable by all"
  hardening() {
    sed -n '/^NoNewPrivileges=/,/^SystemCallFilter=/p' "$1"
  }
  [ -n "$(hardening "$work/dirbake-watch@.service")" ] || fail "the template has no hardening"
  diff <(hardening "$work/dirbake-watch@.service") <(hardening "$host") ||
    fail "the host's unit is not hardened as the template is"
  if ! security=$(cd "$work" && systemd-analyze security --offline=yes --threshold=19 \
    "$host" 2>&1); then
    echo "$security"
    fail "systemd-analyze security scores the host's unit's exposure above 1.9"
  fi
  echo "${security##*$'\n'}"
  for name in RestartSec StartLimitIntervalSec StartLimitBurst Restart; do
    [ "$(sed -n "s/^$name=//p" "$host")" = "$(setting "$name")" ] ||
      fail "the host's unit restarts otherwise than the template: $name"
  done
fi

# What the run under systemd leaves, for the trap: not local, as the trap
# runs once the function has returned.
scratch_unit=""
scratch_instance=""
scratch_base=""
remove_scratch_unit() {
  [ -z "$scratch_instance" ] || systemctl stop "$scratch_instance" >/dev/null 2>&1 || true
  if [ -n "$scratch_unit" ]; then
    rm -f "$scratch_unit"
    systemctl daemon-reload || true
  fi
  [ -z "$scratch_base" ] || rm -rf "$scratch_base"
}

under_systemd() {
  local base name site started
  trap 'remove_scratch_unit; rm -rf "$work"' EXIT
  base=$(mktemp -d /var/lib/dirbake-unit-test.XXXXXX)
  scratch_base=$base
  chmod 755 "$base"
  name=dirbake-unit-test-${base##*.}
  site=$base/site
  # Where the unit can reach it: PrivateTmp= hides /tmp.
  cp "$program" "$base/dirbake"
  mkdir -p "$site/alice"
  printf ': top\n' >"$site/menu"
  printf ': alice\n' >"$site/alice/menu"
  chown -R 65534:65534 "$site/alice"
  scratch_unit=/run/systemd/system/$name@.service
  sed "s|@DIRBAKE_INSTALLED_PROGRAM@|$base/dirbake|" "$template" >"$scratch_unit"
  started=$(systemd-escape --template="$name@.service" --path "$site")
  scratch_instance=$started
  systemctl daemon-reload
  systemctl start "$started" || fail "the watch did not start under the unit"

  wait_for_cache() {
    local tries
    for ((tries = 0; tries < 100; ++tries)); do
      [ "$(cat -A "$1" 2>/dev/null)" = "$2" ] && return 0
      sleep 0.1
    done
    fail "under the unit, $1 holds '$(cat -A "$1" 2>&1)', not '$2'; the watch:" \
      "$(systemctl show -p ActiveState -p Result -p ExecMainStatus "$scratch_instance" | tr '\n' ' ')"
  }
  wait_for_cache "$site/cache" 'itop^Ii^I^I^M$'
  wait_for_cache "$site/alice/cache" 'ialice^Ii^I^I^M$'
  [ "$(stat -c %u "$site/alice/cache")" = 65534 ] ||
    fail "under the unit, alice's new cache is not hers"
  printf ': saved\n' >>"$site/alice/menu"
  wait_for_cache "$site/alice/cache" $'ialice^Ii^I^I^M$\nisaved^Ii^I^I^M$'

  local main_process
  main_process=$(systemctl show -p MainPID --value "$started")
  grep -qx $'Seccomp:\t2' "/proc/$main_process/status" ||
    fail "the watch runs without a system call filter"
  [ "$(systemctl show -p ActiveState --value "$started")" = active ] &&
    [ "$(systemctl show -p NRestarts --value "$started")" = 0 ] ||
    fail "the watch did not keep running under the unit: $(systemctl status "$started" 2>&1)"
  echo "the watch compiled a site under the unit, as $started"
}
if [ "$(id -u)" = 0 ] && [ -d /run/systemd/system ]; then
  under_systemd
else
  echo "the watch was not started under the unit: that needs root, and systemd as the init"
fi
echo "service unit test passed: $instance"
