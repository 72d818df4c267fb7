#!/usr/bin/env bash
# What the watch's look at the users' folders costs, and how soon it takes
# in a new one: `dirbake --watch -q --users` over a host of N accounts made
# for the bench, which nss_wrapper stands in for (every other one with a
# folder HOME/public_gopher holding a menu), idle for a while, with the
# processor time it takes per second of waiting; then a new account's
# folder, made and listed, timed until its cache is there, several times.
#
#   bench/watch_users.sh [BUILD_FOLDER] [ACCOUNTS...]
#
# BUILD_FOLDER (build by default) holds the dirbake to run; ACCOUNTS are
# the host sizes (1000 and 10000 by default). Needs libnss-wrapper. The
# accounts' folders are the bench runner's, so it need not be root.
set -euo pipefail
build=${1:-build}
shift || true
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(1000 10000)
program=$(realpath "$build/dirbake")
wrapper=""
for library in /usr/lib/x86_64-linux-gnu/libnss_wrapper.so /usr/lib/aarch64-linux-gnu/libnss_wrapper.so \
  /usr/lib64/libnss_wrapper.so; do
  [ -r "$library" ] && wrapper=$library && break
done
[ -n "$wrapper" ] || { echo "libnss-wrapper is not installed"; exit 1; }
idle_seconds=${DIRBAKE_BENCH_IDLE_SECONDS:-10}
new_accounts=${DIRBAKE_BENCH_NEW_ACCOUNTS:-5}
user=$(id -u)
ticks=$(getconf CLK_TCK)

# The processor time of a process so far, in clock ticks.
cpu_ticks() {
  awk '{ print $14 + $15 }' "/proc/$1/stat"
}

# Waits for a file, at most 30 seconds; prints the milliseconds it took.
wait_for() {
  local start now
  start=$(date +%s%N)
  while [ ! -e "$1" ]; do
    now=$(date +%s%N)
    (((now - start) < 30000000000)) || { echo "timed out waiting for $1" >&2; return 1; }
    sleep 0.005
  done
  now=$(date +%s%N)
  echo $(((now - start) / 1000000))
}

echo "machine: $(uname -srm), $(nproc) processors; look interval 1 s; idle ${idle_seconds} s"
for size in "${sizes[@]}"; do
  work=$(mktemp -d)
  mkdir "$work/home"
  : >"$work/passwd"
  for ((number = 0; number < size; ++number)); do
    name=u$number
    echo "$name:x:$user:$user::$work/home/$name:/bin/sh" >>"$work/passwd"
    mkdir "$work/home/$name"
    if ((number % 2 == 0)); then
      mkdir "$work/home/$name/public_gopher"
      echo ": $name" >"$work/home/$name/public_gopher/menu"
    fi
  done
  echo "users:x:$user:" >"$work/group"
  env LD_PRELOAD="$wrapper" NSS_WRAPPER_PASSWD="$work/passwd" NSS_WRAPPER_GROUP="$work/group" \
    "$program" --watch -q --users --min-uid 0 >"$work/out" 2>&1 &
  watch=$!
  wait_for "$work/home/u$(((size - 1) / 2 * 2))/public_gopher/cache" >/dev/null
  sleep 1
  before=$(cpu_ticks "$watch")
  sleep "$idle_seconds"
  after=$(cpu_ticks "$watch")
  percent=$(awk -v t=$((after - before)) -v hz="$ticks" -v s="$idle_seconds" \
    'BEGIN { printf "%.2f", 100 * t / hz / s }')
  latencies=()
  for ((added = 0; added < new_accounts; ++added)); do
    name=new$added
    # At any moment between two looks, not just after one.
    sleep "0.$((RANDOM % 1000))"
    mkdir -p "$work/home/$name/public_gopher"
    echo ": $name" >"$work/home/$name/public_gopher/menu"
    cp "$work/passwd" "$work/passwd.new"
    echo "$name:x:$user:$user::$work/home/$name:/bin/sh" >>"$work/passwd.new"
    mv "$work/passwd.new" "$work/passwd"
    latencies+=("$(wait_for "$work/home/$name/public_gopher/cache")")
  done
  kill "$watch"
  wait "$watch" || true
  echo "$size accounts, $((size / 2)) folders: idle ${percent}% of a processor;" \
    "a new account's folder compiled after ${latencies[*]} ms"
  rm -rf "$work"
done
