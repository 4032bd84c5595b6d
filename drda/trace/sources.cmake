# The trace file, the data-stream trace and the APPC verb trace of WENDOK32
# (paths relative to drda/). They are compiled with the DDM layer, whose
# flows write the traces.
set(QX_DRDA_TRACE_SOURCES
  trace/tracer.cpp
  trace/stream_tracer.cpp
  trace/appc_verb_tracer.cpp
  trace/trace_state.cpp)
