# Cross-compiles Tallvane for 64-bit Windows with Debian's mingw-w64 (the posix
# thread model, for std::thread and std::mutex). Every executable is linked
# statically, so it needs no DLL beyond Windows' own. Tests run under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TALLVANE_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TALLVANE_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TALLVANE_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${TALLVANE_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${TALLVANE_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Test executables run under Wine: the top level sets CMAKE_CROSSCOMPILING_EMULATOR to
# it, with a Wine prefix in the build folder.
find_program(TALLVANE_WINE NAMES wine wine64)
