# Cross-compiling for 64-bit ARM Linux with Debian's aarch64 toolchain
# (package g++-aarch64-linux-gnu). The libraries come from Debian's arm64
# packages installed beside the host's (multiarch: libpng-dev:arm64 and so on),
# so they are found under /usr/lib/aarch64-linux-gnu; the programs built run
# under qemu-aarch64 (package qemu-user).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(MIROL_TRIPLET aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${MIROL_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${MIROL_TRIPLET}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${MIROL_TRIPLET})

# Headers and libraries of the target only: the host's x86-64 libraries live
# under /usr/lib/x86_64-linux-gnu and must never be picked up.
set(CMAKE_FIND_ROOT_PATH /usr/${MIROL_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

# pkg-config reads the arm64 packages' files only.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${MIROL_TRIPLET}/pkgconfig:/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")

# ctest and gtest_discover_tests run every built program through qemu, with
# the arm64 C and C++ libraries of the multiarch packages (libc6:arm64,
# libstdc++6:arm64), found where an arm64 system keeps them: `-L /`. The
# cross toolchain's own copy under /usr/aarch64-linux-gnu hangs in the first
# thread a program starts under this qemu, and the tool renders on threads.
find_program(MIROL_QEMU_AARCH64 qemu-aarch64)
if(MIROL_QEMU_AARCH64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${MIROL_QEMU_AARCH64} -L /)
endif()
