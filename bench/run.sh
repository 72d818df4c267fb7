#!/usr/bin/env bash
# Benchmarks dirbake against the floor of what it does.
#
# Menu rows: one menu, plain `dirbake` in its folder. Generated menus of 8 MB
# and 80 MB with LF line ends and of 60 MB with CR LF against copying the
# menu to the cache with `cat menu > cache`, each run finding the cache its
# previous run wrote; the 60 MB menu once more with the cache removed before
# each run, against the safe copy `cat menu > .t && mv .t cache`; and a
# 10-line menu against plain `cat menu`, with the cache kept and removed.
# They print the median times, their ratio and dirbake's peak memory. Then
# the peak memory of the 8 MB and 80 MB menus, compiled in their folder and
# by naming it, with no cache, with the cache unchanged and with it changed.
#
# Site rows: whole generated sites (bench/generate_site), against what the
# same work costs without compiling. A re-run over a site whose caches are
# all up to date, at 10, 1,000, 10,000 and 30,000 folders, with the default
# jobs and with -j 1, against `find site -name menu` and against the
# one-thread floor bench/site_unchanged_floor; the system calls of such a
# re-run for each folder, as strace counts them, over one's own folders and
# (run as root) over folders of another owner, its page faults for each
# folder, the site named short and long, and the threads a run starts at
# each size, unchanged and changed; a run in which every menu changed
# (every cache cut a byte short before each run), with the default jobs
# and with -j 1, against the one-thread floor bench/site_copy_floor, and the
# default jobs against -j 1 at the other sizes; the same on a site three
# times the size, against the first; `--check -r`, which
# follows the site's links, against a check of every folder named on the
# command line, which follows none; and how soon `--watch` puts a new cache
# in place after a save (bench/watch_latency). Then two rows of near names
# (bench/generate_near_names): `--check -r` over a menu of 10 links a letter
# off names of a folder of 20,000 names of 250 bytes alike but for a number,
# and over one of 1,000 links to names missing from a folder of 200,000,
# every other one a letter off; with --against, the old tree's dirbake,
# which takes minutes there, runs once, and old and new must suggest the
# same near names on the same lines. Then the peak memory of `--check -r` over a chain of folders 3,000
# deep (bench/generate_link_chain), names of 250 bytes and a menu in each,
# each binary run once; old and new must print the same lines (their sums,
# as they run to gigabytes). A row whose
# option the
# binary's --help does not list is skipped with a note; -q is used where it
# is listed, and without it the lines go to hyperfine's /dev/null.
#
# Sharing rows (bench/watch_sharing): what `--watch` takes from a host it
# shares. The inotify watches it holds over 70,000 empty folders, counted
# in /proc/PID/fdinfo, by default and with --max-watches 1000, and how long
# a save in a folder past them takes; the processor it uses over 20 s with
# nothing changing on the 10,000-folder site, every folder looked at
# (DIRBAKE_WATCH_POLL=2000, and --max-watches 0); a tree of 50,000 folders
# renamed in and out of a site for 20 s, without pause and 300 ms apart: the
# processor it uses, and how soon saves elsewhere are compiled meanwhile;
# and its peak memory over a chain of folders 3,000 deep with 250-byte names.
#
# Then it runs the micro-benchmarks of the scanner and the directive
# processor.
#
# With --against REV it also builds REV, from its files in a scratch folder
# (git archive, so that the repository's worktrees are left as they are), and
# times the floor, REV's dirbake ("old") and the current tree's ("new") in
# the same hyperfine runs: on a shared machine only times taken side by side
# can be compared. It checks that old and new write the same cache for each
# menu, and exits with 1 if they do not.
#
#   bench/run.sh [--against REV] [--menus-only | --site-only | --sharing-only]
#                [BUILD_FOLDER]
#
# Needs hyperfine, GNU time, strace and Google Benchmark. BUILD_FOLDER (build-bench by
# default) holds the current tree's build; REV is built in the scratch folder
# and removed with it. The scratch folder is made under TMPDIR (/tmp by
# default); its file system decides much of what the site rows show, so it
# is printed with the machine.
#
# DIRBAKE_BENCH_RUNS sets the runs of each command of a menu row (30 by
# default) and DIRBAKE_BENCH_SMALL_RUNS those of the 10-line menu (300);
# DIRBAKE_BENCH_SITE_RUNS those of a site row (10). All are made in
# DIRBAKE_BENCH_ROUNDS rounds (5). DIRBAKE_BENCH_SITE_FOLDERS (10000) and
# DIRBAKE_BENCH_LARGE_SITE_FOLDERS (30000) size the two sites.
# DIRBAKE_BENCH_NEAR_RUNS sets the runs of the new dirbake in a row of near
# names (10).
# DIRBAKE_BENCH_MICRO=0 skips the micro-benchmarks.
set -euo pipefail
cd "$(dirname "$0")/.."

usage() {
  echo "usage: bench/run.sh [--against REV] [--menus-only | --site-only | --sharing-only]" \
    "[BUILD_FOLDER]" >&2
  exit "${1:-2}"
}

against=''
build=''
menu_rows=1
site_rows=1
sharing_rows=1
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
    --menus-only)
      site_rows=0
      sharing_rows=0
      shift
      ;;
    --site-only)
      menu_rows=0
      sharing_rows=0
      shift
      ;;
    --sharing-only)
      menu_rows=0
      site_rows=0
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
if ((menu_rows + site_rows + sharing_rows != 1 && menu_rows + site_rows + sharing_rows != 3)); then
  echo "run.sh: give at most one of --menus-only, --site-only and --sharing-only" >&2
  exit 2
fi
build=${build:-build-bench}
runs=${DIRBAKE_BENCH_RUNS:-30}
small_runs=${DIRBAKE_BENCH_SMALL_RUNS:-300}
site_runs=${DIRBAKE_BENCH_SITE_RUNS:-10}
rounds=${DIRBAKE_BENCH_ROUNDS:-5}
site_folders=${DIRBAKE_BENCH_SITE_FOLDERS:-10000}
large_site_folders=${DIRBAKE_BENCH_LARGE_SITE_FOLDERS:-30000}
near_runs=${DIRBAKE_BENCH_NEAR_RUNS:-10}
# The micro-benchmarks time the core of a single menu.
micro=${DIRBAKE_BENCH_MICRO:-1}
((menu_rows)) || micro=0

