# The pieces of a release that every deliverable shares: the project version as a header,
# and numlib_release(), which puts one shared library into the install, the CMake package,
# the pkg-config files, the Debian package and the Windows archives.

# numlib_version.h (NUMLIB_VERSION "x.y.z" and its parts), reached by linking numlib_version.
configure_file(${CMAKE_CURRENT_LIST_DIR}/numlib_version.h.in
               ${CMAKE_BINARY_DIR}/generated/numlib_version.h @ONLY)
add_library(numlib_version INTERFACE)
target_include_directories(numlib_version INTERFACE ${CMAKE_BINARY_DIR}/generated)

set(NUMLIB_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging)
# Where the installed public headers go: <prefix>/include/numlibs/<name>.h.
set(NUMLIB_INCLUDE_SUBDIR numlibs)

# numlib_release(NAME HEADER path DESCRIPTION text)
# NAME: a shared library target; HEADER: its public header, relative to the source root;
# DESCRIPTION: one line for the DLL's version resource and the pkg-config file. Call it
# after the target exists (packaging/CMakeLists.txt lists the released libraries).
function(numlib_release name)
  cmake_parse_arguments(R "" "HEADER;DESCRIPTION" "" ${ARGN})
  if(NOT TARGET ${name} OR NOT R_HEADER OR NOT R_DESCRIPTION)
    message(FATAL_ERROR "numlib_release(${name}): needs a target, HEADER and DESCRIPTION")
  endif()

  # The installed header stands alone: the export decoration it includes is put in place
  # of the include, so a host needs this one file per library.
  set(src ${PROJECT_SOURCE_DIR}/${R_HEADER})
  set(decoration ${PROJECT_SOURCE_DIR}/common/export.h)
  file(READ ${src} text)
  file(READ ${decoration} decl)
  string(REPLACE "#include \"export.h\"\n" "${decl}" text "${text}")
  set(header ${CMAKE_BINARY_DIR}/include/${NUMLIB_INCLUDE_SUBDIR}/${name}.h)
  set(draft ${CMAKE_BINARY_DIR}/generated/headers/${name}.h)
  file(WRITE ${draft} "${text}")
  configure_file(${draft} ${header} COPYONLY)  # rewritten only when it changed
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${src} ${decoration})
  install(FILES ${header} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/${NUMLIB_INCLUDE_SUBDIR})

  if(WIN32)
    # A version resource (file and product version, description); the export and import
    # tables stay as they are.
    set(NUMLIB_RC_NAME ${name})
    set(NUMLIB_RC_DESCRIPTION "${R_DESCRIPTION}")
    configure_file(${NUMLIB_PACKAGING_DIR}/version.rc.in ${CMAKE_BINARY_DIR}/rc/${name}.rc @ONLY)
    target_sources(${name} PRIVATE ${CMAKE_BINARY_DIR}/rc/${name}.rc)

    # A module-definition file made from the DLL's own export table.
    set(def ${CMAKE_BINARY_DIR}/def/${name}.def)
    add_custom_command(OUTPUT ${def}
      COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${CMAKE_OBJDUMP} -DDLL=$<TARGET_FILE:${name}>
              -DOUT=${def} -P ${NUMLIB_PACKAGING_DIR}/def.cmake
      DEPENDS ${name} ${NUMLIB_PACKAGING_DIR}/def.cmake
      COMMENT "Module-definition file of ${name}.dll" VERBATIM)
    add_custom_target(${name}_def ALL DEPENDS ${def})

    install(FILES $<TARGET_FILE:${name}> DESTINATION bin)
    install(FILES ${def} DESTINATION lib)
    if(EXISTS ${PROJECT_SOURCE_DIR}/docs/${name}.md)
      install(FILES ${PROJECT_SOURCE_DIR}/docs/${name}.md DESTINATION doc)
    endif()
  else()
    set_target_properties(${name} PROPERTIES
      VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
    install(TARGETS ${name} EXPORT numlibsTargets
      LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
      INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

    # pkg-config: paths relative to the file's own place, so the tree can move.
    file(RELATIVE_PATH up /root/${CMAKE_INSTALL_LIBDIR}/pkgconfig /root)
    string(REGEX REPLACE "/$" "" up "${up}")
    set(NUMLIB_PC_NAME ${name})
    set(NUMLIB_PC_DESCRIPTION "${R_DESCRIPTION}")
    set(NUMLIB_PC_PREFIX "\${pcfiledir}/${up}")
    configure_file(${NUMLIB_PACKAGING_DIR}/numlib.pc.in ${CMAKE_BINARY_DIR}/pkgconfig/${name}.pc @ONLY)
    install(FILES ${CMAKE_BINARY_DIR}/pkgconfig/${name}.pc
            DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
  endif()
  set_property(GLOBAL APPEND PROPERTY NUMLIB_RELEASED ${name})
endfunction()
