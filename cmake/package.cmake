# The packages a listener installs, made by CPack with the build's own
# `package` target: a Debian package from a Linux build, a zip to unpack
# anywhere from the Windows cross build. Both carry the catalog's version
# and land in the build's packages/ folder.
set(PACKAGING ${CMAKE_SOURCE_DIR}/packaging)
set(CPACK_PACKAGE_NAME ferrovane)
set(CPACK_PACKAGE_VENDOR "the Ferrovane developers")
set(CPACK_PACKAGE_CONTACT "Ferrovane developers <developers@ferrovane.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "themed music player served to your web browser")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
set(CPACK_OUTPUT_FILE_PREFIX ${CMAKE_BINARY_DIR}/packages)
set(CPACK_STRIP_FILES ON)

if(WIN32)
  # The zip's own layout: the program, its skins/ and library/ beside it,
  # where it finds them when started from that folder (as a double-click
  # does). A component of its own, left out of a plain install.
  set(zip COMPONENT windows_zip EXCLUDE_FROM_ALL)
  install(TARGETS player-127-ferrovane RUNTIME DESTINATION . ${zip})
  install(DIRECTORY skins/ DESTINATION skins ${zip} FILES_MATCHING PATTERN "*.jpg")
  install(DIRECTORY library/ DESTINATION library ${zip} FILES_MATCHING PATTERN "*.mp3")
  configure_file(${PACKAGING}/README-windows.txt ${CMAKE_BINARY_DIR}/packaging/README.txt
                 @ONLY NEWLINE_STYLE WIN32)
  configure_file(${CMAKE_SOURCE_DIR}/LICENSE ${CMAKE_BINARY_DIR}/packaging/LICENSE.txt
                 @ONLY NEWLINE_STYLE WIN32)
  install(FILES ${CMAKE_BINARY_DIR}/packaging/README.txt ${CMAKE_BINARY_DIR}/packaging/LICENSE.txt
          DESTINATION . ${zip})

  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME ferrovane-${PROJECT_VERSION}-win64)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
  set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};${PROJECT_NAME};windows_zip;/")
else()
  # What a desktop needs besides the program and its content: a menu entry
  # with its icon in every size tools/make_icons.py renders, and a manual.
  install(FILES ${PACKAGING}/ferrovane.desktop DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/applications)
  file(GLOB icons ${PACKAGING}/icons/ferrovane-*.png)
  foreach(icon IN LISTS icons)
    string(REGEX REPLACE ".*-([0-9]+)\\.png$" "\\1" size "${icon}")
    install(FILES ${icon} RENAME ferrovane.png
            DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor/${size}x${size}/apps)
  endforeach()

  # Debian wants the manual and the changelog compressed, without a time in
  # the gzip header.
  find_program(GZIP gzip REQUIRED)
  set(pkg_out ${CMAKE_BINARY_DIR}/packaging)
  configure_file(${PACKAGING}/player-127-ferrovane.1.in ${pkg_out}/player-127-ferrovane.1 @ONLY)
  # Dated when configured (or at SOURCE_DATE_EPOCH, for a reproducible build).
  string(TIMESTAMP CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
  configure_file(${PACKAGING}/changelog.in ${pkg_out}/changelog @ONLY)
  add_custom_command(
    OUTPUT ${pkg_out}/player-127-ferrovane.1.gz ${pkg_out}/changelog.gz
    COMMAND ${GZIP} -9nkf ${pkg_out}/player-127-ferrovane.1 ${pkg_out}/changelog
    DEPENDS ${pkg_out}/player-127-ferrovane.1 ${pkg_out}/changelog
    COMMENT "Compressing the manual and the changelog")
  add_custom_target(package_docs ALL DEPENDS ${pkg_out}/player-127-ferrovane.1.gz ${pkg_out}/changelog.gz)
  install(FILES ${pkg_out}/player-127-ferrovane.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

  # The copyright file in Debian's machine-readable form, its licence text
  # taken from LICENSE.
  file(READ ${CMAKE_SOURCE_DIR}/LICENSE license)
  string(REGEX MATCH "Copyright \\(c\\) ([^\n]*)" _ "${license}")
  set(holder "${CMAKE_MATCH_1}")
  string(FIND "${license}" "Permission is hereby" grant)
  string(SUBSTRING "${license}" ${grant} -1 terms)
  string(STRIP "${terms}" terms)
  string(REPLACE "\n\n" "\n.\n" terms "${terms}")
  string(REPLACE "\n" "\n " terms "${terms}")
  file(WRITE ${pkg_out}/copyright
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: ferrovane
Comment: The skin photos, the library tracks and the icons are made by the
 project's own scripts (tools/ in the source) and are covered by the same
 licence as the code.

Files: *
Copyright: ${holder}
License: Expat
 ${terms}
")
  install(FILES ${pkg_out}/copyright ${pkg_out}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})

  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION sound)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_PACKAGE_DESCRIPTION
"Ferrovane serves a music player page, skin photos and MP3 files on
127.0.0.1 and opens the default browser on it. In the browser the page plays
its library with a spectrum, an equaliser, a speed slider, 20 colour themes
and 100 photo skins. The package carries 99 skin photos and six demo
tracks.")
  # The libraries the program links, found by dpkg-shlibdeps, and the
  # opener of the browser.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS xdg-utils)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
endif()

include(CPack)
