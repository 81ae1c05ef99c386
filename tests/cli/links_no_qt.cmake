# Installs the build into a fresh prefix and checks that the installed
# quorvin-cli loads no Qt library, and loads libpng and zlib as the system's
# shared libraries (so that their security updates reach it).
# cmake -DBUILD=<build folder> -DPREFIX=<empty folder> -P links_no_qt.cmake
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD}" --prefix "${PREFIX}" --component cli
  OUTPUT_QUIET RESULT_VARIABLE installed)
if(NOT installed EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${installed}")
endif()
set(cli "${PREFIX}/bin/quorvin-cli")
if(NOT EXISTS "${cli}")
  message(FATAL_ERROR "${cli} was not installed")
endif()
execute_process(COMMAND ldd "${cli}" OUTPUT_VARIABLE libraries ERROR_VARIABLE errors
  RESULT_VARIABLE listed)
if(NOT listed EQUAL 0 AND NOT errors MATCHES "not a dynamic executable")
  message(FATAL_ERROR "ldd ${cli} failed: ${errors}")
endif()
if(libraries MATCHES "libQt6")
  message(FATAL_ERROR "the installed quorvin-cli loads Qt:\n${libraries}")
endif()
foreach(shared libpng16 libz)
  if(NOT libraries MATCHES "${shared}\\.so")
    message(FATAL_ERROR "the installed quorvin-cli does not load ${shared} shared:\n${libraries}")
  endif()
endforeach()
message(STATUS "the installed quorvin-cli loads:\n${libraries}")
file(REMOVE_RECURSE "${PREFIX}")
