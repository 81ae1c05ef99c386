# find_package(Quorvin): the imported executable Quorvin::quorvin-cli and
# quorvin_add_texture() (see QuorvinAddTexture.cmake).
if(NOT TARGET Quorvin::quorvin-cli)
  include(${CMAKE_CURRENT_LIST_DIR}/QuorvinTargets.cmake)
endif()
include(${CMAKE_CURRENT_LIST_DIR}/QuorvinAddTexture.cmake)
