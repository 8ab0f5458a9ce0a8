# Accessibility text reader: the core over the accessibility-tree port (no platform includes).
if(NOT TARGET zendrik_text)
  return()
endif()
add_library(zendrik_ax STATIC
  ${CMAKE_CURRENT_LIST_DIR}/ax_text.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ax_text.h
  ${CMAKE_CURRENT_LIST_DIR}/ax_text_tree.h
  ${CMAKE_CURRENT_LIST_DIR}/ax_text_accessibility.h)
target_include_directories(zendrik_ax PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(zendrik_ax PUBLIC zendrik_base zendrik_text PRIVATE ICU::uc zendrik_warnings)
