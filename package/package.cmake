# Installed documentation and the Debian package (cpack -G DEB, or
# cpack --preset deb after the release preset): both programs, their manual
# pages gzipped, the README, the copyright file and a changelog.

set(TEXTDOCS_PACKAGE_MAINTAINER
    "textdocs developers <textdocs@example.org>"
    CACHE STRING "Maintainer named in the Debian package")

# Manual pages and the changelog, compressed as Debian installs them: best
# compression, no name or time stamp in the gzip header.
find_program(GZIP_PROGRAM gzip REQUIRED)
set(compressed)
foreach(page contbld.1 plaintxt.1)
  add_custom_command(
    OUTPUT ${PROJECT_BINARY_DIR}/man/${page}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
    COMMAND ${GZIP_PROGRAM} -9nc ${PROJECT_SOURCE_DIR}/man/${page} >
            ${PROJECT_BINARY_DIR}/man/${page}.gz
    DEPENDS ${PROJECT_SOURCE_DIR}/man/${page}
    VERBATIM)
  list(APPEND compressed ${PROJECT_BINARY_DIR}/man/${page}.gz)
endforeach()

# The changelog's date is the last commit's, so that the package is the same
# for the same sources.
execute_process(
  COMMAND git log -1 --format=%aD
  WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
  OUTPUT_VARIABLE TEXTDOCS_PACKAGE_DATE
  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
if(NOT TEXTDOCS_PACKAGE_DATE)
  string(TIMESTAMP TEXTDOCS_PACKAGE_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/changelog.in ${PROJECT_BINARY_DIR}/package/changelog @ONLY)
add_custom_command(
  OUTPUT ${PROJECT_BINARY_DIR}/package/changelog.gz
  COMMAND ${GZIP_PROGRAM} -9nc ${PROJECT_BINARY_DIR}/package/changelog >
          ${PROJECT_BINARY_DIR}/package/changelog.gz
  DEPENDS ${PROJECT_BINARY_DIR}/package/changelog
  VERBATIM)
list(APPEND compressed ${PROJECT_BINARY_DIR}/package/changelog.gz)
add_custom_target(compressed_documents ALL DEPENDS ${compressed})

install(FILES ${PROJECT_BINARY_DIR}/man/contbld.1.gz ${PROJECT_BINARY_DIR}/man/plaintxt.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${CMAKE_CURRENT_LIST_DIR}/copyright
              ${PROJECT_BINARY_DIR}/package/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_PACKAGE_NAME textdocs)
set(CPACK_PACKAGE_VENDOR "textdocs developers")
set(CPACK_PACKAGE_CONTACT "${TEXTDOCS_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "contents files and line indexes for plain-text documents")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ
    OWNER_WRITE
    OWNER_EXECUTE
    GROUP_READ
    GROUP_EXECUTE
    WORLD_READ
    WORLD_EXECUTE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TEXTDOCS_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION text)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The summary above is the first line; the lines below follow it, a blank
# line between paragraphs.
set(CPACK_PACKAGE_DESCRIPTION
    "contbld prepares a plain-text document for a document reader: beside it, it
writes a line index (.ARI) and a contents file (.ARD) of titles found by
marker texts, section numbers or capitalised lines, as a make file (.MAK)
commands.

plaintxt copies any file into a text file of printable bytes with CR LF line
ends, and on request breaks long lines, drops margin spaces, keeps page
breaks, lowers high bytes and shows control bytes as codes.

Both draw an 80x25 text screen in a terminal and run headless in pipes and
scripts.")
include(CPack)
