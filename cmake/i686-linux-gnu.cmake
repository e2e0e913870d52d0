# 32-bit x86 Linux (Debian's i386), whose floating point is the x87's; an
# x86-64 kernel runs the programs natively.
set(VD_CROSS_TRIPLE i686-linux-gnu)
set(VD_CROSS_PROCESSOR i686)
set(VD_CROSS_EMULATOR "")
include(${CMAKE_CURRENT_LIST_DIR}/cross-linux.cmake)
