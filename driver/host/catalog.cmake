# The catalog's pure rules: arguments and request texts, the row stores and
# caches, result columns and record decoding (tested alone).
add_library(qx_host_catalog STATIC
  ${CMAKE_CURRENT_LIST_DIR}/catalog_names.cpp
  ${CMAKE_CURRENT_LIST_DIR}/catalog_store.cpp
  ${CMAKE_CURRENT_LIST_DIR}/catalog_values.cpp
  ${CMAKE_CURRENT_LIST_DIR}/index_readers.cpp)
set_target_properties(qx_host_catalog PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_include_directories(qx_host_catalog PUBLIC ${PROJECT_SOURCE_DIR} ${ODBC_INCLUDE_DIR})
target_link_libraries(qx_host_catalog PUBLIC qx_host_convert qx_shared)
