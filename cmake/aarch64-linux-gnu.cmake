# 64-bit Arm Linux; the programs run under qemu-aarch64.
set(VD_CROSS_TRIPLE aarch64-linux-gnu)
set(VD_CROSS_PROCESSOR aarch64)
set(VD_CROSS_EMULATOR qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/cross-linux.cmake)