if [[ -n $against ]]; then
  # Resolved once, so that a relative name such as HEAD~3 means what it meant
  # when the script started.
  old_rev=$(git rev-parse --verify --quiet "$against^{commit}") ||
    { echo "run.sh: no such commit: $against" >&2; exit 2; }
fi

work=$(mktemp -d)
cleanup() {
  rm -rf "$work"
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
  quietly cmake --build "$build" -j"$(nproc)" --target dirbake generate_menu generate_site \
    generate_near_names generate_link_chain site_copy_floor site_unchanged_floor watch_latency \
    watch_sharing
else
  quietly cmake --build "$build" -j"$(nproc)"
fi
dirbake=$(cd "$build" && pwd)/dirbake
tools=$(cd "$build" && pwd)/bench
generate_menu=$tools/generate_menu

if [[ -n $against ]]; then
  old_tree=$work/old-tree
  mkdir "$old_tree"
  git archive "$old_rev" | tar -x -C "$old_tree"
  # Only options every earlier tree knows: one that predates an option would
  # warn about it at most, but a newer option could mean anything there.
  quietly cmake -S "$old_tree" -B "$work/old-build" -DCMAKE_BUILD_TYPE=Release \
    -DDIRBAKE_BUILD_TESTS=OFF
  quietly cmake --build "$work/old-build" -j"$(nproc)" --target dirbake
  old_dirbake=$work/old-build/dirbake
  names=(old new)
  binaries=("$old_dirbake" "$dirbake")
else
  names=(dirbake)
  binaries=("$dirbake")
fi

# Prints the median time in ms of each command, in the order given: the runs
# are made in rounds, each timing every command in turn, since this
# machine's speed drifts from minute to minute, and each command's figure is
# the median of its rounds' medians.
#
#   time_in_rounds RUNS FIRST_WARMUPS LATER_WARMUPS FOLDER [OPTION...] -- NAME COMMAND...
#
# FOLDER is where the commands run; the OPTIONs go to hyperfine as they
# stand (a --prepare, say); each NAME, which holds no comma, labels the
# COMMAND after it. The warm-ups are made before each command of the first
# round and of each later one.
time_in_rounds() {
  local wanted_runs=$1 first_warmups=$2 later_warmups=$3 folder=$4
  shift 4
  local options=() commands=() order=()
  while [[ $1 != -- ]]; do
    options+=("$1")
    shift
  done
  shift
  while (($#)); do
    order+=("$1")
    commands+=(--command-name "$1" "$2")
    shift 2
  done
  local round_count=$rounds round warmups
  ((wanted_runs >= round_count)) || round_count=$wanted_runs
  : >"$work/rounds.csv"
  for ((round = 0; round < round_count; ++round)); do
    warmups=$((round == 0 ? first_warmups : later_warmups))
    if ! (cd "$folder" && hyperfine --shell=none --warmup "$warmups" \
      --runs "$((wanted_runs / round_count))" "${options[@]}" --export-csv "$work/times.csv" \
      "${commands[@]}" >"$work/log" 2>&1); then
      cat "$work/log" >&2
      exit 1
    fi
    tail -n +2 "$work/times.csv" >>"$work/rounds.csv"
  done
  local name separator=''
  for name in "${order[@]}"; do
    printf '%s' "$separator"
    awk -F, -v name="$name" '$1 == name { print $4 * 1000 }' "$work/rounds.csv" | sort -n |
      awk '{ value[NR] = $1 } END { printf "%.2f", value[int((NR + 1) / 2)] }'
    separator=' '
  done
}

# The kernel's count of a threaded process's pages lags by a few dozen pages
# per processor, so one run's "Maximum resident set size" (GNU time's %M)
# varies by a tenth; the median of nine runs does not. With "removed", each
# run starts without a cache; with "changed", with a cache one byte of
# which, in the middle, the menu does not make (a NUL, which no cache
# holds), so that the compare finds the bytes part there. With "folder" as
# the fourth argument the folder is named, as in `dirbake DIR`, rather
# than worked in.
peak_memory_kib() {
  local binary=$1 folder=$2 cache=$3 how=${4:-plain}
  for _ in 1 2 3 4 5 6 7 8 9; do
    if [[ $cache == removed ]]; then
      rm -f "$folder/cache"
    elif [[ $cache == changed ]]; then
      printf '\0' | dd of="$folder/cache" bs=1 seek=$(($(stat -c %s "$folder/cache") / 2)) \
        conv=notrunc status=none
    fi
    if [[ $how == folder ]]; then
      (cd "$folder/.." && /usr/bin/time -f %M "$binary" "${folder##*/}" 2>&1 >/dev/null | tail -n 1)
    else
      (cd "$folder" && /usr/bin/time -f %M "$binary" 2>&1 >/dev/null | tail -n 1)
    fi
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

# Times plain dirbake on the menu in FOLDER against the command FLOOR, shown
# as FLOOR_NAME, in RUNS runs, and prints a row. CACHE is "kept", for runs
# that each find the cache the previous one wrote, as a real recompile does,
# or "removed", for runs that each start without one.
measure() {
  local label=$1 folder=$2 floor=$3 floor_name=$4 row_runs=$5 cache=$6 target=$7
  local times floor_ms old_ms new_ms bytes prepare=() commands=(floor "$floor") i
  bytes=$(stat -c %s "$folder/menu")
  if [[ $cache == removed ]]; then
    prepare=(--prepare 'rm -f cache')
  fi
  for i in "${!names[@]}"; do
    commands+=("${names[i]}" "${binaries[i]}")
  done
  times=$(time_in_rounds "$row_runs" 3 3 "$folder" "${prepare[@]}" -- "${commands[@]}")
  if [[ -n $against ]]; then
    read -r floor_ms old_ms new_ms <<<"$times"
    compare_caches "$folder" "$label"
    printf '%-11s %9s %-7s %-32s %9.2f %9.2f %9.2f %7s %7s %7s %8s %8s %5s %6s\n' "$label" \
      "$bytes" "$cache" "\"$floor_name\"" "$floor_ms" "$old_ms" "$new_ms" \
      "$(ratio "$old_ms" "$floor_ms")" "$(ratio "$new_ms" "$floor_ms")" \
      "$(ratio "$new_ms" "$old_ms")" "$(peak_memory_kib "$old_dirbake" "$folder" "$cache")" \
      "$(peak_memory_kib "$dirbake" "$folder" "$cache")" "$same" "$target"
  else
    read -r floor_ms new_ms <<<"$times"
    printf '%-11s %9s %-7s %-32s %9.2f %9.2f %6s %9s %6s\n' "$label" "$bytes" "$cache" \
      "\"$floor_name\"" "$floor_ms" "$new_ms" "$(ratio "$new_ms" "$floor_ms")" \
      "$(peak_memory_kib "$dirbake" "$folder" "$cache")" "$target"
  fi
}

menu_table() {
  mkdir -p "$work/8" "$work/80" "$work/60crlf" "$work/tiny"
  "$generate_menu" 8 1 >"$work/8/menu"
  "$generate_menu" 80 1 >"$work/80/menu"
  "$generate_menu" 60 1 --crlf >"$work/60crlf/menu"
  head -n 10 "$work/8/menu" >"$work/tiny/menu"

  if [[ -n $against ]]; then
    printf '%-11s %9s %-7s %-32s %9s %9s %9s %7s %7s %7s %8s %8s %5s %6s\n' menu bytes \
      before floor "floor ms" "old ms" "new ms" old/fl new/fl new/old "old KiB" "new KiB" cache \
      target
  else
    printf '%-11s %9s %-7s %-32s %9s %9s %6s %9s %6s\n' menu bytes before floor "floor ms" \
      "dirbake" ratio "peak KiB" target
  fi
  local copy='sh -c "cat menu > cache"' safe_copy='sh -c "cat menu > .t && mv .t cache"'
  measure "8 MB LF" "$work/8" "$copy" "cat menu > cache" "$runs" kept -
  measure "80 MB LF" "$work/80" "$copy" "cat menu > cache" "$runs" kept -
  measure "60 MB CR LF" "$work/60crlf" "$copy" "cat menu > cache" "$runs" kept -
  measure "60 MB CR LF" "$work/60crlf" "$safe_copy" "cat menu > .t && mv .t cache" "$runs" \
    removed 1.5
  measure "10 lines" "$work/tiny" "cat menu" "cat menu" "$small_runs" kept 1.1
  measure "10 lines" "$work/tiny" "cat menu" "cat menu" "$small_runs" removed -
  echo "before: each run finds the cache its previous run wrote (kept), or none (removed," \
    "by hyperfine --prepare 'rm -f cache', for the floor too)"
  echo "times: medians of the medians of $rounds rounds, $((runs / rounds)) runs each" \
    "($((small_runs / rounds)) for 10 lines) after 3 warm-ups; peak memory: median of 9 runs;" \
    "target: the most dirbake/floor may be"
  echo
  memory_table
}

# Peak memory of the large menus, each run in its folder and naming it,
# with no cache, the cache it wrote before, and that cache with a byte
# changed.
memory_table() {
  local width=$((8 * ${#binaries[@]})) size how state i figures
  echo "peak memory in KiB, median of 9 runs (target: at most 4096 in every column)"
  printf '%-9s %-11s' menu run
  for state in "new cache" unchanged changed; do
    printf " %$((width - 1))s" "$state"
  done
  printf '\n'
  if [[ -n $against ]]; then
    printf '%21s' ''
    for state in 1 2 3; do
      printf ' %7s %7s' old new
    done
    printf '\n'
  fi
  for size in 8 80; do
    for how in plain folder; do
      figures=()
      for state in removed kept changed; do
        for i in "${!binaries[@]}"; do
          figures+=("$(peak_memory_kib "${binaries[i]}" "$work/$size" "$state" "$how")")
        done
      done
      if [[ $how == folder ]]; then
        printf '%-9s %-11s' "$size MB LF" "dirbake $size"
      else
        printf '%-9s %-11s' "$size MB LF" dirbake
      fi
      printf ' %7s' "${figures[@]}"
      printf '\n'
    done
  done
  echo "run: dirbake in the menu's folder, or naming it from the folder above;" \
    "before each run no cache (new), the one the last run wrote (unchanged), or that one" \
    "with its middle byte made a NUL (changed)"
}

# --- Site rows ---------------------------------------------------------------

# Whether BINARY's --help lists OPTION. It is asked in a folder of its own:
# a binary older than its options would compile the menu of the folder it
# runs in.
lists_option() {
  local binary=$1 option=$2
  local help
  mkdir -p "$work/asked"
  # Read whole before grep, which would stop reading at the first match.
  help=$(cd "$work/asked" && "$binary" --help 2>&1) || true
  grep -q -e "$option" <<<"$help"
}

# Whether `BINARY --check -r` follows a site's links: a probe site whose one
# menu links to a file that is not there is reported as it stands by a check
# that follows none.
follows_links() {
  local binary=$1 probe=$work/link-probe
  rm -rf "$probe"
  mkdir -p "$probe"
  printf 'host localhost\nname=A file that is not there\ntype=0\npath=/missing.txt\n' \
    >"$probe/menu"
  local said
  said=$(cd "$work" && "$binary" --check -r link-probe 2>&1) || true
  [[ $said != "link-probe: no problems" ]]
}

# The options of a compile of the site with BINARY: -q where it is listed,
# then the OPTIONs given, then -r.
compile_options() {
  local binary=$1 options=()
  shift
  if lists_option "$binary" --quiet; then
    options+=(-q)
  fi
  options+=("$@" -r)
  echo "${options[*]}"
}

# One line of a site row: what ran, its median, and its ratio to the row's
# REFERENCE_MS; with OLD_MS, the figure of the old tree's dirbake in the same
# place, also new/old.
site_line() {
  local shown=$1 ms=$2 reference_ms=${3:-} old_ms=${4:-}
  printf '  %-52s %10.2f ms' "$shown" "$ms"
  if [[ -n $reference_ms ]]; then
    printf ' %7sx' "$(ratio "$ms" "$reference_ms")"
  fi
  if [[ -n $old_ms ]]; then
    printf '   new/old %s' "$(ratio "$ms" "$old_ms")"
  fi
  printf '\n'
}

# The figure to compare binary number I with in the line of a site row:
# for the new tree's, when the old tree's came before it, the old one's.
old_figure() {
  if [[ -n $against && $1 == "$new_index" ]]; then
    printf '%s' "${2:-}"
  fi
}

# The label of binary number I in the lines of a site row.
shown_binary() {
  if [[ -n $against ]]; then
    echo "${names[$1]}: dirbake"
  else
    echo dirbake
  fi
}

# The binaries (by number) that know every one of the OPTIONs; a row of the
# current tree that lacks one is skipped, and an older tree just left out.
binaries_with() {
  local i option known
  for i in "${!binaries[@]}"; do
    known=1
    for option in "$@"; do
      lists_option "${binaries[i]}" "$option" || known=0
    done
    if ((known)); then
      printf '%s ' "$i"
    fi
  done
}

new_index=$((${#binaries[@]} - 1))

# A line for each binary left out of a row, which lacks what it needs.
note_left_out() {
  local kept=$1 lacking=$2 i
  for i in "${!binaries[@]}"; do
    if [[ " $kept " != *" $i "* ]]; then
      echo "  ${names[i]}: left out, $lacking"
    fi
  done
}

# Whether the current tree's dirbake is among the binary numbers given.
includes_new() {
  [[ " $* " == *" $new_index "* ]]
}

# The site of the row of FOLDERS folders.
site_named() {
  case $1 in
    "$site_folders") echo site ;;
    "$large_site_folders") echo "site-$large_site_folders" ;;
    *) echo "site-$1" ;;
  esac
}

# Runs of a row of FOLDERS folders: more for the small sites, whose runs take
# a few milliseconds.
runs_for() {
  if (($1 <= 10)); then
    echo $((site_runs * 10))
  elif (($1 <= 1000)); then
    echo $((site_runs * 3))
  else
    echo "$site_runs"
  fi
}

# One line of a row of the default jobs against -j 1: what ran, its median,
# its ratios to the references given as NAME=MS, and with OLD_MS new/old.
jobs_line() {
  local shown=$1 ms=$2 old_ms=$3
  shift 3
  printf '  %-50s %10.2f ms' "$shown" "$ms"
  local reference
  for reference in "$@"; do
    printf ' %6sx %s' "$(ratio "$ms" "${reference#*=}")" "${reference%%=*}"
  done
  if [[ -n $old_ms ]]; then
    printf '   new/old %s' "$(ratio "$ms" "$old_ms")"
  fi
  printf '\n'
}

# Unchanged re-runs: every cache up to date, as each binary writes it, at
# each size; each binary with the default jobs and with -j 1, against find
# and against the one-thread floor, all in the same rounds.
unchanged_rows() {
  local indexes=$1 jobs_indexes folders site i ms=() commands column old_default='' old_one=''
  jobs_indexes=$(binaries_with --jobs)
  echo "unchanged re-run, every cache up to date (targets: at $site_folders folders the default" \
    "jobs at most 1.0x find and -j 1 at most 1.3x the floor; the default jobs at most 1.05x -j 1" \
    "at every size)"
  for folders in 10 1000 "$site_folders" "$large_site_folders"; do
    site=$(site_named "$folders")
    commands=(find "find $site -name menu" floor "$tools/site_unchanged_floor $site")
    for i in $indexes; do
      commands+=("${names[i]}" "${binaries[i]} $(compile_options "${binaries[i]}") $site")
      if [[ " $jobs_indexes " == *" $i "* ]]; then
        commands+=("${names[i]}-j1" "${binaries[i]} $(compile_options "${binaries[i]}" -j 1) $site")
      fi
    done
    read -r -a ms <<<"$(time_in_rounds "$(runs_for "$folders")" 1 0 "$work" -- "${commands[@]}")"
    echo "  $folders folders, $(runs_for "$folders") runs, load $(load_now):"
    jobs_line "find $site -name menu" "${ms[0]}" ''
    jobs_line "site_unchanged_floor $site (one thread)" "${ms[1]}" '' "find=${ms[0]}"
    column=2
    old_default=''
    old_one=''
    for i in $indexes; do
      local default_ms=${ms[column]}
      jobs_line "$(shown_binary "$i") $(compile_options "${binaries[i]}") $site" "$default_ms" \
        "$(old_figure "$i" "$old_default")" "find=${ms[0]}" "floor=${ms[1]}"
      old_default=$default_ms
      column=$((column + 1))
      if [[ " $jobs_indexes " == *" $i "* ]]; then
        jobs_line "$(shown_binary "$i") $(compile_options "${binaries[i]}" -j 1) $site" \
          "${ms[column]}" "$(old_figure "$i" "$old_one")" "find=${ms[0]}" "floor=${ms[1]}"
        printf '  %-50s %13s %6sx -j 1\n' "  default jobs against -j 1" '' \
          "$(ratio "$default_ms" "${ms[column]}")"
        old_one=${ms[column]}
        column=$((column + 1))
      fi
    done
  done
}

# The command run before each run of an every-menu-changed row: each cache
# one byte short, so that the run replaces every cache, renamed over the old
# one as after an edit. Removing the caches instead would free an inode for
# each folder before each run that the run itself does not free, and an
# ext4 without a journal (see the scratch folder's line) makes every new
# file look past each inode freed in its last minutes: the rows would time
# the benchmark's own removals, heavier the later a command comes.
caches_spoiled() {
  echo "find $1 -name cache -exec truncate -s -1 {} +"
}

# The load average over the last minute, printed as each row ends: on a
# shared machine it says how far the row's figures can be trusted.
load_now() {
  cut -d' ' -f1 /proc/loadavg
}

# Every menu changed at the other sizes: each binary's default jobs against
# its -j 1, in the same rounds.
changed_jobs_rows() {
  local indexes=$1 jobs_indexes=$2 folders site i ms=() commands column old_default old_one
  echo "every menu changed, the default jobs against -j 1 (target: at most 1.05x at every size)"
  for folders in 10 1000 "$large_site_folders"; do
    site=$(site_named "$folders")
    commands=()
    for i in $jobs_indexes; do
      commands+=("${names[i]}" "${binaries[i]} $(compile_options "${binaries[i]}") $site")
      commands+=("${names[i]}-j1" "${binaries[i]} $(compile_options "${binaries[i]}" -j 1) $site")
    done
    read -r -a ms <<<"$(time_in_rounds "$(runs_for "$folders")" 1 0 "$work" \
      --prepare "$(caches_spoiled "$site")" -- "${commands[@]}")"
    echo "  $folders folders, $(runs_for "$folders") runs, each after" \
      "'$(caches_spoiled "$site")', load $(load_now):"
    column=0
    old_default=''
    old_one=''
    for i in $jobs_indexes; do
      jobs_line "$(shown_binary "$i") $(compile_options "${binaries[i]}") $site" \
        "${ms[column]}" "$(old_figure "$i" "$old_default")" "-j1=${ms[column + 1]}"
      jobs_line "$(shown_binary "$i") $(compile_options "${binaries[i]}" -j 1) $site" \
        "${ms[column + 1]}" "$(old_figure "$i" "$old_one")"
      old_default=${ms[column]}
      old_one=${ms[column + 1]}
      column=$((column + 2))
    done
  done
}

# System calls and futex calls for each of FOLDERS folders of a run of the
# command given, as strace -f -c counts them.
calls_per_folder() {
  local menus=$1
  shift
  (cd "$work" && strace -f -c -o "$work/strace.txt" "$@" >/dev/null 2>&1) || true
  awk -v menus="$menus" '$NF == "total" { total = $4 } $NF == "futex" { futex = $4 }
    END { printf "%.1f %.1f", (total - futex) / menus, futex / menus }' "$work/strace.txt"
}

# The system calls of an unchanged re-run for each folder: -j 1 and the
# default jobs over one's own folders; run as root, -j 1 over a copy of the
# site given to nobody, as root compiles its users' sites.
system_call_rows() {
  local indexes=$1 menus=$2 i calls futex others=''
  echo "system calls for each unchanged folder, $site_folders folders, strace -f -c, futex apart" \
    "(targets: at most 15 with -j 1, at most 18 over folders of another owner)"
  if ! command -v strace >/dev/null; then
    echo "  skipped: no strace"
    return
  fi
  if [[ $(id -u) == 0 ]] && id nobody >/dev/null 2>&1; then
    others=site-of-nobody
    rm -rf "${work:?}/$others"
    cp -a "$work/site" "$work/$others"
    chown -R nobody "$work/$others"
    for i in $indexes; do
      quietly "${binaries[i]}" -r "$work/$others"
    done
  fi
  for i in $indexes; do
    read -r calls futex <<<"$(calls_per_folder "$menus" "${binaries[i]}" \
      $(compile_options "${binaries[i]}" -j 1) site)"
    printf '  %-50s %6s calls %6s futex\n' "$(shown_binary "$i") -j 1, own folders" "$calls" "$futex"
    read -r calls futex <<<"$(calls_per_folder "$menus" "${binaries[i]}" \
      $(compile_options "${binaries[i]}") site)"
    printf '  %-50s %6s calls %6s futex\n' "$(shown_binary "$i") default jobs, own folders" \
      "$calls" "$futex"
    if [[ -n $others ]]; then
      read -r calls futex <<<"$(calls_per_folder "$menus" "${binaries[i]}" \
        $(compile_options "${binaries[i]}" -j 1) "$others")"
      printf '  %-50s %6s calls %6s futex\n' "$(shown_binary "$i") -j 1, root over nobody's" \
        "$calls" "$futex"
    fi
  done
  if [[ -z $others ]]; then
    echo "  over folders of another owner: skipped, not run as root"
  else
    rm -rf "${work:?}/$others"
  fi
}

# Page faults of an unchanged re-run for each folder, GNU time's minor
# faults, with -j 1 and the default jobs, the same tree named site and,
# through a link, by a name of 240 bytes that starts site10000: a buffer
# given back to the heap for each folder and taken again would fault its
# pages in each time, the more as longer paths move the heap's top. A run
# that fails is said so, as its faults would count nothing of the site.
page_fault_rows() {
  local indexes=$1 menus=$2 i top faults jobs long=site10000 shown
  while ((${#long} < 240)); do
    long+=-long
  done
  long=${long:0:240}
  echo "page faults for each unchanged folder, $site_folders folders (target: at most 5" \
    "whatever the length of the names)"
  ln -sfn site "$work/$long"
  for i in $indexes; do
    for jobs in "-j 1" ""; do
      for top in site "$long"; do
        shown="$(shown_binary "$i") ${jobs:-default jobs} ${top:0:9}"
        if [[ $top == "$long" ]]; then
          shown+="... (${#long} bytes)"
        fi
        # shellcheck disable=SC2046 # the options are words of their own
        if ! (cd "$work" && /usr/bin/time -f %R -o "$work/faults" "${binaries[i]}" \
          $(compile_options "${binaries[i]}" $jobs) "$top" >/dev/null 2>&1); then
          printf '  %-50s FAILED\n' "$shown"
          continue
        fi
        faults=$(tail -n 1 "$work/faults")
        printf '  %-50s %8.2f faults\n' "$shown" \
          "$(awk -v a="$faults" -v b="$menus" 'BEGIN { print a / b }')"
      done
    done
  done
  rm -f "${work:?}/$long"
}

# The threads a run starts, at each size, with the caches up to date and
# with each cut a byte short: the clone and clone3 calls strace -f sees,
# each of which starts a thread (a seccomp filter stops the run at those
# calls alone). A small site should start none.
thread_rows() {
  local indexes=$1 folders site i jobs state started spoil
  echo "threads started by a run (strace -f -e trace=clone,clone3; target: none at 10 folders)"
  if ! command -v strace >/dev/null; then
    echo "  skipped: no strace"
    return
  fi
  for folders in 10 1000 "$site_folders" "$large_site_folders"; do
    site=$(site_named "$folders")
    for i in $indexes; do
      for jobs in "" "-j 1"; do
        for state in unchanged changed; do
          if [[ $state == changed ]]; then
            read -r -a spoil <<<"$(caches_spoiled "$site")"
            (cd "$work" && "${spoil[@]}")
          fi
          # shellcheck disable=SC2046 # the options are words of their own
          (cd "$work" && strace -f -qq --seccomp-bpf -e trace=clone,clone3 -e signal=none \
            -o "$work/clones.txt" "${binaries[i]}" $(compile_options "${binaries[i]}" $jobs) \
            "$site" >/dev/null 2>&1) || true
          started=$(grep -c -E '^[0-9]+ +clone3?\(' "$work/clones.txt" || true)
          printf '  %-50s %-9s %4s threads\n' \
            "$(shown_binary "$i") ${jobs:-default jobs} $site" "$state" "$started"
        done
      done
    done
  done
}

site_table() {
  local site=site large=site-$large_site_folders watched=watched-site
  "$tools/generate_site" "$work/$site" "$site_folders" 1 >/dev/null
  "$tools/generate_site" "$work/$large" "$large_site_folders" 2 >/dev/null
  "$tools/generate_site" "$work/$watched" 100 3 >/dev/null
  "$tools/generate_site" "$work/site-10" 10 4 >/dev/null
  "$tools/generate_site" "$work/site-1000" 1000 5 >/dev/null
  # The order in which `dirbake -r` takes the folders, as the generator's
  # folder names make it (see bench/generate_site.cpp).
  (cd "$work" && find "$site" -name menu -printf '%h\n' | LC_ALL=C sort >folders.txt)
  local menus
  menus=$(wc -l <"$work/folders.txt")
  echo "sites: $site, $site_folders folders with a menu of 1 to 3 KB each and" \
    "$(find "$work/$site" -name '*.txt' | wc -l) text files; $large, $large_site_folders folders"
  local indexes i times commands=() ms=() shown

  # Unchanged: every cache up to date, as each binary writes it.
  indexes=$(binaries_with --recursive)
  if ! includes_new "$indexes"; then
    echo "site rows: skipped, this dirbake's --help lists no -r/--recursive"
    return
  fi
  for i in "${!binaries[@]}"; do
    if [[ " $indexes " != *" $i "* ]]; then
      echo "${names[i]}: left out of the site rows, its --help lists no -r/--recursive"
    fi
  done
  local folders
  for folders in 10 1000 "$site_folders" "$large_site_folders"; do
    for i in $indexes; do
      quietly "${binaries[i]}" -r "$work/$(site_named "$folders")"
    done
  done
  unchanged_rows "$indexes"
  system_call_rows "$indexes" "$menus"
  page_fault_rows "$indexes" "$menus"
  local column old_ms
  if [[ $(find "$work/$site" -name cache | wc -l) != "$menus" ]]; then
    echo "run.sh: a run over the unchanged site left a folder without its cache" >&2
    exit 1
  fi

  # Every menu changed: no cache left before each run, so that every run
  # writes every cache; the default jobs, and one job where -j is listed.
  local jobs_indexes
  jobs_indexes=$(binaries_with --jobs)
  commands=(floor "$tools/site_copy_floor $site")
  for i in $indexes; do
    commands+=("${names[i]}" "${binaries[i]} $(compile_options "${binaries[i]}") $site")
  done
  for i in $jobs_indexes; do
    commands+=("${names[i]}-j1" "${binaries[i]} $(compile_options "${binaries[i]}" -j 1) $site")
  done
  read -r -a ms <<<"$(time_in_rounds "$site_runs" 1 0 "$work" \
    --prepare "$(caches_spoiled "$site")" -- "${commands[@]}")"
  echo "every menu changed, $site_folders folders, default jobs; each run after" \
    "'$(caches_spoiled "$site")', load $(load_now) (target: at most 0.6x on 4+ cores)"
  site_line "site_copy_floor $site (one thread)" "${ms[0]}"
  column=1
  old_ms=''
  for i in $indexes; do
    site_line "$(shown_binary "$i") $(compile_options "${binaries[i]}") $site" "${ms[column]}" \
      "${ms[0]}" "$(old_figure "$i" "$old_ms")"
    old_ms=${ms[column]}
    column=$((column + 1))
  done
  if includes_new "$jobs_indexes"; then
    echo "every menu changed, $site_folders folders, -j 1 (for reference), the same runs"
    note_left_out "$jobs_indexes" "its --help lists no -j/--jobs"
    old_ms=''
    for i in $jobs_indexes; do
      site_line "$(shown_binary "$i") $(compile_options "${binaries[i]}" -j 1) $site" \
        "${ms[column]}" "${ms[0]}" "$(old_figure "$i" "$old_ms")"
      old_ms=${ms[column]}
      column=$((column + 1))
    done
  else
    echo "every menu changed, -j 1: skipped, this dirbake's --help lists no -j/--jobs"
  fi

  if includes_new "$jobs_indexes"; then
    changed_jobs_rows "$indexes" "$jobs_indexes"
  fi

  # The same on a site three times the size, against the first in the same
  # rounds.
  commands=()
  local prepares=()
  for i in $indexes; do
    commands+=("${names[i]}-small" "${binaries[i]} $(compile_options "${binaries[i]}") $site")
    prepares+=(--prepare "$(caches_spoiled "$site")")
    commands+=("${names[i]}-large" "${binaries[i]} $(compile_options "${binaries[i]}") $large")
    prepares+=(--prepare "$(caches_spoiled "$large")")
  done
  read -r -a ms <<<"$(time_in_rounds "$site_runs" 1 0 "$work" "${prepares[@]}" -- \
    "${commands[@]}")"
  echo "every menu changed, $large_site_folders against $site_folders folders, default jobs," \
    "load $(load_now) (target: at most 3.3x)"
  column=0
  old_ms=''
  for i in $indexes; do
    shown="$(shown_binary "$i") $(compile_options "${binaries[i]}")"
    site_line "$shown $site" "${ms[column]}"
    site_line "$shown $large" "${ms[column + 1]}" "${ms[column]}" "$(old_figure "$i" "$old_ms")"
    old_ms=${ms[column + 1]}
    column=$((column + 2))
  done

  # After the rows that time changed runs, whose files it would add to.
  thread_rows "$indexes"

  # A check that follows the site's links against one that follows none. A
  # list of 10,000 folders is longer than hyperfine may take as one word,
  # so sh reads it and hands over to dirbake; the check with -r starts the
  # same way, so that both carry the same millisecond of sh.
  local following=()
  for i in $indexes; do
    if follows_links "${binaries[i]}"; then
      following+=("$i")
    fi
  done
  if ! includes_new "${following[@]}"; then
    echo "--check -r following links: skipped, this dirbake's check follows no links" \
      "(it found nothing wrong with a link to a missing file)"
  else
    commands=(floor "sh -c 'exec \"\$0\" --check \$(cat folders.txt)' $dirbake")
    for i in $indexes; do
      commands+=("${names[i]}" "sh -c 'exec \"\$0\" --check -r $site' ${binaries[i]}")
    done
    read -r -a ms <<<"$(time_in_rounds "$site_runs" 1 0 "$work" -- "${commands[@]}")"
    echo "--check, $site_folders folders: -r with the links followed against every folder" \
      "named, no links followed (target: at most 1.5x)"
    site_line "dirbake --check \$(cat folders.txt)" "${ms[0]}"
    column=1
    old_ms=''
    for i in $indexes; do
      shown="$(shown_binary "$i") --check -r $site"
      if [[ " ${following[*]} " != *" $i "* ]]; then
        shown+=" (follows none)"
      fi
      site_line "$shown" "${ms[column]}" "${ms[0]}" "$(old_figure "$i" "$old_ms")"
      old_ms=${ms[column]}
      column=$((column + 1))
    done
  fi

  # Watching: how soon a saved menu's new cache is in place.
  local watch_indexes result
  watch_indexes=$(binaries_with --watch)
  if ! includes_new "$watch_indexes"; then
    echo "--watch latency: skipped, this dirbake's --help lists no --watch"
  else
    echo "--watch -q -r on 100 folders, from the end of a save to its new cache in place" \
      "(target: at most 100 ms)"
    for i in $watch_indexes; do
      if result=$("$tools/watch_latency" "${binaries[i]}" "$work/$watched" 2>"$work/log"); then
        printf '  %-24s %s\n' "$(shown_binary "$i") --watch" "$result"
      else
        printf '  %-24s FAILED: %s\n' "$(shown_binary "$i") --watch" "$(tail -n 1 "$work/log")"
        watch_failed=1
      fi
    done
    note_left_out "$watch_indexes" "its --help lists no --watch"
  fi
  local site_rounds=$rounds
  ((site_runs >= site_rounds)) || site_rounds=$site_runs
  echo "times: medians of the medians of $site_rounds rounds of $((site_runs / site_rounds))" \
    "runs, with 1 warm-up run in the first; ratios to the first line of the row"
}

# --- Near names --------------------------------------------------------------

# Runs `BINARY --check -r SITE` once in the scratch folder, its lines kept in
# OUTPUT and its peak memory in OUTPUT.kib, and prints how long it took in ms.
checked_once() {
  local output=$1 binary=$2 site=$3 start end
  start=$(date +%s%N)
  (cd "$work" && /usr/bin/time -f %M -o "$output.kib" "$binary" --check -r "$site" >"$output") ||
    true
  end=$(date +%s%N)
  awk -v start="$start" -v end="$end" 'BEGIN { printf "%.2f", (end - start) / 1e6 }'
}

# One row: each binary whose check follows links on SITE, which WHAT
# describes, with the median of the new tree's runs in rounds and one run
# of the old one's; then how many near names the new one suggested, and
# whether old and new printed the same lines.
near_names_row() {
  local site=$1 what=$2 target_ms=$3 i ms old_ms='' shown runs
  echo "--check -r $site: $what (target: at most $target_ms ms, the near names suggested)"
  for i in "${!binaries[@]}"; do
    if ! follows_links "${binaries[i]}"; then
      echo "  ${names[i]}: left out, its check follows no links"
      continue
    fi
    shown="$(shown_binary "$i") --check -r $site"
    if [[ $i == "$new_index" ]]; then
      ms=$(time_in_rounds "$near_runs" 1 0 "$work" --ignore-failure -- \
        "${names[i]}" "${binaries[i]} --check -r $site")
      checked_once "$work/$site-${names[i]}.txt" "${binaries[i]}" "$site" >/dev/null
      runs="median of $near_runs runs"
    else
      ms=$(checked_once "$work/$site-${names[i]}.txt" "${binaries[i]}" "$site")
      runs="one run"
    fi
    # GNU time says first how a command that failed exited, as a check that
    # finds broken links does.
    printf '  %-52s %10.2f ms  %-18s %8s KiB' "$shown" "$ms" "($runs)" \
      "$(tail -n 1 "$work/$site-${names[i]}.txt.kib")"
    if [[ -n $(old_figure "$i" "$old_ms") ]]; then
      printf '   old/new %.0fx' "$(ratio "$old_ms" "$ms")"
    fi
    printf '\n'
    old_ms=$ms
  done
  local new_lines=$work/$site-${names[new_index]}.txt
  [[ -f $new_lines ]] || return 0
  echo "  links to nothing shown: $(grep -c -e 'but there is no' -e 'cannot be served' \
    "$new_lines" || true), of which with a near name: $(grep -c 'did you mean' "$new_lines" ||
    true)"
  if [[ -n $against && -f $work/$site-old.txt ]]; then
    if cmp -s <(suggestions_in "$work/$site-old.txt") <(suggestions_in "$new_lines"); then
      echo "  old and new suggested the same near names on the same lines"
    else
      echo "  old and new suggested DIFFERENT near names"
      differing+=("--check -r $site")
    fi
  fi
}

# Each error line of a check's lines by its place, and the near name it
# suggests or "-": the wording of a link to nothing has changed over time,
# and these rows hold the suggestions alone against each other.
suggestions_in() {
  sed -n -e 's/^\([^ ]*:[0-9]*\): error: .*; did you mean \(".*"\)?$/\1 \2/p' \
    -e 's/^\([^ ]*:[0-9]*\): error: .*; correct the path, .*$/\1 -/p' "$1"
}

near_names_table() {
  local similar=near-alike many=near-many
  "$tools/generate_near_names" "$work/$similar" 20000 10 250 >/dev/null
  "$tools/generate_near_names" "$work/$many" 200000 1000 >/dev/null
  near_names_row "$similar" "10 links a letter off names of a folder of 20,000 names of 250 bytes" \
    500
  near_names_row "$many" "1,000 links to names missing from a folder of 200,000" 2000
  echo "times: the new tree's, medians of the medians of rounds of its runs, with 1 warm-up run" \
    "in the first; the old tree's, one run; peak memory: one run"
}

# --- Sharing rows --------------------------------------------------------------

# One line of a sharing row: what ran, and what bench/watch_sharing printed,
# or why it failed; each in a scratch folder of its own.
sharing_line() {
  local shown=$1 result
  shift
  rm -rf "$work/sharing"
  mkdir -p "$work/sharing"
  if result=$("$tools/watch_sharing" "$@" 2>"$work/log"); then
    printf '  %-44s %s\n' "$shown" "$result"
  else
    printf '  %-44s %s FAILED: %s\n' "$shown" "$result" "$(tail -n 1 "$work/log")"
    # The old tree failing a row is what the row may show.
    if [[ $shown != old:* ]]; then
      watch_failed=1
    fi
  fi
  rm -rf "$work/sharing"
}

sharing_table() {
  local site=site i indexes capped
  indexes=$(binaries_with --watch)
  if ! includes_new "$indexes"; then
    echo "sharing rows: skipped, this dirbake's --help lists no --watch"
    return
  fi
  if [[ ! -d $work/$site ]]; then
    "$tools/generate_site" "$work/$site" "$site_folders" 1 >/dev/null
  fi
  capped=$(binaries_with --watch --max-watches)
  note_left_out "$indexes" "its --help lists no --watch"
  echo "--watch -r over 70,000 empty folders: inotify watches held, counted in /proc/PID/fdinfo" \
    "(target: at most --max-watches, by default half of the user's free watches, at most 65536)"
  for i in $indexes; do
    sharing_line "$(shown_binary "$i")" watches "${binaries[i]}" "$work/sharing" 70000
  done
  for i in $capped; do
    sharing_line "$(shown_binary "$i") --max-watches 1000" watches "${binaries[i]}" \
      "$work/sharing" 70000 --max-watches 1000
  done
  echo "--watch -r on $site_folders folders, each looked at, nothing changing: processor time" \
    "(target: at most 1% of one processor)"
  for i in $indexes; do
    DIRBAKE_WATCH_POLL=2000 sharing_line "$(shown_binary "$i") DIRBAKE_WATCH_POLL=2000" idle \
      "${binaries[i]}" "$work/$site" 20
  done
  for i in $capped; do
    sharing_line "$(shown_binary "$i") --max-watches 0" idle "${binaries[i]}" "$work/$site" 20 \
      --max-watches 0
  done
  echo "--watch -r on 20 folders while a 50,000-folder tree is renamed in and out for 20 s:" \
    "processor time, and saves elsewhere from save to compile (target: at most 25% of one" \
    "processor, saves within 1 s)"
  for i in $indexes; do
    sharing_line "$(shown_binary "$i"), without pause" storm "${binaries[i]}" "$work/sharing" \
      20 50000 0
    sharing_line "$(shown_binary "$i"), 300 ms apart" storm "${binaries[i]}" "$work/sharing" \
      20 50000 300
  done
  echo "--watch -q -r on a chain of folders 3,000 deep, 250-byte names (target: at most 64 MiB)"
  for i in $indexes; do
    sharing_line "$(shown_binary "$i")" deep "${binaries[i]}" "$work/sharing" 3000 250
  done
}

# --- A deep chain ------------------------------------------------------------

# Runs `BINARY --check -r SITE` once in the scratch folder, its lines summed
# up in OUTPUT (they run to gigabytes: each names a path up to 750 KB long)
# and its peak memory kept in OUTPUT.kib, and prints how long it took in ms.
checked_once_summed() {
  local output=$1 binary=$2 site=$3 start end
  start=$(date +%s%N)
  (cd "$work" && { /usr/bin/time -f %M -o "$output.kib" "$binary" --check -r "$site" || true; } |
    md5sum >"$output")
  end=$(date +%s%N)
  awk -v start="$start" -v end="$end" 'BEGIN { printf "%.2f", (end - start) / 1e6 }'
}

# Each binary whose check follows links, once over a chain of folders: its
# time and its peak memory, and whether old and new printed the same lines.
deep_chain_table() {
  local chain=deep-chain depth=3000 i shown output
  "$tools/generate_link_chain" "$work/$chain" "$depth" 250 >/dev/null
  echo "--check -r $chain: a chain of $depth folders, names of 250 bytes, a menu in each" \
    "(target: at most 64 MiB)"
  for i in "${!binaries[@]}"; do
    if ! follows_links "${binaries[i]}"; then
      echo "  ${names[i]}: left out, its check follows no links"
      continue
    fi
    shown="$(shown_binary "$i") --check -r $chain"
    output=$work/$chain-${names[i]}.md5
    printf '  %-52s %10.2f ms  %8s KiB  (one run)\n' "$shown" \
      "$(checked_once_summed "$output" "${binaries[i]}" "$chain")" "$(tail -n 1 "$output.kib")"
  done
  if [[ -n $against && -f $work/$chain-old.md5 && -f $work/$chain-new.md5 ]]; then
    if cmp -s "$work/$chain-old.md5" "$work/$chain-new.md5"; then
      echo "  old and new printed the same lines (md5sum)"
    else
      echo "  old and new printed DIFFERENT lines"
      differing+=("--check -r $chain")
    fi
  fi
  rm -rf "${work:?}/$chain"
}

watch_failed=0
echo "machine: $(nproc) cores, $(awk -F': ' '/model name/ { print $2; exit }' /proc/cpuinfo)," \
  "$(awk '/MemTotal/ { printf "%.0f GiB", $2 / 1048576 }' /proc/meminfo)"
# The mount options too: on ext4, "discard" makes every freed block cost.
scratch_mount=$(findmnt -n -r -o FSTYPE,OPTIONS --target "$work" 2>/dev/null || true)
echo "scratch folder: $(stat -f -c %T "$work")${scratch_mount:+ ($scratch_mount)}"
# An ext4 without a journal looks past every inode freed in its last one to
# six minutes on each new file it makes: the rows of changed runs cost more
# the more files were removed just before them.
scratch_device=$(findmnt -n -r -o FSTYPE,SOURCE --target "$work" 2>/dev/null || true)
if [[ $scratch_device == "ext4 /dev/"* ]] &&
  ! compgen -G "/proc/fs/jbd2/${scratch_device##*/}-*" >/dev/null; then
  echo "  ext4 without a journal: each new file looks past the inodes freed in the last" \
    "minutes, so the changed rows cut caches short rather than remove them"
fi
current="$(describe HEAD)"
if [[ -n $(git status --porcelain --untracked-files=no) ]]; then
  current+=" (with uncommitted changes)"
fi
if [[ -n $against ]]; then
  echo "old: $(describe "$old_rev")"
  echo "new: $current"
else
  echo "dirbake: $current"
fi

if ((menu_rows)); then
  echo
  menu_table
  if [[ -n $against ]]; then
    if ((${#differing[@]} == 0)); then
      echo "caches: old and new wrote the same bytes on every menu (cmp)"
    else
      list=$(printf '%s, ' "${differing[@]}")
      echo "caches: old and new wrote different bytes on: ${list%, }"
    fi
  fi
fi

if ((site_rows)); then
  echo
  site_table
  echo
  near_names_table
  echo
  deep_chain_table
fi

if ((sharing_rows)); then
  echo
  sharing_table
fi

if [[ $micro != 0 ]]; then
  echo
  "$build/bench/core_benchmarks" --benchmark_min_time=0.5
fi
((${#differing[@]} == 0 && watch_failed == 0))
