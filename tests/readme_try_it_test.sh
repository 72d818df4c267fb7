#!/usr/bin/env bash
# Runs the README's "Try it" commands as a newcomer does: in a fresh clone,
# one after the other in one shell, so that a command that leaves the shell
# in another folder breaks the next. Each must succeed, each example cache
# must come out as its fixture in the clone, and what the commands show must be those
# caches.
#
#   readme_try_it_test.sh SOURCE_FOLDER
#
# The clone holds what is committed, not what is only in the working tree.
# Exits 77 (skipped) without git, unless DIRBAKE_REQUIRE_TOOLS=1, and where
# the source is not a git checkout.
set -euo pipefail
source=$1

if ! command -v git >/dev/null; then
  echo "git is not installed"
  [ "${DIRBAKE_REQUIRE_TOOLS:-0}" = 1 ] && exit 1
  exit 77
fi
if ! git -C "$source" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  echo "$source is not a git checkout, so there is nothing to clone"
  exit 77
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "FAILED: $*"
  exit 1
}

git clone --quiet "$source" "$work/clone"
echo "testing the README of $(git -C "$work/clone" log -1 --format='%h %s')"

# The fenced sh blocks of the section "Try it", up to the next section.
awk '
  /^## / { in_section = ($0 == "## Try it"); next }
  in_section && /^```sh$/ { in_block = 1; block++; next }
  in_block && /^```$/ { in_block = 0; next }
  in_block { print > (folder "/command_" block) }
' folder="$work" "$work/clone/README.md"
commands=("$work"/command_*)
[ "${#commands[@]}" = 2 ] && [ -f "${commands[0]}" ] ||
  fail "the section \"Try it\" has ${#commands[@]} sh blocks, not 2"

# Braces, not a subshell, so that the second command starts where the first
# left the shell.
{
  echo '{'
  cat "${commands[0]}"
  echo '} || exit 101'
  echo '{'
  cat "${commands[1]}"
  echo '} || exit 102'
} >"$work/try_it.sh"

export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
status=0
output=$(cd "$work/clone" && bash "$work/try_it.sh" 2>&1) || status=$?
if [ "$status" != 0 ]; then
  echo "$output" | tail -n 30
  case $status in
    101) fail "the first command failed" ;;
    102) fail "the second command failed, run after the first in the same shell" ;;
    *) fail "the commands ended with status $status" ;;
  esac
fi

for pair in examples/site/cache:site.cache examples/site/software/cache:software.cache; do
  cache=$work/clone/${pair%%:*}
  fixture=$work/clone/tests/fixtures/${pair#*:}
  [ -f "$cache" ] || fail "${pair%%:*} was not compiled"
  cmp "$cache" "$fixture" || fail "${pair%%:*} differs from ${pair#*:}"
  shown=$(cat -A "$fixture")
  [[ $output == *"$shown"* ]] || { echo "$output" | tail -n 30; fail "${pair%%:*} was not shown"; }
done
echo "README try-it test passed"
