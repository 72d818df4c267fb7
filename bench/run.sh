#!/ usr / bin / env bash
#Benchmarks dirbake against the floor of what it does, copying the menu to
#the cache with cat, on generated menus of 8 MB and 80 MB and on a 10 - line
#menu; prints the ratio of the mean times and dirbake's peak memory, then
#runs the micro - benchmarks of the scanner and the directive processor.
#
#bench / run.sh[BUILD_FOLDER](needs hyperfine and GNU time)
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

#Prints "mean_ms ratio" of dirbake against the copy, both run in FOLDER.
compare() {
  local folder=$1
  (cd "$folder" && hyperfine --shell=none --warmup 3 --runs "$runs" --export-csv "$work/times.csv" \
    --command-name floor 'sh -c "cat menu > cache"' --command-name dirbake "$dirbake" >/dev/null)
  awk -F, 'NR > 1 { mean[$1] = $2 * 1000 }
           END { printf "%8.2f %8.2f %6.2f", mean["floor"], mean["dirbake"], mean["dirbake"] / mean["floor"] }' \
    "$work/times.csv"
}

peak_memory_kib() {
  (cd "$1" && /usr/bin/time -f %M "$dirbake" 2>&1 >/dev/null | tail -n 1)
}

echo "machine: $(nproc) cores, $(awk -F': ' '/model name/ { print $2; exit }' /proc/cpuinfo)"
printf '%-10s %10s %8s %8s %6s %14s\n' menu bytes "floor ms" "dirbake" ratio "peak memory"
for size in 8 80;
do
mkdir -p "$work/$size"
  "$build/bench/generate_menu" "$size" 1 >"$work/$size/menu"
  printf '%-10s %10s %s %10s KiB\n' "${size} MB" "$(stat -c %s "$work/$size/menu")" \
    "$(compare "$work/$size")" "$(peak_memory_kib "$work/$size")"
done
mkdir -p "$work/tiny"
head -n 10 "$work/8/menu" >"$work/tiny/menu"
printf '%-10s %10s %s %10s KiB\n' "10 lines" "$(stat -c %s "$work/tiny/menu")" \
  "$(compare "$work/tiny")" "$(peak_memory_kib "$work/tiny")"

echo
"$build/bench/core_benchmarks" --benchmark_min_time=0.5
