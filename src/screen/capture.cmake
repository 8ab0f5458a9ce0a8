# Displays and coordinates, capture without our own windows, and the change watcher: the core over
# the display-list, capture and frame-source ports (no desktop libraries here).
add_library(zendrik_capture STATIC
  ${CMAKE_CURRENT_LIST_DIR}/screen_info.h
  ${CMAKE_CURRENT_LIST_DIR}/display_list.h
  ${CMAKE_CURRENT_LIST_DIR}/display_list.cpp
  ${CMAKE_CURRENT_LIST_DIR}/capture_port.h
  ${CMAKE_CURRENT_LIST_DIR}/capturer.h
  ${CMAKE_CURRENT_LIST_DIR}/capturer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frame_source.h
  ${CMAKE_CURRENT_LIST_DIR}/change_watcher.h
  ${CMAKE_CURRENT_LIST_DIR}/change_watcher.cpp)
target_include_directories(zendrik_capture PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(zendrik_capture PUBLIC zendrik_base PRIVATE zendrik_warnings)
