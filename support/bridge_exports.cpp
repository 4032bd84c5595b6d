// The host-procedure bridge's exports: each forwards to the bridge of the
// current application object; without one, ExecProcExt, GetErrorLength and
// GetError give 0 and the others do nothing. None lets an exception out.
#include "support/host_procedure_bridge.h"
#include "support/support_app.h"
#include "support/telsar32.h"

using qx::support::CHostProcedureBridge;
using qx::support::WithBridge;

// Forwards every argument unchanged, the password included; the lambda returns 0 only to give
// WithBridge a value, which this void export drops.
void InitProcExt(std::uint16_t procedure_type, const char* call_text, std::uint32_t host_handle,
                 const char* system_name, std::uint16_t router_index, const char* lu_alias,
                 const char* user_id, const char* password, std::uint16_t host_code_page,
                 std::uint16_t appc_buffer_length) {
  WithBridge(0, [&](CHostProcedureBridge& bridge) {
    bridge.InitProcExt(procedure_type, call_text, host_handle, system_name, router_index, lu_alias,
                       user_id, password, host_code_page, appc_buffer_length);
    return 0;
  });
}

// Same pattern as InitProcExt: the value buffer and its length pointer reach the bridge as given,
// and the 0 is discarded.
void SetParamProcExt(SQLSMALLINT fParamType, SQLSMALLINT fCType, SQLSMALLINT fSqlType,
                     SQLULEN cbColDef, SQLSMALLINT ibScale, SQLPOINTER rgbValue, SQLLEN cbValueMax,
                     SQLLEN* pcbValue) {
  WithBridge(0, [&](CHostProcedureBridge& bridge) {
    bridge.SetParamProcExt(fParamType, fCType, fSqlType, cbColDef, ibScale, rgbValue, cbValueMax,
                           pcbValue);
    return 0;
  });
}

std::int32_t ExecProcExt() {
  // The explicit std::int32_t fixes one result type for both paths: the bridge's own result, or
  // the 0 given first when there is no bridge.
  return WithBridge<std::int32_t>(
      0, [](CHostProcedureBridge& bridge) { return bridge.ExecProcExt(); });
}

std::int32_t GetErrorLength() {
  return WithBridge<std::int32_t>(
      0, [](CHostProcedureBridge& bridge) { return bridge.GetErrorLength(); });
}

std::int32_t GetError(char* buffer, std::int32_t size) {
  // The buffer and its size are captured by reference and pass through untouched.
  return WithBridge<std::int32_t>(
      0, [&](CHostProcedureBridge& bridge) { return bridge.GetError(buffer, size); });
}

// Does no bridge work; its result is whatever WaitCallback returns.
int DoNothing() { return qx::support::WaitCallback(); }
