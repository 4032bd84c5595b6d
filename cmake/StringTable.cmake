# Compiles a string table (resources/*.str) into C++.
# Line format:   <decimal id> "<text as a C string literal>"
# Blank lines and lines starting with # are ignored.
file(STRINGS ${INPUT} lines ENCODING UTF-8)
set(body "")
foreach(line IN LISTS lines)
  if(line MATCHES "^[ \t]*(#.*)?$")
    continue()
  endif()
  if(NOT line MATCHES "^[ \t]*([0-9]+)[ \t]+(\".*\")[ \t]*$")
    message(FATAL_ERROR "${INPUT}: bad string-table line: ${line}")
  endif()
  string(APPEND body "  {${CMAKE_MATCH_1}u, ${CMAKE_MATCH_2}},\n")
endforeach()
file(WRITE ${OUTPUT}.tmp
"// Generated from ${INPUT}; edit that file instead.\n#include \"resources/string_table.h\"\n\nnamespace qx::resources {\nnamespace {\nconst StringEntry kEntries[] = {\n${body}  {0u, nullptr},  // sentinel, not counted\n};\n}  // namespace\nconst StringTable ${NAME}{kEntries, sizeof kEntries / sizeof kEntries[0] - 1};\n}  // namespace qx::resources\n")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
