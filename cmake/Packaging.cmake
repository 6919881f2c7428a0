# The files of the package beside the program's own, with the release's
# version and date (cmake/Release.cmake) filled in. The package itself is
# made from debian/ (scripts/package.sh), which installs with the rules of
# this project; its copyright and its history are debian/copyright and
# debian/changelog.

# Folders made on the way get the usual 755 whatever the packager's umask.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# Software centres look the program up by its AppStream id, which names the file.
set(metainfo ${CMAKE_CURRENT_BINARY_DIR}/package/org.example.cyclara.metainfo.xml)
configure_file(resources/cyclara.metainfo.xml ${metainfo} @ONLY)
install(FILES ${metainfo} DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

configure_file(resources/cyclara.1 ${CMAKE_CURRENT_BINARY_DIR}/package/cyclara.1 @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/package/cyclara.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
