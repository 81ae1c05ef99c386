# quorvin_add_texture(TARGET target PICTURE picture.bmp
#                     [NAME name] [FORMAT format] [STYLE style] [FLIP] [HEADER]
#                     [QUIET] [OUTPUT_DIR dir])
#
# Converts PICTURE with quorvin-cli at build time and compiles the C file into
# TARGET. The conversion runs again whenever the picture or quorvin-cli
# changes.
#
#   PICTURE     the BMP picture; a relative path is taken from the current
#               source folder
#   NAME        the array name (--name); by default quorvin-cli derives it from
#               the picture's file name. The C file is NAME.c, or the
#               picture's file name with .c in place of its extension
#   FORMAT      the pixel format (--format), e.g. rgb888, rgba8888, rgb565
#   STYLE       the layout of the text (--style): window, array or string;
#               or object: an ELF object file for the linker alone, nothing to
#               compile, written for the machine CMake builds for
#               (CMAKE_SYSTEM_PROCESSOR: x86_64, i386, aarch64, arm, riscv64,
#               riscv32; the bare-metal kind when CMAKE_SYSTEM_NAME is
#               Generic); or asm: a GNU assembler file that reads the texture
#               written beside it, for any other target (ASM must be one of
#               project()'s languages). C and C++ targets alike
#   FLIP        rows from the bottom (--flip)
#   HEADER      also a header beside the C file (--header), with the array's
#               declaration, size and OpenGL format; its folder goes on
#               TARGET's include path
#   QUIET       no warnings in the build log (--quiet)
#   OUTPUT_DIR  where the files go; default: quorvin/TARGET in the current
#               build folder, a relative path is taken from there
#
# Works with an installed Quorvin (find_package(Quorvin)), with a build tree
# (Quorvin_DIR set to it) and within the project that builds Quorvin
# (add_subdirectory, FetchContent), where it uses the quorvin-cli target.
include_guard(GLOBAL)

