# Install rules and the Debian package: the two programs, the six data files, the desktop entry with
# its icon and AppStream metadata, the manual pages, the licence and the changelog.
#
# The programs find the installed data files through KORVESSA_DATA_FROM_BIN (the generated build
# header), the data folder relative to the programs' folder, and, when their own path cannot be
# read, through KORVESSA_INSTALLED_DATA_DIR: the rules below must put them there. The programs go
# to KORVESSA_PROGRAM_DIR (games, or bin for `make install`).
#
# Two components: the default one, which `make install` and `cmake --install` put under any
# prefix, and "debian", the files that only the Debian package holds (lintian's overrides and
# Debian's changelog), which only cpack installs.

set(KORVESSA_PACKAGING ${PROJECT_SOURCE_DIR}/packaging)
set(KORVESSA_PACKAGING_OUT ${PROJECT_BINARY_DIR}/packaging)
set(KORVESSA_DEBIAN_RELEASE 1)  # the packaging's own revision of the upstream version
set(KORVESSA_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/korvessa)
file(MAKE_DIRECTORY ${KORVESSA_PACKAGING_OUT})

# The folders the install makes, for `make uninstall`: before anything is copied, each folder on
# the way from the prefix (itself included) to a destination that does not exist yet is listed in
# install_folders.txt, beside CMake's install_manifest.txt of the files.
set(KORVESSA_INSTALL_FOLDERS ${KORVESSA_PROGRAM_DIR} ${CMAKE_INSTALL_DATADIR}/korvessa
    ${CMAKE_INSTALL_DATADIR}/applications ${CMAKE_INSTALL_DATADIR}/metainfo ${KORVESSA_DOC_DIR}
    ${CMAKE_INSTALL_MANDIR}/man6 ${CMAKE_INSTALL_MANDIR}/man1)
