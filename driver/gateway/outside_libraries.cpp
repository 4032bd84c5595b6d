// Loading WENDOK32, RISPEL32 and the IBM router library by name, binding their
// entries once, and the guarded calls through those entries.
#include "driver/gateway/outside_libraries.h"

#include <algorithm>
#include <iterator>

#include "platform/profile.h"
#include "platform/trace_file.h"
#include "platform/windows_dir.h"
#include "ui/driver_message_box.h"

namespace qx::driver {

namespace {
// Settings file from which ReadTraceSettings takes each library's trace switches and trace file
// name.
constexpr const char* kSettingsFile = "QX400.INI";
// Longest trace file name handed to a library's init; a longer name is cut to this many
// characters.
constexpr std::size_t kMaxTraceFile = 256;

constexpr const char* kDrdaLibraryName = "WENDOK32.DLL";
constexpr const char* kTransferLibraryName = "RISPEL32.DLL";
constexpr const char* kRouterLibraryName = "E32APPC.DLL";

// The one table of router types, by APPCRouter index.
constexpr std::uint16_t kRouterTypes[] = {2, 1, 1, 4, 3};

// Shows an ownerless OK box naming the library that failed; the caption tells which of the three
// it was.
void ShowLoadFailure(const char* library, const char* caption) {
  qx::ui::DriverMessageBox(nullptr, std::string("Tried unsuccessfully to load ") + library, caption,
                           qx::ui::kOk);
}

// The trace switches and file of one section of the settings file, as the
// library's initialisation takes them; false without a Windows directory
// (the library is then not initialised).
struct TraceSettings {
  std::uint16_t appc = 0;
  std::uint16_t library = 0;
  std::string file;
};
bool ReadTraceSettings(const char* section, const char* library_key, const char* default_file,
                       TraceSettings& out) {
  if (qx::platform::WindowsDirectory().empty()) return false;
  // A switch is 1 only when the settings file holds exactly 1, so 2 or -1 leaves that trace off.
  out.appc = qx::platform::GetProfileInt(kSettingsFile, section, "APPCTrace", 0) == 1 ? 1 : 0;
  out.library = qx::platform::GetProfileInt(kSettingsFile, section, library_key, 0) == 1 ? 1 : 0;
  out.file = qx::platform::GetProfileString(kSettingsFile, section, "TraceFile", default_file)
                 .substr(0, kMaxTraceFile);
  return true;
}

// Fn is deduced from the entry member, so each export is fetched with the pointer type its slot
// declares; every call below compares its entry with nullptr before use.
template <typename Fn>
void Bind(const qx::platform::Library& library, const char* name, Fn& entry) {
  entry = library.Entry<Fn>(name);
}
}  // namespace

// An index past the table answers 0 instead of reading beyond it; index 3 gives 4.
std::uint16_t RouterTypeOf(std::uint16_t router_index) {
  return router_index < std::size(kRouterTypes) ? kRouterTypes[router_index] : 0;
}

// Cuts the name at a comma, or at the earlier of the first dot and first slash when that comes
// before the comma. "LIB.FILE,X" has its dot at 3 before the comma at 8, giving "LIB"; "LIB/FILE"
// gives "LIB". A name with no separator, or starting with one, comes back whole, since position 0
// is read as no cut.
std::string CollectionOf(const std::string& database) {
  std::size_t kept = database.find(',');
  if (kept == std::string::npos) kept = 0;
  std::size_t d = database.find('.');
  const std::size_t slash = database.find('/');
  if (d == std::string::npos || (slash != std::string::npos && slash < d)) d = slash;
  if (d != std::string::npos && (d < kept || kept == 0)) kept = d;
  return kept == 0 ? database : database.substr(0, kept);
}

// The address of this function itself is a point inside the driver's own module, handed to every
// Library::Load and FindLoaded here.
const void* DriverModuleAnchor() { return reinterpret_cast<const void*>(&DriverModuleAnchor); }

// ---------------------------------------------------------------- WENDOK32

void DrdaLibrary::Load() {
  // Loading happens once; a second Load while loaded changes nothing, trace initialisation
  // included.
  if (library_) return;
  library_ = qx::platform::Library::Load(kDrdaLibraryName, DriverModuleAnchor());
  if (!library_) {
    ShowLoadFailure(kDrdaLibraryName, "DRDA LIBRARY Error!");
    // After a failure every entry is reset, so each wrapper below finds null and answers kMissing
    // or its own neutral value.
    entries_ = Entries{};
    return;
  }
  const qx::platform::Library& l = *library_;
  Bind(l, "DRDA_EbcdicToAnsi", entries_.ebcdic_to_ansi);
  Bind(l, "DRDA_Init", entries_.init);
  Bind(l, "DRDA_Connect", entries_.connect);
  Bind(l, "DRDA_ConnectWithWait", entries_.connect_with_wait);
  Bind(l, "DRDA_SetPartnerWait", entries_.set_partner_wait);
  Bind(l, "DRDA_Disconnect", entries_.disconnect);
  Bind(l, "DRDA_PrepareSelect", entries_.prepare_select);
  Bind(l, "DRDA_PrepareExecute", entries_.prepare_execute);
  Bind(l, "DRDA_Select", entries_.select);
  Bind(l, "DRDA_SelectWithParams", entries_.select_with_params);
  Bind(l, "DRDA_Execute", entries_.execute);
  Bind(l, "DRDA_ExecuteWithParams", entries_.execute_with_params);
  Bind(l, "DRDA_ExecDirect", entries_.exec_direct);
  Bind(l, "DRDA_Fetch", entries_.fetch);
  Bind(l, "DRDA_DescribeColumn", entries_.describe_column);
  Bind(l, "DRDA_Close", entries_.close);
  Bind(l, "DRDA_Commit", entries_.commit);
  Bind(l, "DRDA_Rollback", entries_.rollback);
  Bind(l, "DRDA_ErrorMsg", entries_.error_msg);
  Bind(l, "DRDA_OSVersion", entries_.os_version);
  Bind(l, "DRDA_FailureKind", entries_.failure_kind);
  DRDA_CancelWaits_t cancel = nullptr;
  Bind(l, "DRDA_CancelWaits", cancel);
  // The cancel entry lives outside entries_ behind store and load, so CancelWaits reads it without
  // Guarded; Unload clears it first.
  cancel_waits_.store(cancel);
  TraceSettings trace;
  if (ReadTraceSettings("DRDA TRACE SECTION", "DRDATrace", "\\DRDA.TRC", trace) &&
      entries_.init != nullptr)
    entries_.init(trace.appc, trace.library, trace.file.c_str());
}

void DrdaLibrary::Unload() {
  // Cleared before the library is released, so a later CancelWaits finds null and calls nothing.
  cancel_waits_.store(nullptr);
  library_.reset();
  entries_ = Entries{};
}

void DrdaLibrary::CancelWaits(bool on) {
  if (DRDA_CancelWaits_t call = cancel_waits_.load()) call(on ? 1 : 0);
}

std::uint16_t DrdaLibrary::Connect(const DrdaSignOn& s, std::int32_t* handle) {
  // Only the collection part of the database name, as CollectionOf cuts it, reaches the library.
  const std::string collection = CollectionOf(s.database);
  // The waiting form is used only when bound and a nonzero partner wait is asked for. Otherwise
  // the plain connect gets the same arguments without the wait.
  if (auto timed = Guarded(&Entries::connect_with_wait); timed != nullptr && s.partner_wait != 0) {
    return timed(s.router_type, s.tp_name, s.lu_alias, s.rdb_name, s.server, s.mode_name,
                 s.typdef_name, collection.c_str(), s.package, s.user, s.password, handle, s.ccsid,
                 s.commit_level, s.buffer_length, s.allow_update, s.partner_wait);
  }
  auto call = Guarded(&Entries::connect);
  if (call == nullptr) return kMissing;
  return call(s.router_type, s.tp_name, s.lu_alias, s.rdb_name, s.server, s.mode_name,
              s.typdef_name, collection.c_str(), s.package, s.user, s.password, handle, s.ccsid,
              s.commit_level, s.buffer_length, s.allow_update);
}

// This wrapper and those after it share one shape: take the entry through Guarded, answer kMissing
// when it is null, else return the library's code unchanged.
std::uint16_t DrdaLibrary::SetPartnerWait(std::int32_t handle, std::uint32_t milliseconds) {
  auto call = Guarded(&Entries::set_partner_wait);
  return call == nullptr ? kMissing : call(handle, milliseconds);
}

std::uint16_t DrdaLibrary::Disconnect(std::int32_t handle) {
  auto call = Guarded(&Entries::disconnect);
  return call == nullptr ? kMissing : call(handle);
}

std::uint16_t DrdaLibrary::PrepareSelect(std::int32_t handle, const char* text,
                                         std::uint16_t* cursor, std::uint16_t* column_count) {
  auto call = Guarded(&Entries::prepare_select);
  return call == nullptr ? kMissing : call(handle, text, cursor, column_count);
}

std::uint16_t DrdaLibrary::DescribeColumn(std::int32_t handle, std::uint16_t cursor,
                                          std::uint16_t column,
                                          DRDAColumnDescription* description) {
  auto call = Guarded(&Entries::describe_column);
  return call == nullptr ? kMissing : call(handle, cursor, column, description);
}

std::uint16_t DrdaLibrary::Select(std::int32_t handle, std::uint16_t cursor) {
  auto call = Guarded(&Entries::select);
  return call == nullptr ? kMissing : call(handle, cursor);
}

std::uint16_t DrdaLibrary::SelectWithParams(std::int32_t handle, std::uint16_t cursor,
                                            const DRDAParameter* parameters, std::uint16_t count) {
  auto call = Guarded(&Entries::select_with_params);
  return call == nullptr ? kMissing : call(handle, cursor, parameters, count);
}

std::uint16_t DrdaLibrary::Fetch(std::int32_t handle, std::uint16_t cursor,
                                 const std::uint8_t** row, const std::uint16_t** offsets) {
  auto call = Guarded(&Entries::fetch);
  return call == nullptr ? kMissing : call(handle, cursor, row, offsets);
}

std::uint16_t DrdaLibrary::Close(std::int32_t handle, std::uint16_t cursor, std::uint16_t release) {
  auto call = Guarded(&Entries::close);
  return call == nullptr ? kMissing : call(handle, cursor, release);
}

std::uint16_t DrdaLibrary::OSVersion(const char* server, std::uint16_t* release_index) {
  auto call = Guarded(&Entries::os_version);
  return call == nullptr ? kMissing : call(server, release_index);
}

bool DrdaLibrary::EbcdicToAnsi(std::int32_t handle, char* destination, const char* source,
                               std::uint16_t length) {
  // The result says only that the export existed and was called; nothing from the conversion
  // itself is passed back.
  auto call = Guarded(&Entries::ebcdic_to_ansi);
  if (call == nullptr) return false;
  call(handle, destination, source, length);
  return true;
}

void DrdaLibrary::ErrorMsg(char* buffer, std::uint16_t* length) {
  // Without the export, buffer and length stay as the caller set them.
  if (auto call = Guarded(&Entries::error_msg)) call(buffer, length);
}

std::uint16_t DrdaLibrary::FailureKind() {
  auto call = Guarded(&Entries::failure_kind);
  // A missing export reports DRDA_FAILURE_NONE, the same as a library that saw no failure.
  return call == nullptr ? std::uint16_t{DRDA_FAILURE_NONE} : call();
}

// ---------------------------------------------------------------- RISPEL32

void TransferLibrary::Load() {
  if (library_) return;
  library_ = qx::platform::Library::Load(kTransferLibraryName, DriverModuleAnchor());
  if (!library_) {
    ShowLoadFailure(kTransferLibraryName, "XFER LIBRARY Error!");
    entries_ = Entries{};
    return;
  }
  // Here the entry table binds itself, unlike the DRDA library's export-by-export list.
  entries_.Bind(*library_);
  TraceSettings trace;
  if (ReadTraceSettings("TRANSFER TRACE SECTION", "XFERTrace", "\\TRANSFER.TRC", trace) &&
      entries_.init != nullptr) {
    entries_.init(trace.appc, trace.library, trace.file.c_str());
    // The transfer library opens its trace at each line and writes nothing
    // into a name it refuses: the trace is off, and that is said here, as
    // the API trace says it.
    const auto path = qx::platform::TraceFilePath(trace.file);
    // The refusal is shown only when at least one trace switch is on; with both off a refused name
    // does not matter.
    if ((trace.appc != 0 || trace.library != 0) && qx::platform::TraceFileNameRefused(path)) {
      qx::ui::DriverMessageBox(nullptr, qx::platform::TraceFileRefusalText(path),
                               "XFER LIBRARY Error!", qx::ui::kOk);
    }
  }
}

void TransferLibrary::Unload() {
  library_.reset();
  entries_ = Entries{};
}

std::uint16_t TransferLibrary::Request(const TransferSignOn& s, std::uint16_t kind,
                                       const char* text, std::int32_t* handle) {
  // Loads on demand, except that ending a conversation with nothing loaded answers 0 without
  // loading. A failed load leaves null entries, so the call below answers kMissing.
  if (!library_) {
    if (kind == kStfEndConversation) return 0;
    Load();
  }
  auto call = Guarded(&Entries::request);
  if (call == nullptr) return kMissing;
  // The router index becomes a router type through RouterTypeOf; the ccsid is widened and the
  // library's result narrowed to 16 bits.
  return static_cast<std::uint16_t>(
      call(RouterTypeOf(s.router_index), s.lu_alias, s.system, s.user, s.password, kind, text,
           static_cast<std::uint32_t>(s.ccsid), s.buffer_length, handle));
}

std::uint16_t TransferLibrary::Fetch(std::int32_t handle, std::uint16_t kind, const char** data,
                                     std::uint16_t* length) {
  auto call = Guarded(&Entries::fetch);
  if (call == nullptr) return kMissing;
  // The library hands out a pointer to its lengths (for a record, the first
  // is the record's); the caller gets the value.
  void* bytes = nullptr;
  std::uint16_t* lengths = nullptr;
  const auto result = static_cast<std::uint16_t>(call(handle, kind, &bytes, &lengths));
  if (data != nullptr) *data = static_cast<const char*>(bytes);
  // With no lengths from the library the caller gets 0; a null data or length is skipped.
  if (length != nullptr) *length = lengths != nullptr ? *lengths : 0;
  return result;
}

std::uint16_t TransferLibrary::FetchRecord(std::int32_t handle, const char** data,
                                           TransferLengths* lengths) {
  auto call = Guarded(&Entries::fetch);
  if (call == nullptr) return kMissing;
  void* bytes = nullptr;
  std::uint16_t* given = nullptr;
  const auto result = static_cast<std::uint16_t>(call(handle, kStfNextRecord, &bytes, &given));
  if (data != nullptr) *data = static_cast<const char*>(bytes);
  if (lengths != nullptr) {
    // Zeroed first, so a null lengths array from the library leaves every slot 0 rather than
    // stale.
    lengths->fill(0);
    // A record's lengths are always the library's full array of them.
    if (given != nullptr) std::copy(given, given + kTransferRecordLengths, lengths->begin());
  }
  return result;
}

void TransferLibrary::EbcdicToAnsi(std::int32_t handle, char* destination, const char* source,
                                   std::uint16_t length) {
  // A missing export leaves destination untouched, with nothing returned to tell the caller.
  if (auto call = Guarded(&Entries::ebcdic_to_ansi)) call(handle, destination, source, length);
}

// ---------------------------------------------------------------- the IBM router

void RouterLibrary::Load() {
  if (library_) return;
  library_ = qx::platform::Library::Load(kRouterLibraryName, DriverModuleAnchor());
  if (library_) {
    // Only the system query export is taken here; UnloadAll looks up the cleanup export on its
    // own.
    query_systems_ = library_->Entry<qx::outside::ehnappc::QuerySystemsFn>("EHNAPPC_QuerySystems");
    return;
  }
  ShowLoadFailure(kRouterLibraryName, "ROUTER LIBRARY Error!");
  // Unload resets query_systems_, so QuerySystems answers kMissing after a failed load.
  Unload();
}

void RouterLibrary::Unload() {
  query_systems_ = nullptr;
  library_.reset();
}

int RouterLibrary::QuerySystems(std::uint16_t reserved, std::uint16_t* count, char* names) {
  if (!library_ || query_systems_ == nullptr) return kMissing;
  return query_systems_(reserved, count, names);
}

// ---------------------------------------------------------------- all of them

void OutsideLibraries::UnloadAll() {
  // The cleanup export is found through the module loaded under the router's name, not through
  // router_, and runs before any release. Then transfer, DRDA and router are released in that
  // order.
  if (auto router = qx::platform::Library::FindLoaded(kRouterLibraryName, DriverModuleAnchor())) {
    if (auto cleanup = router->Entry<qx::outside::ehnappc::CleanupFn>("EHNAPPC_Cleanup")) cleanup();
  }
  transfer_.Unload();
  drda_.Unload();
  router_.Unload();
}

}  // namespace qx::driver
