# Shared by the Linux cross toolchains: Debian's cross compiler for
# VD_CROSS_TRIPLE, everything linked statically so that the programs run
# under qemu user emulation (or natively) with no target libraries installed.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${VD_CROSS_PROCESSOR})
set(CMAKE_C_COMPILER ${VD_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${VD_CROSS_TRIPLE}-g++)
set(CMAKE_FIND_ROOT_PATH /usr/${VD_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
if(VD_CROSS_EMULATOR)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${VD_CROSS_EMULATOR})
endif()
