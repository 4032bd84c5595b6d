// CSetupApp, the setup library's application object: it owns the IBM router
// library, loaded on first need for the host system list of the setup dialog
// and kept until the setup library is unloaded.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "contract/ehnappc_api.h"
#include "platform/library.h"

namespace qx::setup {

class CSetupApp {
 public:
  static constexpr char kRouterLibrary[] = "E32APPC.DLL";

  CSetupApp() = default;
  ~CSetupApp();
  CSetupApp(const CSetupApp&) = delete;
  CSetupApp& operator=(const CSetupApp&) = delete;

  // Loads the router library when it is not loaded yet and looks up its
  // system query; a failed load leaves both unset (and is tried again later).
  void LoadRouterLibrary();

  // EHNAPPC_QuerySystems(0, count, names) through the loaded entry; 7
  // (unsuccessful) when the library or the entry is missing.
  std::uint16_t QuerySystems(std::uint16_t* count, char* names);

  // The host systems the router knows (at most 32), loading the router
  // library first when needed; empty when it is missing or answers an error.
  std::vector<std::string> HostSystems();

  bool router_loaded() const { return router_ != nullptr; }

 private:
  std::mutex mutex_;
  std::unique_ptr<platform::Library> router_;
  outside::ehnappc::QuerySystemsFn query_systems_ = nullptr;
};

// The one application object, built when the library is loaded.
CSetupApp& SetupApp();

}  // namespace qx::setup
