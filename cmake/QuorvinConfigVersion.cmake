# The version check of find_package(Quorvin), with the policies it needs set
# here: the check itself (QuorvinVersionCheck.cmake, written by CMake's
# write_basic_package_version_file) expects those of the CMake that made it.
cmake_policy(PUSH)
cmake_policy(VERSION 3.25...3.31)
include(${CMAKE_CURRENT_LIST_DIR}/QuorvinVersionCheck.cmake)
cmake_policy(POP)
