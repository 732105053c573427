# The API documentation of packages tavrel and mpi: javadoc with every
# doclint check on and every warning an error (cmake/javadoc.sh), so a
# broken reference, bad HTML, or a public or protected class, field or
# method without a comment or without its @param, @return or @throws tags
# fails the build. Part of the default build (so of scripts/test.sh and
# CI); `cmake --build build --target apidoc` builds it alone, into
# build/apidoc (open build/apidoc/index.html).
option(TAVREL_APIDOC "Build the API documentation with javadoc (doclint on)" ON)
if(NOT TAVREL_APIDOC)
  return()
endif()
if(NOT Java_JAVADOC_EXECUTABLE)
  message(FATAL_ERROR "javadoc not found: install a full JDK, or configure with -DTAVREL_APIDOC=OFF")
endif()

set(TAVREL_APIDOC_DIR ${CMAKE_BINARY_DIR}/apidoc CACHE INTERNAL "")
set(TAVREL_JAVADOC_SCRIPT ${PROJECT_SOURCE_DIR}/cmake/javadoc.sh CACHE INTERNAL "")
file(GLOB _apidoc_sources CONFIGURE_DEPENDS
     ${PROJECT_SOURCE_DIR}/java/tavrel/*.java ${PROJECT_SOURCE_DIR}/java/mpi/*.java)
set(_overview ${PROJECT_SOURCE_DIR}/docs/api-overview.html)
add_custom_command(
  OUTPUT ${TAVREL_APIDOC_DIR}/index.html
  COMMAND sh ${TAVREL_JAVADOC_SCRIPT} ${Java_JAVADOC_EXECUTABLE} ${PROJECT_SOURCE_DIR}/java
          ${TAVREL_APIDOC_DIR} ${PROJECT_VERSION} ${_overview}
  DEPENDS ${_apidoc_sources} ${_overview} ${TAVREL_JAVADOC_SCRIPT}
  COMMENT "API documentation (javadoc, doclint on) into ${TAVREL_APIDOC_DIR}"
  VERBATIM)
add_custom_target(apidoc ALL DEPENDS ${TAVREL_APIDOC_DIR}/index.html)
