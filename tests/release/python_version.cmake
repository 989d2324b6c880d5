# cmake -DWANT=x.y.z -DINIT=python/zarn36/__init__.py -P python_version.cmake
# Fails unless the Python package's __version__ is WANT.
file(STRINGS ${INIT} lines REGEX "^__version__ = ")
if(NOT lines MATCHES "^__version__ = \"([^\"]*)\"$")
  message(FATAL_ERROR "${INIT}: no single __version__ = \"...\" line")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL WANT)
  message(FATAL_ERROR "${INIT}: __version__ is ${CMAKE_MATCH_1}, the project's version is ${WANT}")
endif()
