# Third-party packages, all from Debian.
find_package(PkgConfig REQUIRED)
find_package(ICU 72 REQUIRED COMPONENTS uc i18n data)
find_package(nlohmann_json 3.11 REQUIRED)
find_package(Threads REQUIRED)
find_package(GTest REQUIRED)
# The updater's signatures and archives (no desktop needed).
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
pkg_check_modules(ARCHIVE REQUIRED IMPORTED_TARGET libarchive)

if(ZENDRIK_DESKTOP)
  find_package(Qt6 6.4 REQUIRED COMPONENTS Core Gui Widgets Svg)
  pkg_check_modules(XCB REQUIRED IMPORTED_TARGET
    xcb xcb-composite xcb-damage xcb-render xcb-renderutil xcb-shm xcb-xtest xcb-randr xcb-shape xcb-res xcb-xfixes xcb-keysyms)
  pkg_check_modules(TESSERACT REQUIRED IMPORTED_TARGET tesseract lept)
  pkg_check_modules(ATSPI REQUIRED IMPORTED_TARGET atspi-2 glib-2.0 gobject-2.0 dbus-1)
endif()

# Adds a source folder when it has a CMakeLists.txt (subsystems land one by one).
function(zendrik_add_subdirs)
  foreach(dir IN LISTS ARGN)
    if(EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt")
      add_subdirectory(${dir})
    endif()
  endforeach()
endfunction()

# zendrik_unit_test(NAME SOURCES... LIBS ...): a GoogleTest program run by ctest, labelled "unit".
function(zendrik_unit_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} zendrik_fakes GTest::gtest GTest::gtest_main GTest::gmock zendrik_warnings)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  target_compile_definitions(${name} PRIVATE ZENDRIK_TEST_DATA="${PROJECT_SOURCE_DIR}/tests/data" ZENDRIK_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  set(labels unit)
  if(ARG_LABELS)
    set(labels ${ARG_LABELS})
  endif()
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES LABELS "${labels}" TIMEOUT 300)
endfunction()
