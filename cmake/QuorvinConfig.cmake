# find_package(Quorvin): the imported executable Quorvin::quorvin-cli and
# quorvin_add_texture() (see QuorvinAddTexture.cmake). The package sets the
# policies it needs itself, whatever cmake_minimum_required the project that
# finds it has, or none.
cmake_policy(PUSH)
cmake_policy(VERSION 3.25...3.31)
if(NOT TARGET Quorvin::quorvin-cli)
  include(${CMAKE_CURRENT_LIST_DIR}/QuorvinTargets.cmake)
endif()
include(${CMAKE_CURRENT_LIST_DIR}/QuorvinAddTexture.cmake)
cmake_policy(POP)
