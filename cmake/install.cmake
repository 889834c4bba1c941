# Installation as a service: the server and the command-line client, the default data folder, the
# systemd unit and the user it runs as; CPack makes a Debian package of the same files.
# The documentation goes under the package's name (GNUInstallDirs would take the project's).
set(CMAKE_INSTALL_DOCDIR share/doc/borvan-server)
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
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/packaging/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${CMAKE_SOURCE_DIR}/packaging/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
        RENAME borvan-server)

# The manual pages (which name the version) and the changelog go compressed, as Debian keeps them
# (gzip -n: no name nor time, so that two builds of the same sources make the same package).
set(BORVAN_COMPRESSED_DOCS)
foreach(page borvan_server.1 borvan_client.1)
  configure_file(${CMAKE_SOURCE_DIR}/docs/${page}.in ${CMAKE_BINARY_DIR}/man/man1/${page} @ONLY)
endforeach()
foreach(source ${CMAKE_BINARY_DIR}/man/man1/borvan_server.1 ${CMAKE_BINARY_DIR}/man/man1/borvan_client.1
               ${CMAKE_SOURCE_DIR}/packaging/changelog)
  get_filename_component(name ${source} NAME)
  set(compressed ${CMAKE_BINARY_DIR}/compressed-docs/${name}.gz)
  add_custom_command(
    OUTPUT ${compressed}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/compressed-docs
    COMMAND sh -c "gzip -9nc \"$0\" > \"$1\"" ${source} ${compressed}
    DEPENDS ${source}
    VERBATIM)
  list(APPEND BORVAN_COMPRESSED_DOCS ${compressed})
endforeach()
add_custom_target(borvan_compressed_docs ALL DEPENDS ${BORVAN_COMPRESSED_DOCS})
install(FILES ${CMAKE_BINARY_DIR}/compressed-docs/borvan_server.1.gz ${CMAKE_BINARY_DIR}/compressed-docs/borvan_client.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_BINARY_DIR}/compressed-docs/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME borvan-server)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "back-office server of a pharmaceutical distributor")
set(CPACK_PACKAGE_DESCRIPTION
    "Keeps the invoices, quotes, credit notes and delivery-note batch data of a
small pharmaceutical distribution business and answers its desktop clients in
short text datagrams over UDP. It runs as the systemd service borvan-server,
as the user borvan in /var/lib/borvan, with daily backups of its data folder
and an operator console in a browser (on 127.0.0.1:9080 by default).
.
The package also holds borvan_client, which sends one request to a server
and prints its reply.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Borvan informatique <informatique@borvan.invalid>")
# The libraries the programs are linked with, as dpkg-shlibdeps finds their packages, and systemd, which
# runs the service and creates its user (systemd-sysusers).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "systemd")
# The programs are stripped; their debug symbols go to borvan-server-dbgsym.
set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${CMAKE_SOURCE_DIR}/packaging/postinst ${CMAKE_SOURCE_DIR}/packaging/prerm ${CMAKE_SOURCE_DIR}/packaging/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
include(CPack)
