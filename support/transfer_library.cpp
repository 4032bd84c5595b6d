// The support library's binding of RISPEL32: load by name, guarded calls.
#include "support/transfer_library.h"

#include "contract/rispel32.h"
#include "ui/driver_message_box.h"
#include "ui/message_box.h"

namespace qx::support {
namespace {

// An address inside the library that holds this binding: the transfer
// library is looked for beside it first.
const void* BindingAnchor() { return reinterpret_cast<const void*>(&BindingAnchor); }

}  // namespace

std::uint16_t RouterTypeOfIndex(std::uint16_t router_index) {
  // Unlike the driver's binding, index 3 is passed as router type 1.
  constexpr std::uint16_t kRouterTypes[] = {2, 1, 1, 1, 3};
  return router_index < std::size(kRouterTypes) ? kRouterTypes[router_index] : 0;
}

TransferLibrary::TransferLibrary(std::string dll_name) : dll_name_(std::move(dll_name)) {}

TransferLibrary::~TransferLibrary() { UnloadTransferLibrary(); }

void TransferLibrary::LoadTransferLibrary() {
  if (module_) return;
  // There is no system box for a missing file to suppress here.
  module_ = qx::platform::Library::Load(dll_name_, BindingAnchor());
  if (!module_) {
    entries_ = TransferEntryTable{};
    qx::ui::DriverMessageBox(nullptr, "Tried unsuccessfully to load " + dll_name_,
                             "XFER LIBRARY Error!", qx::ui::kOk);
    return;
  }
  // Bound but never called: STF_Init, as this binding leaves the library's
  // traces as they are.
  entries_.Bind(*module_);
}

void TransferLibrary::UnloadTransferLibrary() {
  entries_ = TransferEntryTable{};
  module_.reset();
}

std::uint16_t TransferLibrary::Request(std::uint16_t router_index, const char* lu_alias,
                                       const char* system_name, const char* user_id,
                                       const char* password, std::uint16_t kind, const char* text,
                                       std::uint32_t ccsid, std::uint16_t buffer_length,
                                       std::int32_t* handle) {
  if (!module_) LoadTransferLibrary();
  auto request = entries_.request;
  if (!module_ || request == nullptr) return kTransferMissing;
  return static_cast<std::uint16_t>(request(RouterTypeOfIndex(router_index), lu_alias, system_name,
                                            user_id, password, kind, text, ccsid, buffer_length,
                                            handle));
}

std::uint16_t TransferLibrary::Fetch(std::int32_t handle, std::uint16_t kind, void** data,
                                     std::uint16_t** length) {
  auto fetch = entries_.fetch;
  if (!module_ || fetch == nullptr) return kTransferMissing;
  return static_cast<std::uint16_t>(fetch(handle, kind, data, length));
}

std::uint16_t TransferLibrary::Send(std::int32_t handle, const void* record, std::uint16_t length) {
  auto send = entries_.send;
  if (!module_ || send == nullptr) return kTransferMissing;
  return static_cast<std::uint16_t>(send(handle, record, length));
}

void TransferLibrary::AsciiToEbcdic(std::int32_t handle, void* destination, const void* source,
                                    std::uint16_t length) {
  auto convert = entries_.ascii_to_ebcdic;
  if (module_ && convert != nullptr) convert(handle, destination, source, length);
}

}  // namespace qx::support