foreach(size 64 128 256 512)
  list(APPEND KORVESSA_INSTALL_FOLDERS ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
install(CODE "set(KORVESSA_INSTALL_FOLDERS \"${KORVESSA_INSTALL_FOLDERS}\")
  set(KORVESSA_FOLDERS_FILE \"${PROJECT_BINARY_DIR}/install_folders.txt\")")
install(SCRIPT ${PROJECT_SOURCE_DIR}/cmake/install_folders.cmake)

# Programs and data.
if(TARGET korvessa)
  install(TARGETS korvessa RUNTIME DESTINATION ${KORVESSA_PROGRAM_DIR})
endif()
install(TARGETS korvessa-capture RUNTIME DESTINATION ${KORVESSA_PROGRAM_DIR})
foreach(n RANGE 1 6)
  list(APPEND KORVESSA_DATA_FILES ${PROJECT_SOURCE_DIR}/data/korvessa.00${n})
endforeach()
install(FILES ${KORVESSA_DATA_FILES} DESTINATION ${CMAKE_INSTALL_DATADIR}/korvessa)

# Where desktops look: the entry, its icon in the hicolor theme, the AppStream component.
install(FILES ${KORVESSA_PACKAGING}/org.example.korvessa.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
foreach(size 64 128 256 512)
  install(FILES ${KORVESSA_PACKAGING}/icons/korvessa-${size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
          RENAME korvessa.png)
endforeach()
configure_file(${KORVESSA_PACKAGING}/org.example.korvessa.metainfo.xml.in
               ${KORVESSA_PACKAGING_OUT}/org.example.korvessa.metainfo.xml @ONLY)
install(FILES ${KORVESSA_PACKAGING_OUT}/org.example.korvessa.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# The copyright file in Debian's machine-readable form, made from LICENSE so that the two agree:
# its copyright line, then the permission text as the Expat licence's paragraph.
file(READ ${PROJECT_SOURCE_DIR}/LICENSE KORVESSA_LICENSE)
if(NOT KORVESSA_LICENSE MATCHES "Copyright \\(c\\) ([^\n]+)\n\n(Permission .*)$")
  message(FATAL_ERROR "LICENSE: no 'Copyright (c) YEAR HOLDER' line before the permission text")
endif()
set(KORVESSA_COPYRIGHT "${CMAKE_MATCH_1}")
string(STRIP "${CMAKE_MATCH_2}" KORVESSA_LICENSE_TEXT)
string(REGEX REPLACE "\n\n" "\n.\n" KORVESSA_LICENSE_TEXT "${KORVESSA_LICENSE_TEXT}")
string(REGEX REPLACE "\n" "\n " KORVESSA_LICENSE_TEXT "${KORVESSA_LICENSE_TEXT}")
file(WRITE ${KORVESSA_PACKAGING_OUT}/copyright
     "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
     "Upstream-Name: korvessa\n"
     "Upstream-Contact: Korvessa developers <korvessa@example.org>\n"
     "\n"
     "Files: *\n"
     "Copyright: ${KORVESSA_COPYRIGHT}\n"
     "License: Expat\n"
     "\n"
     "License: Expat\n"
     " ${KORVESSA_LICENSE_TEXT}\n")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE
                                                               ${KORVESSA_PACKAGING}/changelog.Debian)
install(FILES ${KORVESSA_PACKAGING_OUT}/copyright DESTINATION ${KORVESSA_DOC_DIR})

# The changelog's latest entry names the version being packaged; a release that forgets it fails
# here rather than in the package.
file(STRINGS ${KORVESSA_PACKAGING}/changelog.Debian KORVESSA_CHANGELOG_TOP LIMIT_COUNT 1)
set(KORVESSA_DEBIAN_VERSION ${PROJECT_VERSION}-${KORVESSA_DEBIAN_RELEASE})
if(NOT KORVESSA_CHANGELOG_TOP MATCHES "^korvessa \\(${KORVESSA_DEBIAN_VERSION}\\) ")
  message(FATAL_ERROR "packaging/changelog.Debian: its latest entry is not ${KORVESSA_DEBIAN_VERSION}: "
                      "${KORVESSA_CHANGELOG_TOP}")
endif()

# Manual pages and the changelog, compressed as Debian wants them: gzip -9, no name or time inside,
# so that the same sources give the same bytes.
set(KORVESSA_GZIPPED "")
foreach(page korvessa.6 korvessa-capture.1)
  configure_file(${KORVESSA_PACKAGING}/${page}.in ${KORVESSA_PACKAGING_OUT}/${page} @ONLY)
endforeach()
foreach(file korvessa.6 korvessa-capture.1 changelog.Debian)
  if(file STREQUAL "changelog.Debian")
    set(source ${KORVESSA_PACKAGING}/${file})
  else()
    set(source ${KORVESSA_PACKAGING_OUT}/${file})
  endif()
  add_custom_command(OUTPUT ${KORVESSA_PACKAGING_OUT}/${file}.gz
                     COMMAND gzip -9nc ${source} > ${KORVESSA_PACKAGING_OUT}/${file}.gz
                     DEPENDS ${source} COMMENT "Compressing ${file}")
  list(APPEND KORVESSA_GZIPPED ${KORVESSA_PACKAGING_OUT}/${file}.gz)
endforeach()
add_custom_target(korvessa_docs ALL DEPENDS ${KORVESSA_GZIPPED})
install(FILES ${KORVESSA_PACKAGING_OUT}/korvessa.6.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
install(FILES ${KORVESSA_PACKAGING_OUT}/korvessa-capture.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${KORVESSA_PACKAGING_OUT}/changelog.Debian.gz DESTINATION ${KORVESSA_DOC_DIR}
        COMPONENT debian EXCLUDE_FROM_ALL)
install(FILES ${KORVESSA_PACKAGING}/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
        RENAME korvessa COMPONENT debian EXCLUDE_FROM_ALL)

# The Debian package: `cpack -G DEB` in the build folder (make package). Its dependencies come from
# the binaries through dpkg-shlibdeps; its binaries are stripped.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME korvessa)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Korvessa developers")
set(CPACK_PACKAGE_CONTACT "Korvessa developers <korvessa@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "self-running VGA intro from the DOS days")
# Debian's long description: lines of at most 80 characters, a lone "." for an empty line.
set(CPACK_PACKAGE_DESCRIPTION
    "Korvessa plays a self-running intro on an emulated PC of the DOS days: a
device menu on the text screen, then 320 x 200 pictures in 256 colours with
a MOD tune in the background: a grey-noise opener, pictures that dissolve
by blurring, a path of light blobs, a phong-shaded torus and a credits
screen.
.
korvessa shows it in a window in real time. korvessa-capture runs it on a
virtual clock and writes every frame to a video file, PNG pictures or a WAV
file.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
                                                GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${KORVESSA_DEBIAN_RELEASE})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Korvessa developers <korvessa@example.org>")
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://korvessa.example.org/")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The package takes the default component and the Debian-only files.
set(CPACK_INSTALL_CMAKE_PROJECTS "${PROJECT_BINARY_DIR};korvessa;ALL;/"
                                 "${PROJECT_BINARY_DIR};korvessa;debian;/")
# The programs' fallback data folder is compiled in from the build's prefix: a package of a build
# configured for another prefix would look in the wrong place without /proc, so cpack refuses it
# (make package configures /usr). The package's test passes -D KORVESSA_PACKAGE_ANY_PREFIX=ON.
set(KORVESSA_BUILD_PREFIX ${CMAKE_INSTALL_PREFIX})
configure_file(${PROJECT_SOURCE_DIR}/cmake/cpack_project.cmake.in
               ${PROJECT_BINARY_DIR}/cpack_project.cmake @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/cpack_project.cmake)
include(CPack)

# The install into a staging folder, and the package: both need the built programs and documents.
if(KORVESSA_TESTS)
  if(TARGET korvessa)
    set(KORVESSA_PROGRAMS "korvessa korvessa-capture")
  else()
    set(KORVESSA_PROGRAMS "korvessa-capture")
  endif()
  add_test(NAME install_staged
           COMMAND bash ${PROJECT_SOURCE_DIR}/tests/install/staged_install.sh ${PROJECT_BINARY_DIR}
                   ${PROJECT_SOURCE_DIR} ${KORVESSA_PROGRAMS} ${KORVESSA_PROGRAM_DIR})
  # The hardening is checked where the build has it (not in the sanitizers' builds).
  if(KORVESSA_HARDENING)
    set(KORVESSA_HARDENED yes)
  else()
    set(KORVESSA_HARDENED no)
  endif()
  add_test(NAME install_debian_package
           COMMAND bash ${PROJECT_SOURCE_DIR}/tests/install/debian_package.sh ${PROJECT_BINARY_DIR}
                   ${PROJECT_SOURCE_DIR} ${PROJECT_VERSION} ${KORVESSA_PROGRAMS}
                   ${KORVESSA_HARDENED})
  add_test(NAME install_and_uninstall
           COMMAND bash ${PROJECT_SOURCE_DIR}/tests/install/install_uninstall.sh ${PROJECT_BINARY_DIR}
                   ${PROJECT_SOURCE_DIR} ${KORVESSA_PROGRAM_DIR})
  # The sanitizers' runtimes read /proc/self/maps as the program starts: a sanitized program
  # cannot run without /proc, so that build skips this test, saying why.
  set(KORVESSA_WITHOUT_PROC_SKIPPED "")
  if("${CMAKE_CXX_FLAGS} ${CMAKE_EXE_LINKER_FLAGS}" MATCHES "-fsanitize")
    set(KORVESSA_WITHOUT_PROC_SKIPPED "a sanitized build cannot run without /proc")
  endif()
  add_test(NAME install_without_proc
           COMMAND bash ${PROJECT_SOURCE_DIR}/tests/install/without_proc.sh ${PROJECT_BINARY_DIR}
                   ${PROJECT_SOURCE_DIR} ${CMAKE_INSTALL_PREFIX} ${KORVESSA_PROGRAM_DIR}
                   ${KORVESSA_INSTALLED_DATA_DIR} "${KORVESSA_WITHOUT_PROC_SKIPPED}")
  set_tests_properties(install_staged install_debian_package install_and_uninstall
                       install_without_proc PROPERTIES TIMEOUT 300)
  if(TARGET make_icon)
    add_test(NAME packaging_icons
             COMMAND bash ${PROJECT_SOURCE_DIR}/tests/install/icons.sh $<TARGET_FILE:make_icon>
                     ${PROJECT_SOURCE_DIR})
  endif()
  # Without the right to make a mount namespace (not root), the run without /proc cannot be set up.
  set_tests_properties(install_without_proc PROPERTIES SKIP_RETURN_CODE 77)
  # Each writes the build's install lists (install_manifest.txt, install_folders.txt; cpack's
  # install too), which make install-built copies for make uninstall.
  set_tests_properties(install_staged install_debian_package install_and_uninstall
                       install_without_proc PROPERTIES RESOURCE_LOCK korvessa_install_lists)
endif()
