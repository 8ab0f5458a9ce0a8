# zendrik_integration_test(NAME SOURCES... LIBS ... [CASES ...]): a GoogleTest program on the
# private test desktop, run by ctest and labelled "integration". With CASES, ctest runs it once per
# case (NAME.CASE, the tests whose names contain CASE), so that long cases run side by side.
# Include this file from any folder:
#   include(${PROJECT_SOURCE_DIR}/tests/integration/harness/test_desktop.cmake)
include_guard(GLOBAL)

function(zendrik_integration_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;LABELS;CASES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} zendrik_test_desktop GTest::gtest GTest::gtest_main GTest::gmock zendrik_warnings)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/tests/integration)
  target_compile_definitions(${name} PRIVATE ZENDRIK_TEST_DATA="${PROJECT_SOURCE_DIR}/tests/data" ZENDRIK_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  set(labels integration)
  if(ARG_LABELS)
    set(labels integration ${ARG_LABELS})
  endif()
  if(ARG_CASES)
    foreach(case ${ARG_CASES})
      add_test(NAME ${name}.${case} COMMAND ${name} --gtest_filter=*${case}*)
      set_tests_properties(${name}.${case} PROPERTIES LABELS "${labels}" TIMEOUT 120)
    endforeach()
  else()
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES LABELS "${labels}" TIMEOUT 120)
  endif()
endfunction()
