# Warnings are on everywhere and kept at zero.
add_compile_options(-Wall -Wextra)
if(QX_WERROR)
  add_compile_options(-Werror)
endif()
# Everything is hidden unless a version script or QX_EXPORT says otherwise.
set(CMAKE_C_VISIBILITY_PRESET hidden)
set(CMAKE_CXX_VISIBILITY_PRESET hidden)
set(CMAKE_VISIBILITY_INLINES_HIDDEN ON)

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  set(CMAKE_C_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
endif()

# qx_exported_library(target OUTPUT name VERSION_SCRIPT file SOURCES ...)
# A deliverable shared library: exact exports from a version script, internal
# calls bound inside the library so that libodbc's same-named symbols never win.
function(qx_exported_library target)
  cmake_parse_arguments(A "" "OUTPUT;VERSION_SCRIPT" "SOURCES" ${ARGN})
  add_library(${target} SHARED ${A_SOURCES})
  set_target_properties(${target} PROPERTIES OUTPUT_NAME ${A_OUTPUT} PREFIX "lib")
  target_link_options(${target} PRIVATE -Wl,-Bsymbolic-functions -Wl,--no-undefined)
  if(A_VERSION_SCRIPT)
    target_link_options(${target} PRIVATE -Wl,--version-script=${A_VERSION_SCRIPT})
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${A_VERSION_SCRIPT})
  endif()
endfunction()
