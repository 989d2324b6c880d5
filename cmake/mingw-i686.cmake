# Cross build of the 32-bit Windows DLLs with mingw-w64.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(NUMLIB_MINGW_TRIPLET i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
