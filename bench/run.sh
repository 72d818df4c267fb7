#!/usr/bin/env bash
# Benchmarks dirbake against the floor of what it does, copying the menu to
# the cache with `cat menu > cache`, on generated menus of 8 MB and 80 MB with
# LF line ends and of 60 MB with CR LF, and against plain `cat menu` on a
# 10-line menu; prints the median times, their ratio and dirbake's peak
# memory, then runs the micro-benchmarks of the scanner and the directive
# processor.
#
# With --against REV it also builds REV, in a temporary git worktree, and
# times the floor, REV's dirbake ("old") and the current tree's ("new") in
# one hyperfine run per menu: on a shared machine only times taken side by
# side can be compared. It checks that old and new write the same cache, and
# exits with 1 if they do not.
#
#   bench/run.sh [--against REV] [BUILD_FOLDER]
#
# Needs hyperfine, GNU time and Google Benchmark. BUILD_FOLDER (build-bench by
# default) holds the current tree's build; REV is built in the scratch folder
# and removed with it. DIRBAKE_BENCH_RUNS sets the runs of each command (30 by
# default), made in DIRBAKE_BENCH_ROUNDS rounds (5); DIRBAKE_BENCH_MICRO=0
# skips the micro-benchmarks.
set -euo pipefail
cd "$(dirname "$0")/.."

usage() {
  echo "usage: bench/run.sh [--against REV] [BUILD_FOLDER]" >&2
  exit "${1:-2}"
}

against=''
build=''
while (($#)); do
  case $1 in
    --against)
      (($# >= 2)) || usage
      against=$2
      shift 2
      ;;
    --against=*)
      against=${1#*=}
      shift
      ;;
    -h | --help) usage 0 ;;
    -*) usage ;;
    *)
      [[ -z $build ]] || usage
      build=$1
      shift
      ;;
  esac
done
build=${build:-build-bench}
runs=${DIRBAKE_BENCH_RUNS:-30}
rounds=${DIRBAKE_BENCH_ROUNDS:-5}
((runs >= rounds)) || rounds=$runs
micro=${DIRBAKE_BENCH_MICRO:-1}

if [[ -n $against ]]; then
  # Resolved once, so that a relative name such as HEAD~3 means what it meant
  # when the script started.
  old_rev=$(git rev-parse --verify --quiet "$against^{commit}") ||
    { echo "run.sh: no such commit: $against" >&2; exit 2; }
fi

