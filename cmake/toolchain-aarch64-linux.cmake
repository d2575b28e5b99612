# Cross build for 64-bit ARM Linux with Debian's g++-aarch64-linux-gnu; the
# built programs run under qemu-user (Debian qemu-user).

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(OSTREL_AARCH64_TRIPLET aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${OSTREL_AARCH64_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${OSTREL_AARCH64_TRIPLET}-g++)

set(OSTREL_AARCH64_SYSROOT /usr/${OSTREL_AARCH64_TRIPLET})
set(CMAKE_FIND_ROOT_PATH ${OSTREL_AARCH64_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The test programs are linked against the target's shared C++ runtime,
# which qemu finds below the sysroot.
find_program(OSTREL_QEMU_AARCH64 qemu-aarch64 NO_CMAKE_FIND_ROOT_PATH)
if(OSTREL_QEMU_AARCH64)
  set(CMAKE_CROSSCOMPILING_EMULATOR "${OSTREL_QEMU_AARCH64}" -L "${OSTREL_AARCH64_SYSROOT}")
endif()
