# The compiler's checks on our own code: the warnings every build shows, warnings
# as errors where asked (CI), and the run-time sanitizers of the checking builds.
#
#   QX_WERROR    ON turns every warning into an error (OFF by default, ON in CI).
#   QX_SANITIZE  a list for -fsanitize=, e.g. "address,undefined" or "thread";
#                empty by default. Meant for clang with -O1 -gline-tables-only
#                (scripts/test configures the checking builds so).

option(QX_WERROR "Treat compiler warnings as errors" OFF)
set(QX_SANITIZE "" CACHE STRING "Sanitizers to build with (-fsanitize=...), e.g. address,undefined or thread")

# Applied to every target of this project; the headers of the libraries we use
# come in as system headers and stay quiet.
add_compile_options(
  -Wall -Wextra
  -Wshadow                 # a name hiding another: the wrong one gets used
  -Wnon-virtual-dtor       # polymorphic classes deleted through a base
  -Woverloaded-virtual     # an override that misses its base by its signature
  -Wimplicit-fallthrough   # a switch case running into the next by accident
  -Wformat=2               # printf-style formats that are not literals
  -Wcast-qual              # a cast that drops const
  -Wmissing-declarations   # a function with external linkage but no declaration: a typo or a missing static
)
if(QX_WERROR)
  add_compile_options(-Werror)
endif()

if(QX_SANITIZE)
  add_compile_options(-fsanitize=${QX_SANITIZE} -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${QX_SANITIZE})
  if(QX_SANITIZE MATCHES "undefined")
    # A finding stops the program, so that a test sees it as a failure.
    add_compile_options(-fno-sanitize-recover=all)
  endif()
endif()

# The option that makes a shared library insist on having every symbol defined;
# under a sanitizer or the fuzzer's coverage the run time's symbols come from the
# program instead.
if(QX_SANITIZE OR QX_FUZZ OR CMAKE_CXX_FLAGS MATCHES "-fsanitize")
  set(QX_NO_UNDEFINED_LINK_OPTION "")
else()
  set(QX_NO_UNDEFINED_LINK_OPTION "-Wl,--no-undefined")
endif()
