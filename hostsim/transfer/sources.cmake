# The host's file-transfer function, compiled into the simulated host's core.
target_sources(qx_hostsim_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/extract_catalog.cpp
  ${CMAKE_CURRENT_LIST_DIR}/record_forms.cpp
  ${CMAKE_CURRENT_LIST_DIR}/replace_upload.cpp
  ${CMAKE_CURRENT_LIST_DIR}/transfer_session.cpp)
target_link_libraries(qx_hostsim_core PUBLIC qx_transfer_wire)
