# Cross-compiles dirbake for 64-bit ARM Linux with Debian's cross compiler
# (package g++-aarch64-linux-gnu):
#   cmake -S . -B build-aarch64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake
# The program runs on an x86-64 machine under qemu-user (package qemu-user):
#   qemu-aarch64 -L /usr/aarch64-linux-gnu build-aarch64/dirbake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(cross_prefix aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${cross_prefix}-gcc)
set(CMAKE_CXX_COMPILER ${cross_prefix}-g++)

# The target's C library and dynamic loader live here, not in the build
# machine's /usr/lib.
set(CMAKE_FIND_ROOT_PATH /usr/${cross_prefix})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Lets CMake and ctest run what this build makes, when the tests are built
# against a GoogleTest for the target.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L /usr/${cross_prefix})
