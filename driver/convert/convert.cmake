# Conversion of result columns and parameters: host type mapping, result
# description, GetData conversion (query and catalog values alike) and the
# parameter rules. Plain functions over host forms and a small statement interface, so
# that they are tested alone.
add_library(qx_host_convert STATIC
  ${CMAKE_CURRENT_LIST_DIR}/type_mapping.cpp
  ${CMAKE_CURRENT_LIST_DIR}/result_description.cpp
  ${CMAKE_CURRENT_LIST_DIR}/getdata_conversion.cpp
  ${CMAKE_CURRENT_LIST_DIR}/parameter_rules.cpp
  ${CMAKE_CURRENT_LIST_DIR}/parameter_values.cpp)
set_target_properties(qx_host_convert PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_include_directories(qx_host_convert PUBLIC ${PROJECT_SOURCE_DIR} ${ODBC_INCLUDE_DIR})
target_link_libraries(qx_host_convert PUBLIC qx_shared)