work=$(mktemp -d)
worktree=
cleanup() {
  if [[ -n $worktree ]]; then
    git worktree remove --force "$worktree" >/dev/null 2>&1 || true
  fi
  rm -rf "$work"
  # Forgets the worktree also if removing it failed half-way.
  git worktree prune >/dev/null 2>&1 || true
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# Runs a command with its output kept back, showing it only if it fails.
quietly() {
  if ! "$@" >"$work/log" 2>&1; then
    cat "$work/log" >&2
    echo "run.sh: failed: $*" >&2
    exit 1
  fi
}

quietly cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DDIRBAKE_BUILD_TESTS=OFF \
  -DDIRBAKE_BUILD_BENCHMARKS=ON
if [[ $micro == 0 ]]; then
  # The micro-benchmarks follow the core's interface and may lag behind it;
  # skipping them should not need them to compile.
  quietly cmake --build "$build" -j"$(nproc)" --target dirbake generate_menu
else
  quietly cmake --build "$build" -j"$(nproc)"
fi
dirbake=$(cd "$build" && pwd)/dirbake
generate_menu=$(cd "$build" && pwd)/bench/generate_menu

if [[ -n $against ]]; then
  worktree=$work/old-tree
  quietly git worktree add --detach "$worktree" "$old_rev"
  # Only options every earlier tree knows: one that predates an option would
  # warn about it at most, but a newer option could mean anything there.
  quietly cmake -S "$worktree" -B "$work/old-build" -DCMAKE_BUILD_TYPE=Release \
    -DDIRBAKE_BUILD_TESTS=OFF
  quietly cmake --build "$work/old-build" -j"$(nproc)" --target dirbake
  old_dirbake=$work/old-build/dirbake
  names=(old new)
  binaries=("$old_dirbake" "$dirbake")
else
  names=(dirbake)
  binaries=("$dirbake")
fi

# Prints the median time in ms of the floor and of each of the binaries, all
# run in FOLDER on the same menu. This machine's speed drifts from minute to
# minute, so the runs are made in rounds, each timing every command in turn,
# and each command's figure is the median of its rounds' medians. No run
# removes the cache: like a real recompile, each finds the one its previous
# run wrote.
medians() {
  local folder=$1 floor=$2 i round
  local commands=(--command-name floor "$floor")
  for i in "${!names[@]}"; do
    commands+=(--command-name "${names[i]}" "${binaries[i]}")
  done
  : >"$work/rounds.csv"
  for ((round = 0; round < rounds; ++round)); do
    if ! (cd "$folder" && hyperfine --shell=none --warmup 3 --runs "$((runs / rounds))" \
      --export-csv "$work/times.csv" "${commands[@]}" >"$work/log" 2>&1); then
      cat "$work/log" >&2
      exit 1
    fi
    tail -n +2 "$work/times.csv" >>"$work/rounds.csv"
  done
  local name separator=''
  for name in floor "${names[@]}"; do
    printf '%s' "$separator"
    awk -F, -v name="$name" '$1 == name { print $4 * 1000 }' "$work/rounds.csv" | sort -n |
      awk '{ value[NR] = $1 } END { printf "%.2f", value[int((NR + 1) / 2)] }'
    separator=' '
  done
}

# The kernel's count of a threaded process's pages lags by a few dozen pages
# per processor, so one run's "Maximum resident set size" (GNU time's %M)
# varies by a tenth; the median of nine runs does not.
peak_memory_kib() {
  for _ in 1 2 3 4 5 6 7 8 9; do
    (cd "$2" && /usr/bin/time -f %M "$1" 2>&1 >/dev/null | tail -n 1)
  done | sort -n | sed -n 5p
}

ratio() {
  awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'
}

describe() {
  git log -1 --format='%h %s' "$1"
}

differing=()
# Sets `same` to whether old and new write the same cache on the menu in
# FOLDER, and notes a menu where they do not for the summary.
compare_caches() {
  local folder=$1 label=$2
  (cd "$folder" && "$old_dirbake" >/dev/null && mv cache "$work/old-cache" && "$dirbake" >/dev/null)
  if cmp -s "$work/old-cache" "$folder/cache"; then
    same=same
  else
    same=DIFF
    differing+=("$label")
  fi
}

# Times dirbake on the menu in FOLDER against the command FLOOR, shown as
# FLOOR_NAME, and prints a row.
measure() {
  local label=$1 folder=$2 floor=$3 floor_name=$4 times floor_ms old_ms new_ms
  local bytes
  bytes=$(stat -c %s "$folder/menu")
  times=$(medians "$folder" "$floor")
  if [[ -n $against ]]; then
    read -r floor_ms old_ms new_ms <<<"$times"
    compare_caches "$folder" "$label"
    printf '%-11s %9s %-19s %9.2f %9.2f %9.2f %7s %7s %7s %8s %8s %5s\n' "$label" "$bytes" \
      "\"$floor_name\"" "$floor_ms" "$old_ms" "$new_ms" "$(ratio "$old_ms" "$floor_ms")" \
      "$(ratio "$new_ms" "$floor_ms")" "$(ratio "$new_ms" "$old_ms")" \
      "$(peak_memory_kib "$old_dirbake" "$folder")" "$(peak_memory_kib "$dirbake" "$folder")" \
      "$same"
  else
    read -r floor_ms new_ms <<<"$times"
    printf '%-11s %9s %-19s %9.2f %9.2f %6s %10s\n' "$label" "$bytes" "\"$floor_name\"" \
      "$floor_ms" "$new_ms" "$(ratio "$new_ms" "$floor_ms")" \
      "$(peak_memory_kib "$dirbake" "$folder")"
  fi
}

mkdir -p "$work/8" "$work/80" "$work/60crlf" "$work/tiny"
"$generate_menu" 8 1 >"$work/8/menu"
"$generate_menu" 80 1 >"$work/80/menu"
"$generate_menu" 60 1 --crlf >"$work/60crlf/menu"
head -n 10 "$work/8/menu" >"$work/tiny/menu"

echo "machine: $(nproc) cores, $(awk -F': ' '/model name/ { print $2; exit }' /proc/cpuinfo)," \
  "$(awk '/MemTotal/ { printf "%.0f GiB", $2 / 1048576 }' /proc/meminfo)"
current="$(describe HEAD)"
if [[ -n $(git status --porcelain --untracked-files=no) ]]; then
  current+=" (with uncommitted changes)"
fi
if [[ -n $against ]]; then
  echo "old: $(describe "$old_rev")"
  echo "new: $current"
  printf '%-11s %9s %-19s %9s %9s %9s %7s %7s %7s %8s %8s %5s\n' menu bytes floor "floor ms" \
    "old ms" "new ms" old/fl new/fl new/old "old KiB" "new KiB" cache
else
  echo "dirbake: $current"
  printf '%-11s %9s %-19s %9s %9s %6s %10s\n' menu bytes floor "floor ms" "dirbake" ratio \
    "peak KiB"
fi
copy='sh -c "cat menu > cache"'
measure "8 MB LF" "$work/8" "$copy" "cat menu > cache"
measure "80 MB LF" "$work/80" "$copy" "cat menu > cache"
measure "60 MB CR LF" "$work/60crlf" "$copy" "cat menu > cache"
measure "10 lines" "$work/tiny" "cat menu" "cat menu"
echo "times: medians of $rounds rounds of $((runs / rounds)) runs, each after 3 warm-ups;" \
  "peak memory: median of 9 runs"
if [[ -n $against ]]; then
  if ((${#differing[@]} == 0)); then
    echo "caches: old and new wrote the same bytes on every menu (cmp)"
  else
    list=$(printf '%s, ' "${differing[@]}")
    echo "caches: old and new wrote different bytes on: ${list%, }"
  fi
fi

if [[ $micro != 0 ]]; then
  echo
  "$build/bench/core_benchmarks" --benchmark_min_time=0.5
fi
((${#differing[@]} == 0))
