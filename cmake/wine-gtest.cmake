# Test support for the Windows cross build: GoogleTest is built from Debian's
# source, and each test program is one CTest test run under wine (discovering
# the cases would start wine once per case at build time).
set(NUBO_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest source for the cross build")
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
add_subdirectory(${NUBO_GTEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

function(gtest_discover_tests target)
  add_test(NAME ${target} COMMAND ${target})
endfunction()
