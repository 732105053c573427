# Helpers shared by the native modules, the tests and the benchmarks.

# A JNI library: shared, C++17, JNI headers only (no libjvm), generated
# headers of the Java front on the include path.
function(add_jni_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;HEADERS_FROM;LIBS" ${ARGN})
  add_library(${name} SHARED ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${JNI_INCLUDE_DIRS} ${CMAKE_CURRENT_SOURCE_DIR})
  foreach(h IN LISTS ARG_HEADERS_FROM)
    target_link_libraries(${name} PRIVATE ${h})
  endforeach()
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  # Undefined symbols are link errors, not load-time surprises inside a JVM.
  target_link_options(${name} PRIVATE -Wl,--no-undefined)
endfunction()

# Adds every folder below the current one that has a CMakeLists.txt of its own.
function(add_each_subdirectory)
  file(GLOB _dirs LIST_DIRECTORIES true ${CMAKE_CURRENT_SOURCE_DIR}/*)
  foreach(d IN LISTS _dirs)
    if(EXISTS ${d}/CMakeLists.txt)
      add_subdirectory(${d})
    endif()
  endforeach()
endfunction()
