# add_numlib(NAME SOURCES...)
# Builds the deliverable NAME as a shared library (NAME.dll on Windows, libNAME.so on
# Linux) and the same objects as the static library NAME_core, which tests and
# benchmarks link to reach the internals.
function(add_numlib name)
  add_library(${name}_obj OBJECT ${ARGN})
  target_include_directories(${name}_obj PUBLIC
    ${CMAKE_CURRENT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/common)
  target_compile_definitions(${name}_obj PRIVATE NUMLIB_BUILDING)

  add_library(${name} SHARED $<TARGET_OBJECTS:${name}_obj>)
  if(WIN32)
    set_target_properties(${name} PROPERTIES PREFIX "")
    target_link_options(${name} PRIVATE -static -static-libgcc -static-libstdc++
      -Wl,--enable-stdcall-fixup -Wl,--exclude-all-symbols)
  endif()

  add_library(${name}_core STATIC $<TARGET_OBJECTS:${name}_obj>)
  target_include_directories(${name}_core PUBLIC
    ${CMAKE_CURRENT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/common)
  # Worker threads (common/sync.h): POSIX threads on Linux, KERNEL32 on Windows.
  if(NOT WIN32)
    find_package(Threads REQUIRED)
    target_link_libraries(${name} PRIVATE Threads::Threads)
    target_link_libraries(${name}_core PUBLIC Threads::Threads)
  endif()
endfunction()
