#!/usr/bin/env bash
# Benchmarks dirbake against the floor of what it does, copying the menu to
# the cache with `cat menu > cache`, on generated menus of 8 MB and 80 MB,
# and against plain `cat menu` on a 10-line menu; prints the mean times, their
# ratio and dirbake's peak memory, then runs the micro-benchmarks of the
# scanner and the directive processor.
#
#   bench/run.sh [BUILD_FOLDER]     (needs hyperfine, GNU time, Google Benchmark)
#
# DIRBAKE_BENCH_RUNS sets the runs of each command (30 by default).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-bench}
runs=${DIRBAKE_BENCH_RUNS:-30}

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DDIRBAKE_BUILD_TESTS=OFF \
  -DDIRBAKE_BUILD_BENCHMARKS=ON >/dev/null
cmake --build "$build" -j"$(nproc)" >/dev/null
dirbake=$(cd "$build" && pwd)/dirbake

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Prints the floor's and dirbake's mean time in ms and their ratio, both run
# in FOLDER on the same menu, in one hyperfine run.
compare() {
  local folder=$1 floor=$2
  (cd "$folder" && hyperfine --shell=none --warmup 3 --runs "$runs" --export-csv "$work/times.csv" \
    --command-name floor "$floor" --command-name dirbake "$dirbake" >/dev/null 2>&1)
  awk -F, 'NR > 1 { mean[$1] = $2 * 1000 }
           END { printf "%9.2f %9.2f %6.2f", mean["floor"], mean["dirbake"], mean["dirbake"] / mean["floor"] }' \
    "$work/times.csv"
}

# The kernel's count of a threaded process's pages lags by a few dozen pages
# per processor, so one run's "Maximum resident set size" (GNU time's %M)
# varies by a tenth; the median of nine runs does not.
peak_memory_kib() {
  for _ in 1 2 3 4 5 6 7 8 9; do
    (cd "$1" && /usr/bin/time -f %M "$dirbake" 2>&1 >/dev/null | tail -n 1)
  done | sort -n | sed -n 5p
}

echo "machine: $(nproc) cores, $(awk -F': ' '/model name/ { print $2; exit }' /proc/cpuinfo)," \
  "$(awk '/MemTotal/ { printf "%.0f GiB", $2 / 1048576 }' /proc/meminfo)"
printf '%-9s %9s %-19s %9s %9s %6s %10s\n' menu bytes floor "floor ms" "dirbake" ratio "peak KiB"
for size in 8 80; do
  mkdir -p "$work/$size"
  "$build/bench/generate_menu" "$size" 1 >"$work/$size/menu"
  printf '%-9s %9s %-19s %s %10s\n' "${size} MB" "$(stat -c %s "$work/$size/menu")" \
    '"cat menu > cache"' "$(compare "$work/$size" 'sh -c "cat menu > cache"')" \
    "$(peak_memory_kib "$work/$size")"
done
mkdir -p "$work/tiny"
head -n 10 "$work/8/menu" >"$work/tiny/menu"
printf '%-9s %9s %-19s %s %10s\n' "10 lines" "$(stat -c %s "$work/tiny/menu")" '"cat menu"' \
  "$(compare "$work/tiny" 'cat menu')" "$(peak_memory_kib "$work/tiny")"

echo
"$build/bench/core_benchmarks" --benchmark_min_time=0.5
