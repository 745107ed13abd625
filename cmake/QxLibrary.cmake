# One static library per source folder. Sources are picked up by glob so that
# adding a file needs no edit here; CONFIGURE_DEPENDS re-globs on every build.
# A folder without sources yet becomes an interface library of the same name.
function(qx_folder_library name folder)
  file(GLOB sources CONFIGURE_DEPENDS ${folder}/*.cpp ${folder}/*.c)
  list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR}/src)
  endif()
endfunction()

# Links a folder library with its dependencies, whichever kind it is.
function(qx_link name)
  get_target_property(kind ${name} TYPE)
  if(kind STREQUAL "INTERFACE_LIBRARY")
    target_link_libraries(${name} INTERFACE ${ARGN})
  else()
    target_link_libraries(${name} PUBLIC ${ARGN})
  endif()
endfunction()

# Tests never touch the real user's configuration (the registry store lives
# under XDG_CONFIG_HOME) nor the user's runtime folder (named mutexes, events and
# the come-forward sockets live under XDG_RUNTIME_DIR, which must be 0700); a test
# that needs a store or runtime folder of its own names one.
set(QX_TEST_RUNTIME_DIR "${CMAKE_BINARY_DIR}/test-runtime")
file(MAKE_DIRECTORY "${QX_TEST_RUNTIME_DIR}")
file(CHMOD "${QX_TEST_RUNTIME_DIR}" DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
set(QX_TEST_ENVIRONMENT "XDG_CONFIG_HOME=${CMAKE_BINARY_DIR}/test-config;XDG_RUNTIME_DIR=${QX_TEST_RUNTIME_DIR}")

# One test program per test folder, linked with the libraries of its own layer
# (those below come with them) and the test support it uses, nothing above.
function(qx_test_folder name folder)
  file(GLOB sources CONFIGURE_DEPENDS ${folder}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${ARGN} GTest::gtest GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${name} WORKING_DIRECTORY ${CMAKE_BINARY_DIR} DISCOVERY_TIMEOUT 60
                       PROPERTIES LABELS ${name} ENVIRONMENT "${QX_TEST_ENVIRONMENT}")
endfunction()
