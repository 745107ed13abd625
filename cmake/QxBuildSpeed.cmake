# What keeps the build short: each target's sources compile in batches (a unity
# build), the tests are listed when CTest starts, and a fast linker links.
#
#   CMAKE_UNITY_BUILD       ON by default: a target's .cpp files compile sixteen to a
#                           translation unit (CMAKE_UNITY_BUILD_BATCH_SIZE), in the
#                           order of their names. Files of one target therefore
#                           must not define the same name in an anonymous namespace
#                           (or as static), and a using-directive reaches the files
#                           after it: name helpers after their file's subject.
#                           -DCMAKE_UNITY_BUILD=OFF compiles each file alone.
#   QX_FAST_LINKER          ON by default: lld (or gold) instead of the default linker.
#
# Precompiled headers were measured on top of the batches and left out: a batch
# reads the standard and library headers once already, and a precompiled header
# per target saved no processor time over the whole build.

set(CMAKE_UNITY_BUILD ON CACHE BOOL "Compile each target's sources in batches")
set(CMAKE_UNITY_BUILD_BATCH_SIZE 16 CACHE STRING "Sources per batch of a unity build (0: a target's all)")

# The test programs tell CTest their tests when CTest starts, not after each
# link: a build whose tests run otherwise (the sanitizer stages run each program
# whole) does not start every program once to list them.
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)

# The linker: lld where the compiler can use it, else gold; both take a fraction
# of the default linker's time on the large test programs.
option(QX_FAST_LINKER "Link with lld (or gold) where available" ON)
if(QX_FAST_LINKER)
  include(CheckLinkerFlag)
  foreach(linker lld gold)
    check_linker_flag(CXX "-fuse-ld=${linker}" QX_LINKER_${linker})
    if(QX_LINKER_${linker})
      add_link_options(-fuse-ld=${linker})
      break()
    endif()
  endforeach()
endif()

# A program records only the shared libraries it uses: one that never opens a
# window does not load GTK and WebKitGTK, which the platform library links for
# its windows, at each of its starts (a tenth of a second of processor time, for
# each test of the test programs that CTest runs one process a test). The
# windows' file stays out of the batches for that (src/CMakeLists.txt).
add_link_options(LINKER:--as-needed)
