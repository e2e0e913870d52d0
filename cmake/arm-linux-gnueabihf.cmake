# 32-bit Arm Linux with hardware floating point (Debian's armhf); the
# programs run under qemu-arm.
set(VD_CROSS_TRIPLE arm-linux-gnueabihf)
set(VD_CROSS_PROCESSOR arm)
set(VD_CROSS_EMULATOR qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/cross-linux.cmake)
