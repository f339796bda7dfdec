# The files that ship beside the program (the sample pictures), the icon theme files, the
# desktop and AppStream metadata, the manual pages, the shell completion, the install layout
# and the Debian package.
#
# Installed layout (PREFIX is /usr for the package):
#   PREFIX/lib/fennoway/        fennoway, fennoway-cli, Samples/, fennoway.png
#   PREFIX/bin/fennoway         link to ../lib/fennoway/fennoway (the program finds Samples
#                               beside its real file, since the link resolves through
#                               /proc/self/exe); PREFIX/bin/fennoway-cli likewise
#   PREFIX/share/applications/<app id>.desktop
#   PREFIX/share/metainfo/<app id>.metainfo.xml
#   PREFIX/share/icons/hicolor/<size>x<size>/apps/fennoway.png
#   PREFIX/share/man/man1/fennoway.1.gz, fennoway-cli.1.gz
#   PREFIX/share/bash-completion/completions/fennoway-cli
#   PREFIX/share/doc/fennoway/copyright, changelog.gz

# The desktop entry's id and the AppStream component id, reverse-DNS from the maker's host.
# The window names its desktop entry with the same id (QGuiApplication::setDesktopFileName).
set(FENNOWAY_APP_ID example.quillmark.Fennoway)
# The date of this version, for the manual pages; the release history is in
# packaging/changelog and in the AppStream file.
set(FENNOWAY_RELEASE_DATE 2026-12-13)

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

# --- Manual pages, license and changelog, compressed as Debian wants them -------------------
set(FENNOWAY_PACKAGING_DIR ${CMAKE_BINARY_DIR}/packaging)
# Copies `source` to `output` without its ".gz" and compresses it there, reproducibly (no name,
# no time stamp).
function(fennoway_gzip source output)
  get_filename_component(dir ${output} DIRECTORY)
  get_filename_component(name ${output} NAME_WLE)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E copy ${source} ${dir}/${name}
    COMMAND gzip -9nf ${dir}/${name}
    DEPENDS ${source}
    VERBATIM)
endfunction()

set(FENNOWAY_MAN_PAGES)
set(FENNOWAY_MAN_NAMES fennoway)
if(TARGET fennoway-cli)
  list(APPEND FENNOWAY_MAN_NAMES fennoway-cli)
endif()
foreach(name IN LISTS FENNOWAY_MAN_NAMES)
  configure_file(docs/${name}.1.in ${FENNOWAY_PACKAGING_DIR}/source/${name}.1 @ONLY)
  fennoway_gzip(${FENNOWAY_PACKAGING_DIR}/source/${name}.1 ${FENNOWAY_PACKAGING_DIR}/man/${name}.1.gz)
  list(APPEND FENNOWAY_MAN_PAGES ${FENNOWAY_PACKAGING_DIR}/man/${name}.1.gz)
endforeach()
fennoway_gzip(${CMAKE_SOURCE_DIR}/packaging/changelog ${FENNOWAY_PACKAGING_DIR}/changelog.gz)
add_custom_target(fennoway_docs ALL DEPENDS ${FENNOWAY_MAN_PAGES}
                                            ${FENNOWAY_PACKAGING_DIR}/changelog.gz)

# The Debian copyright file, in the machine-readable format, made from LICENSE: its
# copyright line, and its terms with each line indented and blank lines written as " .".
file(READ LICENSE FENNOWAY_LICENSE)
string(REGEX MATCH "Copyright \\(c\\) ([^\n]*)" copyright_line "${FENNOWAY_LICENSE}")
set(FENNOWAY_COPYRIGHT "${CMAKE_MATCH_1}")
string(REGEX REPLACE "^[^\n]*\n\n[^\n]*\n\n" "" terms "${FENNOWAY_LICENSE}")
string(STRIP "${terms}" terms)
string(REPLACE "\n" "\n " terms " ${terms}")
string(REPLACE "\n \n" "\n .\n" FENNOWAY_LICENSE_TERMS "${terms}")
configure_file(packaging/copyright.in ${FENNOWAY_PACKAGING_DIR}/copyright @ONLY)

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
install(FILES packaging/${FENNOWAY_APP_ID}.desktop DESTINATION share/applications)
install(FILES packaging/${FENNOWAY_APP_ID}.metainfo.xml DESTINATION share/metainfo)
install(FILES ${FENNOWAY_MAN_PAGES} DESTINATION share/man/man1)
if(TARGET fennoway-cli)
  install(FILES packaging/fennoway-cli.bash-completion
          DESTINATION share/bash-completion/completions RENAME fennoway-cli)
endif()
install(FILES ${FENNOWAY_PACKAGING_DIR}/copyright ${FENNOWAY_PACKAGING_DIR}/changelog.gz
        DESTINATION share/doc/fennoway)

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
# The long description, in lines that Debian's tools show unwrapped (at most 79 characters,
# each is indented by one more).
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
    "Fennoway builds a list of pictures (by file dialog, by folder, by drag and"
    "drop, or from its samples) and converts them into JPEG files at a chosen"
    "quality, into one folder or beside each original. It reads BMP files with its"
    "own streaming reader, and PNG, TIFF, WebP and the other formats of Qt's image"
    "readers. fennoway-cli does the same from the command line, for scripts: it"
    "takes folders and lists of paths.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES TRUE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils")
find_program(FENNOWAY_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(FENNOWAY_DPKG_SHLIBDEPS)
  # The libraries (Qt widgets, the C++ runtime) come from the binaries; libjpeg-turbo is
  # named as well, so the package needs it whichever binaries are built, and Qt's image
  # format plugins (TIFF, WebP, ...), which no binary links.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libjpeg62-turbo, fonts-liberation, qt6-image-formats-plugins")
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS
      "libqt6widgets6 (>= 6.4), libqt6gui6 (>= 6.4), libqt6core6 (>= 6.4), libjpeg62-turbo, libstdc++6, libc6, fonts-liberation, qt6-image-formats-plugins")
endif()
include(CPack)
