#!/usr/bin/env bash
# Cross-builds dirbake for aarch64 with Debian's cross compiler and runs the
# end-to-end table against it under qemu-user, bounded in time. The program
# is a Linux one, so the table expects the same console text and cache bytes
# as from a native build, and judges standard error too.
#
#   tests/aarch64_test.sh END_TO_END_TESTS [BUILD_FOLDER]
#
# END_TO_END_TESTS is the table's runner from a native build.
set -euo pipefail
cd "$(dirname "$0")/.."
harness=$(realpath "$1")
build=${2:-build-aarch64}
sysroot=/usr/aarch64-linux-gnu

cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake \
  -DDIRBAKE_WARNINGS_AS_ERRORS=ON
cmake --build "$build" -j"$(nproc)"
program=$(realpath "$build/dirbake")

qemu=$(command -v qemu-aarch64) || { echo "qemu-aarch64 is not installed" >&2; exit 1; }
# The program is linked against the target's C library; QEMU_LD_PREFIX does
# what "qemu-aarch64 -L" does, and keeps the launcher a single word.
export QEMU_LD_PREFIX=$sysroot
DIRBAKE_PROGRAM=$program DIRBAKE_LAUNCHER=$qemu timeout 900 "$harness"
