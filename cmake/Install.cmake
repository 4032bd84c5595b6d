# `cmake --install`: the deliverables, the stand-ins of the outside libraries
# they load, the dialog plug-in, the installer's ODBC.INF and an odbcinst.ini
# template go into one directory under the prefix, since each of them loads
# its siblings from beside itself. Debug information is split off into the
# directory's .debug/ (found there by debuggers through a debug link).
set(QX_INSTALL_DIR "lib/qx400" CACHE STRING "Directory under the install prefix for the libraries and programs")

set(qx_installed "")
foreach(target morven32 telsar32 wendok32 lumbra32 gantel32 kavira32
               e32appc ehnap32 wappc32 wincsv32 fotrim32 rispel32 qx_ui_fltk)
  if(TARGET ${target})
    list(APPEND qx_installed ${target})
  endif()
endforeach()

# What `cmake --install` needs built, as one target (docs/using.md): a tree
# built only in part, as the demo leaves it, builds the rest with it.
add_custom_target(installables)
add_dependencies(installables ${qx_installed})

# In the build tree they carry the run path they are installed with, "$ORIGIN"
# alone. Left to itself CMake pads a build tree's run path with empty
# entries, to make room for rewriting it in place at install; an empty entry
# means the current directory, so a program or library run from the build
# tree would load a library planted wherever it is run from.
set_target_properties(${qx_installed} PROPERTIES BUILD_WITH_INSTALL_RPATH ON)

# Each file is put in place by cmake/InstallSteps.cmake, not by install(TARGETS)
# or install(FILES): those write the new file under its installed name, where
# an application loading the driver meanwhile maps a file cut short.
set(qx_installed_sources "")
foreach(target IN LISTS qx_installed)
  list(APPEND qx_installed_sources "$<TARGET_FILE:${target}>")
endforeach()
install(CODE "
  set(QX_INSTALL_DIR \"${QX_INSTALL_DIR}\")
  set(QX_INSTALLED_SOURCES \"${qx_installed_sources}\")
  set(QX_OBJCOPY \"${CMAKE_OBJCOPY}\")
  set(QX_INF \"${PROJECT_SOURCE_DIR}/setup/ODBC.INF\")
  include(\"${PROJECT_SOURCE_DIR}/cmake/InstallSteps.cmake\")
")
