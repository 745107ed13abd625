# Writes a C++ source holding every file under ROOT as one entry of the
# program's resource table. The first folder below ROOT is the resource type,
# the rest of the path its name; both are stored upper-case, because lookups
# ignore case. Run as: cmake -DROOT=<dir> -DOUTPUT=<file.cpp> -P QxEmbedResources.cmake
if(NOT ROOT OR NOT OUTPUT)
  message(FATAL_ERROR "ROOT and OUTPUT are required")
endif()

file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${ROOT}" "${ROOT}/*")
list(FILTER files EXCLUDE REGEX "(^|/)CMakeLists\\.txt$")
list(FILTER files EXCLUDE REGEX "(^|/)\\.")
list(SORT files)

set(data "")
set(table "")
set(index 0)
foreach(rel IN LISTS files)
  string(FIND "${rel}" "/" slash)
  if(slash LESS 1)
    message(FATAL_ERROR "resource ${rel} lies directly in ${ROOT}: put it in a type folder")
  endif()
  string(SUBSTRING "${rel}" 0 ${slash} type)
  math(EXPR rest "${slash} + 1")
  string(SUBSTRING "${rel}" ${rest} -1 name)
  string(TOUPPER "${type}" type)
  string(TOUPPER "${name}" name)
  if(name MATCHES "[\"\\\\]")
    message(FATAL_ERROR "resource name ${rel} holds a quote or a backslash")
  endif()

  file(READ "${ROOT}/${rel}" hex HEX)
  string(LENGTH "${hex}" hexLength)
  math(EXPR size "${hexLength} / 2")
  # A trailing zero byte (not counted in the size) lets text readers stop safely.
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(APPEND data "alignas(16) const unsigned char kData${index}[] = {${bytes}0x00};\n")
  string(APPEND table "  {\"${type}\", \"${name}\", kData${index}, ${size}u},\n")
  math(EXPR index "${index} + 1")
endforeach()

set(content "// Generated from the files under res/; do not edit.\n")
string(APPEND content "#include \"Base/qxResourceTable.h\"\n\n")
string(APPEND content "namespace qx::utils {\nnamespace {\n\n${data}\n}  // namespace\n\n")
string(APPEND content "const EmbeddedResource kEmbeddedResources[] = {\n${table}  {nullptr, nullptr, nullptr, 0u},\n};\n")
string(APPEND content "const std::size_t kEmbeddedResourceCount = ${index};\n\n}  // namespace qx::utils\n")

# Rewriting an unchanged file would rebuild everything that depends on it.
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" previous)
  if(previous STREQUAL content)
    return()
  endif()
endif()
file(WRITE "${OUTPUT}" "${content}")
