# The files that ship beside the program (the sample pictures), the icon theme files, the
# install layout and the Debian package.
#
# Installed layout (PREFIX is /usr for the package):
#   PREFIX/lib/fennoway/        fennoway, fennoway-cli, Samples/, fennoway.png
#   PREFIX/bin/fennoway         link to ../lib/fennoway/fennoway (the program finds Samples
#                               beside its real file, since the link resolves through
#                               /proc/self/exe)
#   PREFIX/share/applications/fennoway.desktop
#   PREFIX/share/icons/hicolor/<size>x<size>/apps/fennoway.png

# --- Sample pictures, written at build time beside the program --------------------------------
add_executable(fennoway-makesamples tools/makesamples.cpp)
set(FENNOWAY_SAMPLE_NAMES
    "Lake at Dusk.bmp" "Mandelbrot Palette.bmp" "Line Drawing.bmp" "Poster RLE8.bmp"
    "Glass Marble.bmp")
set(FENNOWAY_SAMPLES_DIR ${CMAKE_BINARY_DIR}/Samples)
set(FENNOWAY_SAMPLE_FILES)
foreach(name IN LISTS FENNOWAY_SAMPLE_NAMES)
  list(APPEND FENNOWAY_SAMPLE_FILES "${FENNOWAY_SAMPLES_DIR}/${name}")
endforeach()
add_custom_command(
  OUTPUT ${FENNOWAY_SAMPLE_FILES}
  COMMAND fennoway-makesamples ${FENNOWAY_SAMPLES_DIR}
  DEPENDS fennoway-makesamples
  COMMENT "Writing the sample pictures into ${FENNOWAY_SAMPLES_DIR}"
  VERBATIM)
add_custom_target(fennoway_samples ALL DEPENDS ${FENNOWAY_SAMPLE_FILES})
add_dependencies(fennoway fennoway_samples)

# --- Icon theme files, rendered from the icon the window uses ---------------------------------
add_executable(fennoway-makeicons tools/makeicons.cpp)
target_link_libraries(fennoway-makeicons PRIVATE fennoway_window)
set(FENNOWAY_ICONS_DIR ${CMAKE_BINARY_DIR}/icons/hicolor)
set(FENNOWAY_ICON_SIZES 32 48 128 256)
set(FENNOWAY_ICON_FILES)
foreach(size IN LISTS FENNOWAY_ICON_SIZES)
  list(APPEND FENNOWAY_ICON_FILES ${FENNOWAY_ICONS_DIR}/${size}x${size}/apps/fennoway.png)
endforeach()
add_custom_command(
  OUTPUT ${FENNOWAY_ICON_FILES}
  COMMAND fennoway-makeicons ${FENNOWAY_ICONS_DIR}
  DEPENDS fennoway-makeicons
  COMMENT "Rendering the program icon"
  VERBATIM)
add_custom_target(fennoway_icons ALL DEPENDS ${FENNOWAY_ICON_FILES})

# --- Install ----------------------------------------------------------------------------------
set(FENNOWAY_INSTALL_DIR lib/fennoway)
set(FENNOWAY_LINKS_DIR ${CMAKE_BINARY_DIR}/install-links)
file(MAKE_DIRECTORY ${FENNOWAY_LINKS_DIR})

install(TARGETS fennoway RUNTIME DESTINATION ${FENNOWAY_INSTALL_DIR})
file(CREATE_LINK ../${FENNOWAY_INSTALL_DIR}/fennoway ${FENNOWAY_LINKS_DIR}/fennoway SYMBOLIC)
install(FILES ${FENNOWAY_LINKS_DIR}/fennoway DESTINATION bin)
if(TARGET fennoway-cli)
  install(TARGETS fennoway-cli RUNTIME DESTINATION ${FENNOWAY_INSTALL_DIR})
  file(CREATE_LINK ../${FENNOWAY_INSTALL_DIR}/fennoway-cli ${FENNOWAY_LINKS_DIR}/fennoway-cli
       SYMBOLIC)
  install(FILES ${FENNOWAY_LINKS_DIR}/fennoway-cli DESTINATION bin)
endif()
install(FILES ${FENNOWAY_SAMPLE_FILES} DESTINATION ${FENNOWAY_INSTALL_DIR}/Samples)
install(FILES ${FENNOWAY_ICONS_DIR}/256x256/apps/fennoway.png DESTINATION ${FENNOWAY_INSTALL_DIR})
foreach(size IN LISTS FENNOWAY_ICON_SIZES)
  install(FILES ${FENNOWAY_ICONS_DIR}/${size}x${size}/apps/fennoway.png
          DESTINATION share/icons/hicolor/${size}x${size}/apps)
endforeach()
install(FILES packaging/fennoway.desktop DESTINATION share/applications)

# --- The help page: beside the program in the build tree and in the installed folder -------
# "Help" opens PROGRAM_FOLDER/help/index.html (unless a maker's web site is configured).
configure_file(docs/help/index.html ${CMAKE_BINARY_DIR}/help/index.html COPYONLY)
install(FILES ${CMAKE_BINARY_DIR}/help/index.html DESTINATION ${FENNOWAY_INSTALL_DIR}/help)

# --- Debian package: cd build && cpack -G DEB -------------------------------------------------
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME fennoway)
set(CPACK_PACKAGE_VENDOR Quillmark)
set(CPACK_PACKAGE_CONTACT "Quillmark <support@quillmark.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Converts batches of BMP pictures into JPEG files")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "Fennoway builds a list of BMP pictures (by file dialog, by folder, by drag and drop, or "
    "from its samples) and converts them into JPEG files at a chosen quality, into one folder "
    "or beside each original. fennoway-cli does the same from the command line.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES TRUE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils")
find_program(FENNOWAY_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(FENNOWAY_DPKG_SHLIBDEPS)
  # The libraries (Qt widgets, the C++ runtime) come from the binaries; libjpeg-turbo is
  # named as well, so the package needs it whichever binaries are built.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libjpeg62-turbo, fonts-liberation")
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS
      "libqt6widgets6 (>= 6.4), libqt6gui6 (>= 6.4), libqt6core6 (>= 6.4), libjpeg62-turbo, libstdc++6, libc6, fonts-liberation")
endif()
include(CPack)
