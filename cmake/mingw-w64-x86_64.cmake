# Cross build for 64-bit Windows with Debian's mingw-w64 (posix thread model, which GoogleTest
# needs for std::mutex); the test programs run under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ZORVANE_MINGW x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ZORVANE_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZORVANE_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${ZORVANE_MINGW}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${ZORVANE_MINGW})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Static runtime, winpthread included: Wine then needs none of the mingw DLLs.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)

find_program(ZORVANE_WINE NAMES wine REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${ZORVANE_WINE})
