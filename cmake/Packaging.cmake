# Debian package settings: `cpack -G DEB` in the build folder makes
# cyclara_1.0_amd64.deb from the install rules of the project.

set(package_maintainer "The Cyclara developers <maintainers@cyclara.example.org>")

# Folders made on the way get the usual 755 whatever the packager's umask.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# Software centres look the program up by its AppStream id, which names the file.
install(FILES resources/cyclara.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo
        RENAME org.example.cyclara.metainfo.xml)

# Every Debian package carries its copyright and its history in its doc folder.
set(package_doc_folder ${CMAKE_INSTALL_DATADIR}/doc/${PROJECT_NAME})
file(CONFIGURE OUTPUT package/copyright @ONLY CONTENT
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: Cyclara
Upstream-Contact: @package_maintainer@
Source: https://cyclara.example.org/

Files: *
Copyright: 2026 The Cyclara developers
License: LicenseRef-proprietary
 All rights reserved. This program may be used as delivered; it may not be
 copied, changed or passed on without the written permission of the Cyclara
 developers.
")

# A package whose version has no Debian revision is native, and a native
# package's history is changelog.gz, compressed to the full (and without a
# time stamp, so that two builds of one version give the same package).
file(CONFIGURE OUTPUT package/changelog @ONLY CONTENT
"cyclara (@PROJECT_VERSION@) stable; urgency=medium

  * First release: a surf list of web addresses visited in turn at an
    interval, surf list files, and the Debian package.

 -- @package_maintainer@  Wed, 16 Dec 2026 12:00:00 +0000
")
# Compressed by the build, so that the package made after any build holds
# the manual page as it is in the tree at that build.
set(compressed_files)
foreach(source ${CMAKE_CURRENT_BINARY_DIR}/package/changelog
               ${CMAKE_CURRENT_SOURCE_DIR}/resources/cyclara.1)
    get_filename_component(name ${source} NAME)
    set(compressed ${CMAKE_CURRENT_BINARY_DIR}/package/${name}.gz)
    add_custom_command(OUTPUT ${compressed}
        COMMAND gzip -9 -n -c ${source} > ${compressed}
        DEPENDS ${source}
        COMMENT "Compressing ${name} for the package"
        VERBATIM)
    list(APPEND compressed_files ${compressed})
endforeach()
add_custom_target(cyclara_package_files ALL DEPENDS ${compressed_files})
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/package/cyclara.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/package/copyright
              ${CMAKE_CURRENT_BINARY_DIR}/package/changelog.gz
        DESTINATION ${package_doc_folder})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "visit a list of websites in turn at a fixed interval")
set(CPACK_PACKAGE_DESCRIPTION
"Cyclara keeps a list of web addresses, the surf list, and shows them one
after another in its built-in browser. It opens the selected address, then
moves on to the next one every interval (35 seconds unless changed, from 1 to
60), wrapping round after the last, with a progress bar for the time passed.
Pages cannot open new windows. Surf lists are saved to and loaded from plain
text files, one address per line.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${package_maintainer})
set(CPACK_DEBIAN_PACKAGE_SECTION web)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://cyclara.example.org/)
# The libraries the program needs are read from the program itself.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
