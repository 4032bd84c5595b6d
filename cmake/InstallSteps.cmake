# Runs at install time (from cmake/Install.cmake): puts the libraries and
# programs in place with their debug information split off, ODBC.INF beside
# them, and an odbcinst.ini template from ODBC.INF with the installed files'
# full paths.
#
# An installed file is only ever replaced whole: each one is made complete
# (stripped and linked to its debug file) under a temporary name in its own
# directory and then renamed over its place. Applications that load the
# driver while it is installed again keep mapping the file they opened, or
# open the new one whole; a file written where it is installed (as
# `objcopy --strip-debug` on the installed file does, in place) is changed
# under the pages they have mapped and kills them.
if(IS_ABSOLUTE "${QX_INSTALL_DIR}")
  set(qx_dir "${QX_INSTALL_DIR}")
else()
  set(qx_dir "${CMAKE_INSTALL_PREFIX}/${QX_INSTALL_DIR}")
endif()
set(qx_staged "$ENV{DESTDIR}${qx_dir}")
set(qx_program_permissions OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                           WORLD_READ WORLD_EXECUTE)
set(qx_data_permissions OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
file(MAKE_DIRECTORY "${qx_staged}")

# A name beside `place` for its next content: hidden, never an installed
# name, and apart from another install's running at the same time.
function(qx_temporary_name place out)
  get_filename_component(dir "${place}" DIRECTORY)
  get_filename_component(name "${place}" NAME)
  string(RANDOM LENGTH 12 ALPHABET "0123456789abcdef" suffix)
  set(${out} "${dir}/.${name}.${suffix}" PARENT_SCOPE)
endfunction()

# Renames the complete `temporary` over `place` with the given permissions,
# and lists `place` among the installed files (install_manifest.txt).
function(qx_put_in_place temporary place)
  file(CHMOD "${temporary}" PERMISSIONS ${ARGN})
  file(RENAME "${temporary}" "${place}" RESULT rc)
  if(NOT rc EQUAL 0)
    file(REMOVE "${temporary}")
    message(FATAL_ERROR "cannot put ${place} in place: ${rc}")
  endif()
  set(CMAKE_INSTALL_MANIFEST_FILES ${CMAKE_INSTALL_MANIFEST_FILES} "${place}" PARENT_SCOPE)
  message(STATUS "Installing: ${place}")
endfunction()

# A copy of `source` put in place as `place`.
function(qx_install_copy source place)
  qx_temporary_name("${place}" temporary)
  file(COPY_FILE "${source}" "${temporary}" RESULT rc)
  if(NOT rc EQUAL 0)
    file(REMOVE "${temporary}")
    message(FATAL_ERROR "cannot copy ${source} beside ${place}: ${rc}")
  endif()
  qx_put_in_place("${temporary}" "${place}" ${ARGN})
  set(CMAKE_INSTALL_MANIFEST_FILES ${CMAKE_INSTALL_MANIFEST_FILES} PARENT_SCOPE)
endfunction()

# Debug information: kept in .debug/<file>.debug, the installed file stripped
# and linked to it. The debug file takes its place first, since the link
# names it and carries its checksum; both are made from the build tree's
# file, never from an installed one.
if(QX_OBJCOPY)
  file(MAKE_DIRECTORY "${qx_staged}/.debug")
else()
  message(WARNING "no objcopy: the installed files keep their debug information")
endif()
foreach(source IN LISTS QX_INSTALLED_SOURCES)
  get_filename_component(name "${source}" NAME)
  set(place "${qx_staged}/${name}")
  if(NOT QX_OBJCOPY)
    qx_install_copy("${source}" "${place}" ${qx_program_permissions})
    continue()
  endif()
  set(debug "${qx_staged}/.debug/${name}.debug")
  qx_temporary_name("${debug}" temporary)
  execute_process(COMMAND "${QX_OBJCOPY}" --only-keep-debug "${source}" "${temporary}"
                  RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    file(REMOVE "${temporary}")
    message(FATAL_ERROR "cannot keep the debug information of ${source}")
  endif()
  qx_put_in_place("${temporary}" "${debug}" ${qx_data_permissions})
  qx_temporary_name("${place}" temporary)
  execute_process(COMMAND "${QX_OBJCOPY}" --strip-debug --strip-unneeded
                          "--add-gnu-debuglink=${debug}" "${source}" "${temporary}"
                  RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    file(REMOVE "${temporary}")
    message(FATAL_ERROR "cannot strip ${source}")
  endif()
  qx_put_in_place("${temporary}" "${place}" ${qx_program_permissions})
endforeach()

qx_install_copy("${QX_INF}" "${qx_staged}/ODBC.INF" ${qx_data_permissions})

# The template: ODBC.INF's driver sections, with "Driver" and "Setup" naming
# the installed files by their full paths, for `odbcinst -i -d -f`.
file(STRINGS "${QX_INF}" lines)
set(template "; The driver's section of odbcinst.ini for the files installed in ${qx_dir}.\n")
string(APPEND template "; gantel32 (beside this file) registers it; so does: odbcinst -i -d -f <this file>\n")
set(in_driver_section FALSE)
foreach(line IN LISTS lines)
  if(line MATCHES "^[ \t]*;" OR line MATCHES "^[ \t]*$")
    continue()
  endif()
  if(line MATCHES "^[ \t]*\\[(.*)\\][ \t]*$")
    if(CMAKE_MATCH_1 STREQUAL "ODBC Drivers")
      set(in_driver_section FALSE)
    else()
      set(in_driver_section TRUE)
      string(APPEND template "\n[${CMAKE_MATCH_1}]\n")
    endif()
    continue()
  endif()
  if(NOT in_driver_section)
    continue()
  endif()
  if(line MATCHES "^[ \t]*(Driver|Setup)[ \t]*=[ \t]*(.*[^ \t])[ \t]*$")
    string(APPEND template "${CMAKE_MATCH_1}=${qx_dir}/${CMAKE_MATCH_2}\n")
  else()
    string(APPEND template "${line}\n")
  endif()
endforeach()
qx_temporary_name("${qx_staged}/odbcinst.ini.template" temporary)
file(WRITE "${temporary}" "${template}")
qx_put_in_place("${temporary}" "${qx_staged}/odbcinst.ini.template" ${qx_data_permissions})
