# The precompiled headers: one for the libraries and one for the test code
# (theirs adds gtest and gmock), each built once by a holder target and
# reused by every target of its kind, which must share its compile options.
# Only system headers go in: the project's own change too often, and each
# file still includes what it uses.
set(TARN_PCH_HEADERS
  <algorithm> <atomic> <chrono> <cstdint> <cstdio> <cstdlib> <cstring> <functional> <map> <memory> <mutex>
  <set> <sstream> <string> <thread> <utility> <vector>
  <Poco/AutoPtr.h> <Poco/DOM/Document.h> <Poco/DOM/Element.h> <Poco/DOM/Node.h> <Poco/Exception.h> <Poco/File.h>
  <Poco/Format.h> <Poco/Thread.h> <Poco/Timer.h>)

function(tarn_add_pch_holders)
  if(NOT TARN_PCH)
    return()
  endif()
  set(anchor ${PROJECT_BINARY_DIR}/tarn_pch_anchor.cpp)
  if(NOT EXISTS ${anchor})
    file(WRITE ${anchor} "// The precompiled headers' holder targets compile only this file.\n")
  endif()
  add_library(tarn_pch_lib OBJECT ${anchor})
  target_link_libraries(tarn_pch_lib PRIVATE Poco::Foundation Poco::XML)
  target_precompile_headers(tarn_pch_lib PRIVATE ${TARN_PCH_HEADERS})
  if(TARN_BUILD_TESTS)
    find_package(GTest REQUIRED)
    add_library(tarn_pch_test OBJECT ${anchor})
    set_target_properties(tarn_pch_test PROPERTIES TARN_TEST_CODE ON)
    target_link_libraries(tarn_pch_test PRIVATE Poco::Foundation Poco::XML GTest::gtest GTest::gmock)
    target_precompile_headers(tarn_pch_test PRIVATE ${TARN_PCH_HEADERS} <gtest/gtest.h> <gmock/gmock.h>)
  endif()
endfunction()

# A library target's C++ files compile on the libraries' precompiled header.
# Only targets that use Poco: the header is built with Poco's defines, which
# GCC requires of every file that uses it.
function(tarn_library_pch target)
  if(TARN_PCH)
    target_precompile_headers(${target} REUSE_FROM tarn_pch_lib)
  endif()
endfunction()

# A target of test code: no fuzzer coverage (nothing of it runs under a
# fuzzer), and the tests' precompiled header.
function(tarn_test_code target)
  set_target_properties(${target} PROPERTIES TARN_TEST_CODE ON)
  if(TARN_PCH)
    target_precompile_headers(${target} REUSE_FROM tarn_pch_test)
  endif()
endfunction()

# One static library per source folder. Sources are picked up from the folder
# tree; a folder without sources yet becomes an interface library so that the
# dependency graph stays the same while the folder fills up. EXCLUDE drops
# sources matching a regex (a sub-folder with a target of its own), ONLY keeps
# just the sources matching one. NO_PCH leaves the precompiled header out (a
# library below Poco).
function(tarn_add_library name dir)
  cmake_parse_arguments(ARG "NO_PCH" "" "DEPS;EXCLUDE;ONLY" ${ARGN})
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
    if(NOT ARG_NO_PCH)
      tarn_library_pch(${name})
    endif()
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# One test executable per tests/ folder, every *_test.cpp in it (EXCLUDE
# drops those matching a regex); its tests carry its name as their label.
# TIMEOUT gives its tests a limit of their own instead of ctest's default.
function(tarn_add_tests name dir)
  cmake_parse_arguments(ARG "" "TIMEOUT" "DEPS;EXCLUDE" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${dir}/*_test.cpp)
  foreach(ex IN LISTS ARG_EXCLUDE)
    list(FILTER srcs EXCLUDE REGEX "${ex}")
  endforeach()
  if(NOT srcs)
    return()
  endif()
  add_executable(${name} ${srcs})
  target_link_libraries(${name} PRIVATE tarn_test_support tarn_setting_hooks ${ARG_DEPS} tarn_config GTest::gtest
    GTest::gmock GTest::gtest_main)
  tarn_test_code(${name})
  # Listing a sanitizer-built test program takes seconds on a busy machine;
  # the default limit of 5 s made ctest fail whole programs there.
  set(timeout)
  if(ARG_TIMEOUT)
    set(timeout TIMEOUT ${ARG_TIMEOUT})
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
    PROPERTIES LABELS ${name} ${timeout}
    ENVIRONMENT "TARN_SOURCE_DIR=${PROJECT_SOURCE_DIR};TARN_BINARY_DIR=${PROJECT_BINARY_DIR}")
endfunction()
