# What `cmake --install` and the package put where (included by the top CMakeLists.txt).
include(GNUInstallDirs)
install(TARGETS tamblo-checkd tamblo-check tamblo-registrar
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The unit names the programs by their installed path. The build folder's copy is made for
# the configured prefix (the tests check it); the one installed is made at install time, when
# the prefix is known for sure (that of `cmake --install --prefix`, or the package's /usr).
set(TAMBLO_BINDIR ${CMAKE_INSTALL_FULL_BINDIR})
set(TAMBLO_DOCDIR ${CMAKE_INSTALL_FULL_DOCDIR})
configure_file(packaging/tamblo-checkd.service.in packaging/tamblo-checkd.service @ONLY)
install(CODE "
    set(TAMBLO_BINDIR \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
    set(TAMBLO_DOCDIR \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DOCDIR}\")
    set(TAMBLO_SERVICE_KEY_DIR \"${TAMBLO_SERVICE_KEY_DIR}\")
    configure_file(\"${CMAKE_CURRENT_SOURCE_DIR}/packaging/tamblo-checkd.service.in\"
        \"${CMAKE_CURRENT_BINARY_DIR}/packaging/installed/tamblo-checkd.service\" @ONLY)
")
configure_file(packaging/tamblo-check.tmpfiles.in packaging/tamblo-check.tmpfiles @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/packaging/installed/tamblo-checkd.service
    DESTINATION lib/systemd/system)
install(FILES packaging/tamblo-check.sysusers DESTINATION lib/sysusers.d RENAME tamblo-check.conf)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/packaging/tamblo-check.tmpfiles DESTINATION lib/tmpfiles.d
    RENAME tamblo-check.conf)
install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES packaging/tamblo-check.conf.example packaging/tamblo-check-alerts.yml
    DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
