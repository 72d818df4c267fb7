#!/usr/bin/env bash
# Cross-builds dirbake.exe with mingw-w64 and runs the end-to-end table
# against it under wine, in a scratch wine prefix, bounded in time. The table
# expects the console's line breaks as CR LF there and the same cache bytes;
# wine's own messages on standard error are not judged.
#
#   tests/windows_test.sh END_TO_END_TESTS [BUILD_FOLDER]
#
# END_TO_END_TESTS is the table's runner from a native build.
set -euo pipefail
cd "$(dirname "$0")/.."
harness=$(realpath "$1")
build=${2:-build-windows}

cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DDIRBAKE_BUILD_TESTS=OFF -DDIRBAKE_WARNINGS_AS_ERRORS=ON
cmake --build "$build" -j"$(nproc)"
program=$(realpath "$build/dirbake.exe")

find_wine_tool() {
  command -v "$1" || { [ -x "/usr/lib/wine/$1" ] && echo "/usr/lib/wine/$1"; } ||
    { echo "$1 is not installed" >&2; exit 1; }
}
wine=$(find_wine_tool wine64)
wineserver=$(find_wine_tool wineserver)

WINEPREFIX=$(mktemp -d)
export WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
trap '"$wineserver" -k >/dev/null 2>&1 || true; rm -rf "$WINEPREFIX"' EXIT
# The server is kept up and the prefix made once, so that each case starts fast.
"$wineserver" -p
timeout 300 "$wine" wineboot --init >/dev/null 2>&1 || echo "wineboot did not finish; going on"

# With the address space laid out at random, wine now and then finds the place
# of its shared user data taken and exits 1 before the program starts (about
# once in 2,000 starts on a loaded machine; "failed to map the shared user
# data" under WINEDEBUG=err+virtual). Each case is run with the layout fixed,
# where this machine lets a process ask for that.
launcher=$wine
if setarch "$(uname -m)" -R true 2>/dev/null; then
  launcher=$WINEPREFIX/wine-fixed-layout
  printf '#!/bin/sh\nexec setarch "%s" -R "%s" "$@"\n' "$(uname -m)" "$wine" >"$launcher"
  chmod 755 "$launcher"
else
  echo "setarch -R is refused here: wine runs with the address space laid out at random"
fi
DIRBAKE_PROGRAM=$program DIRBAKE_LAUNCHER=$launcher DIRBAKE_CONSOLE_LINE_BREAK=crlf \
  DIRBAKE_IGNORE_STDERR=1 timeout 900 "$harness"