function(quorvin_add_texture)
  cmake_parse_arguments(PARSE_ARGV 0 arg "FLIP;HEADER;QUIET"
    "TARGET;PICTURE;NAME;FORMAT;STYLE;OUTPUT_DIR" "")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "quorvin_add_texture: unknown arguments: ${arg_UNPARSED_ARGUMENTS}")
  endif()
  foreach(keyword TARGET PICTURE)
    if(NOT arg_${keyword})
      message(FATAL_ERROR "quorvin_add_texture: ${keyword} is required")
    endif()
  endforeach()
  if(NOT TARGET ${arg_TARGET})
    message(FATAL_ERROR "quorvin_add_texture: no target named \"${arg_TARGET}\"")
  endif()
  if(NOT TARGET Quorvin::quorvin-cli)
    message(FATAL_ERROR "quorvin_add_texture: Quorvin::quorvin-cli is missing: "
      "call find_package(Quorvin) or add Quorvin's source folder first")
  endif()
  get_property(languages GLOBAL PROPERTY ENABLED_LANGUAGES)
  if(arg_STYLE STREQUAL "asm")
    if(NOT ASM IN_LIST languages)
      message(FATAL_ERROR "quorvin_add_texture: STYLE asm writes an assembler file: "
        "add ASM to the languages of project()")
    endif()
  elseif(NOT arg_STYLE STREQUAL "object" AND NOT C IN_LIST languages)
    message(FATAL_ERROR "quorvin_add_texture: the generated file is C: "
      "add C to the languages of project(), or use STYLE object")
  endif()

  cmake_path(ABSOLUTE_PATH arg_PICTURE BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
    NORMALIZE OUTPUT_VARIABLE picture)
  if(NOT arg_OUTPUT_DIR)
    set(arg_OUTPUT_DIR quorvin/${arg_TARGET})
  endif()
  cmake_path(ABSOLUTE_PATH arg_OUTPUT_DIR BASE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    NORMALIZE OUTPUT_VARIABLE dir)
  file(MAKE_DIRECTORY ${dir})

  set(options --force)
  if(arg_NAME)
    set(stem ${arg_NAME})
    list(APPEND options --name=${arg_NAME})
  else()
    cmake_path(GET picture STEM LAST_ONLY stem)
  endif()
  if(arg_QUIET)
    list(APPEND options --quiet)
  endif()
  foreach(keyword FORMAT STYLE)
    if(arg_${keyword})
      string(TOLOWER ${keyword} option)
      list(APPEND options --${option}=${arg_${keyword}})
    endif()
  endforeach()
  if(arg_FLIP)
    list(APPEND options --flip)
  endif()
  set(extension c)
  set(extension_what C)
  if(arg_STYLE STREQUAL "object")
    set(extension o)
    set(extension_what "an object file")
    _quorvin_object_target(target)
    list(APPEND options --target=${target})
  elseif(arg_STYLE STREQUAL "asm")
    set(extension s)
    set(extension_what "an assembler file")
  endif()
  set(outputs ${dir}/${stem}.${extension})
  list(APPEND options --output=${dir}/${stem}.${extension})
  if(arg_STYLE STREQUAL "asm")
    # .incbin reads the texture by the absolute path written here.
    list(APPEND outputs ${dir}/${stem}.tex)
    list(APPEND options --tex=${dir}/${stem}.tex)
    set_source_files_properties(${dir}/${stem}.s PROPERTIES OBJECT_DEPENDS ${dir}/${stem}.tex)
  endif()
  if(arg_HEADER)
    list(APPEND outputs ${dir}/${stem}.h)
    list(APPEND options --header=${dir}/${stem}.h)
  endif()

  add_custom_command(
    OUTPUT ${outputs}
    COMMAND Quorvin::quorvin-cli ${options} ${picture}
    DEPENDS ${picture} Quorvin::quorvin-cli
    COMMENT "Converting ${arg_PICTURE} into ${extension_what}"
    VERBATIM)
  if(arg_STYLE STREQUAL "object")
    set_source_files_properties(${dir}/${stem}.o PROPERTIES EXTERNAL_OBJECT TRUE GENERATED TRUE)
  endif()
  target_sources(${arg_TARGET} PRIVATE ${outputs})
  if(arg_HEADER)
    target_include_directories(${arg_TARGET} PUBLIC $<BUILD_INTERFACE:${dir}>)
  endif()
endfunction()

# The --target of quorvin-cli for the machine CMake builds for, into `out`.
function(_quorvin_object_target out)
  string(TOLOWER "${CMAKE_SYSTEM_PROCESSOR}" processor)
  if(processor MATCHES "^(x86_64|amd64|x64)$")
    set(target x86_64)
    if(CMAKE_SIZEOF_VOID_P EQUAL 4)
      set(target i386)
    endif()
  elseif(processor MATCHES "^i[3-6]86$|^x86$")
    set(target i386)
  elseif(processor MATCHES "^(aarch64|arm64)")
    set(target aarch64)
  elseif(processor MATCHES "^(arm|cortex)")
    set(target arm)
  elseif(processor MATCHES "^riscv64")
    set(target riscv64)
  elseif(processor MATCHES "^riscv32|^riscv$")
    set(target riscv32)
  else()
    message(FATAL_ERROR "quorvin_add_texture: STYLE object writes for x86_64, i386, aarch64, "
      "arm, riscv64 and riscv32, not for \"${CMAKE_SYSTEM_PROCESSOR}\": use STYLE asm")
  endif()
  if(CMAKE_SYSTEM_NAME STREQUAL "Generic")
    if(target STREQUAL "arm")
      set(target arm-none-eabi)
    elseif(target STREQUAL "riscv32")
      set(target riscv32-none-elf)
    endif()
  endif()
  set(${out} ${target} PARENT_SCOPE)
endfunction()
