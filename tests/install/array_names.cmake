# The array name quorvin_add_texture() gives a picture, and so its files, is
# the one quorvin-cli gives it: for each picture name of a table and for
# every keyword the command line knows (read from src/codegen/Identifier.cpp),
# the name the CMake function derives is compared with the C file quorvin-cli
# writes for a picture of that name when it is given no --name.
#   cmake -DCLI=quorvin-cli -DSOURCE=source-folder -DWORK=folder -P array_names.cmake
cmake_minimum_required(VERSION 3.25)
include(${SOURCE}/cmake/QuorvinAddTexture.cmake)

# Picture file names and the array name expected, as pairs.
set(cases
  "wood grain.bmp"       wood_grain
  "wood_grain.bmp"       wood_grain
  "2d map.bmp"           tex_2d_map
  "int.bmp"              int_tex
  "main.bmp"             main_tex
  "café.bmp"             cafC3A9
  "ü.bmp"                C3BC
  "__init__.bmp"         init
  "x-y+z (1).bmp"        x_y_z_1
  "archive.tar.bmp"      archive_tar
  "a..b.bmp"             a_b
  ".bmp"                 tex
  "_.bmp"                tex
  "9.bmp"                tex_9
  "semi\;colon.bmp"      semi_colon
  "[brackets].BMP"       brackets
  "Upper Case.bmp"       Upper_Case)

file(READ ${SOURCE}/src/codegen/Identifier.cpp identifier_cpp)
string(REGEX MATCH "kTaken\\{[^}]*\\}" taken "${identifier_cpp}")
string(REGEX MATCHALL "\"[a-z0-9_]+\"" keywords "${taken}")
list(LENGTH keywords keyword_count)
if(keyword_count LESS 90)
  message(FATAL_ERROR "only ${keyword_count} keywords read from Identifier.cpp")
endif()
foreach(quoted IN LISTS keywords)
  string(REPLACE "\"" "" keyword ${quoted})
  list(APPEND cases "${keyword}.bmp" "${keyword}_tex")
endforeach()

file(REMOVE_RECURSE ${WORK})
set(failures 0)
list(LENGTH cases length)
math(EXPR last "${length} - 1")
foreach(i RANGE 0 ${last} 2)
  math(EXPR j "${i} + 1")
  list(GET cases ${i} picture)
  list(GET cases ${j} expected)
  set(dir ${WORK}/${i})
  file(MAKE_DIRECTORY ${dir})
  file(COPY_FILE ${SOURCE}/tests/data/install/gradient.bmp "${dir}/${picture}")
  execute_process(COMMAND ${CLI} --quiet "${dir}/${picture}" WORKING_DIRECTORY ${dir}
    RESULT_VARIABLE result ERROR_VARIABLE errors)
  file(GLOB written RELATIVE ${dir} ${dir}/*.c)
  _quorvin_array_name(derived "${dir}/${picture}")
  if(NOT result EQUAL 0 OR NOT written STREQUAL "${expected}.c" OR NOT derived STREQUAL expected)
    message(SEND_ERROR "\"${picture}\": quorvin-cli wrote \"${written}\" (exit ${result}: "
      "${errors}), the CMake function names it \"${derived}\", expected \"${expected}\"")
    math(EXPR failures "${failures} + 1")
  endif()
endforeach()
math(EXPR count "${length} / 2")
message(STATUS "${count} picture names, ${failures} disagreeing")
