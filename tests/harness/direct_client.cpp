/*
 * Loads the driver's shared library from the directory named by QX_BIN_DIR and resolves its most
 * used exports into the client's function pointers. The library stays loaded until the client is
 * destroyed. Load has to succeed before any pointer, Symbol or Resolve is used. GetError wraps a
 * single SQLError call into one Diagnostic value.
 */
#include "tests/harness/direct_client.h"

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>

namespace qx::testing {

// The result is null with error filled from either the environment check or dlerror. Pointers
// whose export is missing stay null, because Resolve passes on whatever dlsym returns.
std::unique_ptr<DirectClient> DirectClient::Load(std::string* error) {
  const char* dir = std::getenv("QX_BIN_DIR");
  if (dir == nullptr) {
    if (error) *error = "QX_BIN_DIR is not set";
    return nullptr;
  }
  const std::string path = (std::filesystem::path(dir) / "libmorven32.so").string();
  // RTLD_LOCAL: the driver's SQL* names must not stand in for anyone else's.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    if (error) *error = dlerror();
    return nullptr;
  }
  // From here the client owns the handle, and its destructor calls dlclose, so dropping the
  // pointer unloads the library.
  std::unique_ptr<DirectClient> client(new DirectClient(handle));
  client->AllocEnv = client->Resolve<decltype(AllocEnv)>("SQLAllocEnv");
  client->FreeEnv = client->Resolve<decltype(FreeEnv)>("SQLFreeEnv");
  client->AllocConnect = client->Resolve<decltype(AllocConnect)>("SQLAllocConnect");
  client->FreeConnect = client->Resolve<decltype(FreeConnect)>("SQLFreeConnect");
  client->Connect = client->Resolve<decltype(Connect)>("SQLConnect");
  client->Disconnect = client->Resolve<decltype(Disconnect)>("SQLDisconnect");
  client->AllocStmt = client->Resolve<decltype(AllocStmt)>("SQLAllocStmt");
  client->FreeStmt = client->Resolve<decltype(FreeStmt)>("SQLFreeStmt");
  client->Fetch = client->Resolve<decltype(Fetch)>("SQLFetch");
  client->MoreResults = client->Resolve<decltype(MoreResults)>("SQLMoreResults");
  client->Cancel = client->Resolve<decltype(Cancel)>("SQLCancel");
  client->Transact = client->Resolve<decltype(Transact)>("SQLTransact");
  client->Error = client->Resolve<decltype(Error)>("SQLError");
  return client;
}

DirectClient::~DirectClient() { dlclose(handle_); }

void* DirectClient::Symbol(const char* name) const { return dlsym(handle_, name); }

DirectClient::Diagnostic DirectClient::GetError(SQLHENV henv, SQLHDBC hdbc, SQLHSTMT hstmt) const {
  Diagnostic d;
  SQLCHAR state[6] = {};
  SQLCHAR message[SQL_MAX_MESSAGE_LENGTH] = {};
  // SQLError writes at most sizeof message bytes. The zero-filled arrays make state and message
  // read as empty strings when the call hands nothing out.
  d.rc = Error(henv, hdbc, hstmt, state, &d.native_error, message, sizeof message, &d.length);
  d.state = reinterpret_cast<const char*>(state);
  d.message = reinterpret_cast<const char*>(message);
  return d;
}

}  // namespace qx::testing
