# What `cmake --install` puts where, and the two forms built from it (docs/packaging.md):
#   cmake --build BUILD --target bundle    Zendrik.app and Zendrik-<version>.zip in BUILD
#   cmake --build BUILD --target package   zendrik_<version>_<arch>.deb in BUILD (CPack)
# The executable's own rule is in src/app. Paths come from GNUInstallDirs; the bundle takes the
# same tree with its prefix at Zendrik.app, so both share one layout.
set(ZENDRIK_DOCDIR ${CMAKE_INSTALL_DATADIR}/doc/zendrik)

install(FILES ${PROJECT_SOURCE_DIR}/data/applications/zendrik.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/data/icons/hicolor/scalable/apps/zendrik.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
# The companion extension, to be loaded unpacked; its tests and npm file stay in the tree.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/extension/ DESTINATION ${CMAKE_INSTALL_DATADIR}/zendrik/extension
        PATTERN test EXCLUDE PATTERN package.json EXCLUDE)

# Documentation: the README, the copyright file and the changelog, compressed as Debian wants it.
find_program(GZIP_PROGRAM gzip REQUIRED)
add_custom_command(
  OUTPUT ${PROJECT_BINARY_DIR}/packaging/changelog.gz
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/packaging
  COMMAND ${GZIP_PROGRAM} -9n -c ${PROJECT_SOURCE_DIR}/packaging/changelog > ${PROJECT_BINARY_DIR}/packaging/changelog.gz
  DEPENDS ${PROJECT_SOURCE_DIR}/packaging/changelog
  VERBATIM)
add_custom_target(zendrik_changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/packaging/changelog.gz)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/packaging/copyright
              ${PROJECT_BINARY_DIR}/packaging/changelog.gz
        DESTINATION ${ZENDRIK_DOCDIR})

# The manual page, made from --help by help2man.
find_program(HELP2MAN_PROGRAM help2man REQUIRED)
add_custom_command(
  OUTPUT ${PROJECT_BINARY_DIR}/packaging/zendrik.1.gz
  COMMAND ${HELP2MAN_PROGRAM} --no-info --version-string=${PROJECT_VERSION}
          --name "find any text on the screen and highlight it in place"
          --output ${PROJECT_BINARY_DIR}/packaging/zendrik.1 $<TARGET_FILE:zendrik>
  COMMAND ${GZIP_PROGRAM} -9nf ${PROJECT_BINARY_DIR}/packaging/zendrik.1
  DEPENDS zendrik
  VERBATIM)
add_custom_target(zendrik_manual ALL DEPENDS ${PROJECT_BINARY_DIR}/packaging/zendrik.1.gz)
install(FILES ${PROJECT_BINARY_DIR}/packaging/zendrik.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# Zendrik.app: the install tree with Info.json at its top, zipped with Zendrik.app at the top level.
configure_file(${PROJECT_SOURCE_DIR}/packaging/Info.json.in ${PROJECT_BINARY_DIR}/packaging/Info.json @ONLY)
set(ZENDRIK_BUNDLE_ZIP ${PROJECT_BINARY_DIR}/Zendrik-${PROJECT_VERSION}.zip)
add_custom_target(bundle
  COMMAND ${CMAKE_COMMAND} -DBUILD=${PROJECT_BINARY_DIR} -DSTAGE=${PROJECT_BINARY_DIR}/bundle
          -DINFO=${PROJECT_BINARY_DIR}/packaging/Info.json -DZIP=${ZENDRIK_BUNDLE_ZIP}
          -P ${PROJECT_SOURCE_DIR}/cmake/MakeBundle.cmake
  DEPENDS zendrik zendrik_changelog zendrik_manual
  COMMENT "Zendrik.app in ${PROJECT_BINARY_DIR}/bundle, zipped as ${ZENDRIK_BUNDLE_ZIP}"
  VERBATIM)

# The Debian package.
set(ZENDRIK_MAINTAINER "Zendrik developers <dev@zendrik.app>" CACHE STRING "The Debian package's Maintainer")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zendrik)
set(CPACK_PACKAGE_VENDOR "Zendrik")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "find any text on the screen and highlight it in place")
set(CPACK_PACKAGE_DESCRIPTION "\
A global hot key (Ctrl+Alt+F) opens a floating search bar; Zendrik captures\n\
the displays, recognises their text with Tesseract, reads exact text through\n\
the accessibility bus where applications offer it, and highlights every match\n\
in place as you type. A list under the bar adds matches in covered windows,\n\
on other desktops and in the tabs of Chromium-based browsers (through the\n\
companion extension in /usr/share/zendrik/extension).\n\
.\n\
Zendrik runs on X11 desktops. From scripts, zendrik --find prints the boxes\n\
of a word on the screen and zendrik --ocr the text of an image.")
set(CPACK_PACKAGE_CONTACT "${ZENDRIK_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${ZENDRIK_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Shared libraries through dpkg-shlibdeps, and the language data the recognition loads by name.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "tesseract-ocr-eng, tesseract-ocr-deu")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "at-spi2-core")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
