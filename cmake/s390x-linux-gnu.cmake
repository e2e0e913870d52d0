# 64-bit IBM Z Linux, big-endian; the programs run under qemu-s390x.
set(VD_CROSS_TRIPLE s390x-linux-gnu)
set(VD_CROSS_PROCESSOR s390x)
set(VD_CROSS_EMULATOR qemu-s390x)
include(${CMAKE_CURRENT_LIST_DIR}/cross-linux.cmake)
