# The parts of the mingw-w64 cross builds that the 32-bit and 64-bit toolchain files share:
# the Debian compilers of the win32 thread model for NUMLIB_MINGW_TRIPLET, found under its
# own root only.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_C_COMPILER ${NUMLIB_MINGW_TRIPLET}-gcc-win32)
set(CMAKE_CXX_COMPILER ${NUMLIB_MINGW_TRIPLET}-g++-win32)
set(CMAKE_RC_COMPILER ${NUMLIB_MINGW_TRIPLET}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${NUMLIB_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
