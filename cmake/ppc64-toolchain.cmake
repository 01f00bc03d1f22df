# Cross toolchain: 64-bit PowerPC Linux, big-endian, ELFv1 function descriptors.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ppc64)

set(CMAKE_C_COMPILER   powerpc64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER powerpc64-linux-gnu-g++)
set(CMAKE_ASM_COMPILER powerpc64-linux-gnu-gcc)

set(PPC_SYSROOT /usr/powerpc64-linux-gnu CACHE PATH "Target library root given to qemu with -L")
set(CMAKE_FIND_ROOT_PATH ${PPC_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

# qemu's CPU model. power9 by default: the target libm uses ISA 3.0 instructions in sin/cos/tan/atan.
# Small targeted tests may run on an older model by setting PPC_QEMU_CPU.
set(PPC_QEMU_CPU power9 CACHE STRING "qemu-ppc64 -cpu model")
# Extra qemu arguments: a sysroot overlay (fake /proc files) or "-r <release>".
set(PPC_QEMU_EXTRA "" CACHE STRING "extra qemu-ppc64 arguments")
separate_arguments(_ppc_qemu_extra UNIX_COMMAND "${PPC_QEMU_EXTRA}")
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-ppc64 -cpu ${PPC_QEMU_CPU} -L ${PPC_SYSROOT} ${_ppc_qemu_extra})
