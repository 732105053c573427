# `cmake --install build --prefix DIR` installs what a Java programmer needs,
# the examples, and nothing of the tests or benchmarks:
#   DIR/bin/                    tavrel-java (the launcher), pairscore
#   DIR/lib/                    libtavrel.so, libmpibind.so, libwarden.so
#   DIR/share/java/             tavrel.jar, mpibind.jar
#   DIR/share/doc/tavrel/api/   the API documentation of both packages
#   DIR/share/doc/tavrel/examples/
#                               the examples' jars (binding_examples.jar: Hello,
#                               Pi, Jacobi, TaskFarm; examples.jar: DeviceDemo)
#                               and their sources (binding/, device/)
# (the folders are GNUInstallDirs' BINDIR, LIBDIR, DATADIR and DOCDIR).
# tests/install checks this list against an installation.

install(TARGETS tavrel mpibind warden LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
# The libraries keep the run path to the MPI library they were linked with.
set_target_properties(tavrel mpibind warden PROPERTIES INSTALL_RPATH_USE_LINK_PATH ON)
install(TARGETS pairscore RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(PROGRAMS ${PROJECT_BINARY_DIR}/launcher/install/tavrel-java DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${TAVREL_JAR} ${MPIBIND_JAR} DESTINATION ${CMAKE_INSTALL_DATADIR}/java)
if(TAVREL_APIDOC)
  install(DIRECTORY ${TAVREL_APIDOC_DIR}/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/api)
endif()
if(TARGET binding_examples_jar)
  install(FILES ${BINDING_EXAMPLES_JAR} DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
  install(FILES ${BINDING_EXAMPLE_SOURCES} DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples/binding)
endif()
if(TARGET examples_jar)
  install(FILES ${DEVICE_EXAMPLES_JAR} DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
  install(FILES ${DEVICE_EXAMPLE_SOURCES} DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples/device)
endif()
