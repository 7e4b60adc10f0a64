# One static library per source folder. Sources are picked up from the folder
# tree; a folder without sources yet becomes an interface library so that the
# dependency graph stays the same while the folder fills up. EXCLUDE drops
# sources matching a regex (a sub-folder with a target of its own), ONLY keeps
# just the sources matching one.
function(tarn_add_library name dir)
  cmake_parse_arguments(ARG "" "" "DEPS;EXCLUDE;ONLY" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.c)
  foreach(ex IN LISTS ARG_EXCLUDE)
    list(FILTER srcs EXCLUDE REGEX "${ex}")
  endforeach()
  foreach(keep IN LISTS ARG_ONLY)
    list(FILTER srcs INCLUDE REGEX "${keep}")
  endforeach()
  if(srcs)
    add_library(${name} STATIC ${srcs})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# One test executable per tests/ folder, every *_test.cpp in it (EXCLUDE
# drops those matching a regex); its tests carry its name as their label.
function(tarn_add_tests name dir)
  cmake_parse_arguments(ARG "" "" "DEPS;EXCLUDE" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${dir}/*_test.cpp)
  foreach(ex IN LISTS ARG_EXCLUDE)
    list(FILTER srcs EXCLUDE REGEX "${ex}")
  endforeach()
  if(NOT srcs)
    return()
  endif()
  add_executable(${name} ${srcs} ${PROJECT_SOURCE_DIR}/tests/support/setting_hooks.cpp)
  target_link_libraries(${name} PRIVATE tarn_test_support ${ARG_DEPS} tarn_config GTest::gtest GTest::gmock GTest::gtest_main)
  # Listing a sanitizer-built test program takes seconds on a busy machine;
  # the default limit of 5 s made ctest fail whole programs there.
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
    PROPERTIES LABELS ${name}
    ENVIRONMENT "TARN_SOURCE_DIR=${PROJECT_SOURCE_DIR};TARN_BINARY_DIR=${PROJECT_BINARY_DIR}")
endfunction()
