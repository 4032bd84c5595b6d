// The setup library's application object and its router library.
#include "setup/setup_app.h"

#include <algorithm>
#include <cstring>

namespace qx::setup {

namespace {
CSetupApp g_app;
}  // namespace

CSetupApp& SetupApp() { return g_app; }

CSetupApp::~CSetupApp() {
  // The exit step: the router library goes before the library itself.
  query_systems_ = nullptr;
  router_.reset();
}

void CSetupApp::LoadRouterLibrary() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (router_ != nullptr) return;
  router_ = platform::Library::Load(kRouterLibrary, reinterpret_cast<const void*>(&SetupApp));
  query_systems_ =
      router_ ? router_->Entry<outside::ehnappc::QuerySystemsFn>("EHNAPPC_QuerySystems") : nullptr;
}

std::uint16_t CSetupApp::QuerySystems(std::uint16_t* count, char* names) {
  outside::ehnappc::QuerySystemsFn query = nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    query = router_ != nullptr ? query_systems_ : nullptr;
  }
  if (query == nullptr) return outside::ehnappc::kUnsuccessful;
  return query(0, count, names);
}

std::vector<std::string> CSetupApp::HostSystems() {
  using outside::ehnappc::kMaxSystems;
  using outside::ehnappc::kSystemNameSlot;
  LoadRouterLibrary();
  std::vector<char> buffer(kMaxSystems * kSystemNameSlot, '\0');
  std::uint16_t count = 0;
  std::vector<std::string> systems;
  if (QuerySystems(&count, buffer.data()) != outside::ehnappc::kOk) return systems;
  const int n = std::min<int>(count, kMaxSystems);
  for (int i = 0; i < n; ++i) {
    const char* slot = buffer.data() + i * kSystemNameSlot;
    // Each name is the text at the start of its slot, ended by a NUL or by
    // the slot's end.
    systems.emplace_back(slot, strnlen(slot, kSystemNameSlot));
  }
  return systems;
}

}  // namespace qx::setup
