# The router adapters, EBCDIC tables and application object of WENDOK32
# (paths relative to drda/).
set(QX_DRDA_APPC_SOURCES
  appc/router_binding.cpp
  appc/ibm_router_transport.cpp
  appc/sna_server_transport.cpp
  appc/transport_factory.cpp
  appc/code_page_tables.cpp
  appc/library_app.cpp)
# Only the library holds the one application object; tests make their own.
set(QX_DRDA_APPC_INSTANCE_SOURCES appc/library_instance.cpp)
# The adapters load routers by name and show the load-failure box; the
# application object calls the conversation-pool library. (Tests that compile
# the sources themselves set QX_APPC_SOURCES_ONLY.)
if(NOT QX_APPC_SOURCES_ONLY)
  list(APPEND QX_DRDA_APPC_SOURCES ${QX_DRDA_APPC_INSTANCE_SOURCES})
  cmake_language(DEFER CALL target_link_libraries wendok32 PRIVATE qx_platform qx_ui fotrim32)
endif()
