# Installation as a service: the server and the command-line client, the default data folder, the
# systemd unit and the user it runs as; CPack makes a Debian package of the same files.
include(GNUInstallDirs)

# The unit names the paths of the prefix the files really go to, which `cmake --install --prefix` and
# CPack choose at install time, not when the build was configured.
install(CODE "
  set(BORVAN_SERVER_BINARY \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/borvan_server\")
  set(BORVAN_DEFAULT_DATA \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/borvan/Data\")
  set(BORVAN_DOC_DIR \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DOCDIR}\")
  configure_file(${CMAKE_SOURCE_DIR}/packaging/borvan-server.service.in
                 ${CMAKE_BINARY_DIR}/borvan-server.service @ONLY)")

install(TARGETS borvan_server borvan_client_tool RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(DIRECTORY ${CMAKE_SOURCE_DIR}/data/default/Data DESTINATION ${CMAKE_INSTALL_DATADIR}/borvan)
# The document folders start empty (a folder with no file cannot be kept in the sources).
foreach(folder Factures Devis Avoirs BonsDeLivraison Poubelle)
  install(DIRECTORY DESTINATION ${CMAKE_INSTALL_DATADIR}/borvan/Data/${folder})
endforeach()
install(FILES ${CMAKE_BINARY_DIR}/borvan-server.service DESTINATION lib/systemd/system)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/borvan.sysusers DESTINATION lib/sysusers.d RENAME borvan.conf)
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME borvan-server)
set(CPACK_PACKAGE_VERSION 1.0.0)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Back-office server of a pharmaceutical distributor: invoices, quotes and credit notes over UDP")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Borvan informatique <informatique@borvan.invalid>")
# The run-time libraries by their Debian names (those of Debian 12).
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "libc6 (>= 2.34), libstdc++6 (>= 12), libgcc-s1, libpugixml1v5, libpcre2-8-0, libarchive13, libssl3, systemd")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${CMAKE_SOURCE_DIR}/packaging/postinst ${CMAKE_SOURCE_DIR}/packaging/prerm ${CMAKE_SOURCE_DIR}/packaging/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
include(CPack)
