# Text recognition: the core (bands, strips, pool, cache, observations to lines) over the engine
# port, and the Tesseract engine behind it in desktop builds.
if(NOT TARGET zendrik_text)
  return()
endif()
add_library(zendrik_ocr STATIC
  ${CMAKE_CURRENT_LIST_DIR}/ocr.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ocr.h
  ${CMAKE_CURRENT_LIST_DIR}/ocr_engine.h
  ${CMAKE_CURRENT_LIST_DIR}/ocr_layout.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ocr_layout.h
  ${CMAKE_CURRENT_LIST_DIR}/ocr_prepare.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ocr_prepare.h
  ${CMAKE_CURRENT_LIST_DIR}/ocr_regions.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ocr_regions.h
  ${CMAKE_CURRENT_LIST_DIR}/ocr_rest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ocr_rest.h)
target_include_directories(zendrik_ocr PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(zendrik_ocr PUBLIC zendrik_base zendrik_text PRIVATE ICU::uc zendrik_warnings)

if(ZENDRIK_DESKTOP)
  add_subdirectory(${CMAKE_CURRENT_LIST_DIR}/tesseract ${CMAKE_CURRENT_BINARY_DIR}/tesseract)
endif()
