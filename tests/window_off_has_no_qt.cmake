# With QUORVIN_WINDOW=OFF: configure found no Qt package (the cache names no
# Qt6_DIR) and no test program nor quorvin-cli loads a Qt library (ldd).
# cmake -DBUILD=<build folder> -DPROGRAMS=<program;...> -P window_off_has_no_qt.cmake
file(STRINGS "${BUILD}/CMakeCache.txt" qt REGEX "^Qt[0-9A-Za-z]*_DIR:")
list(FILTER qt EXCLUDE REGEX "-NOTFOUND$")
if(qt)
  message(FATAL_ERROR "configure found Qt: ${qt}")
endif()
foreach(program ${PROGRAMS})
  execute_process(COMMAND ldd "${program}" OUTPUT_VARIABLE libraries RESULT_VARIABLE listed)
  if(NOT listed EQUAL 0)
    message(FATAL_ERROR "ldd ${program} failed")
  endif()
  if(libraries MATCHES "libQt")
    message(FATAL_ERROR "${program} loads Qt:\n${libraries}")
  endif()
  message(STATUS "${program}: no Qt")
endforeach()
