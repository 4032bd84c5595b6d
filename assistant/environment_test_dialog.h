// The environment test dialog: the person picks a data source of the
// system's driver, types a user id and a password and starts the test, which
// loads the router, pool, DRDA and transfer libraries, runs a transfer
// request and a DRDA select and logs every step; the log can be saved to a
// text file. The dialog keeps the libraries the test loaded until it is
// destroyed.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "assistant/secret_text.h"
#include "assistant/test_library_table.h"
#include "ui/dialog.h"

namespace qx::platform {
class Library;
}

namespace qx::assistant {

// The keys of a data source that the test reads, and what follows from them.
struct TestDataSource {
  std::string server;  // the host system (upper case)
  std::string lu_alias;
  std::string router;  // APPCRouter, as written
  std::string select_query_type;
  std::string database;
  std::string rdb_name;
  std::string collection;
  int router_index = -1;  // 0 to 4; -1 unknown
  std::uint16_t router_kind = 0;
  std::uint16_t ccsid = 0;
};

// The router index from the APPCRouter and SelectQueryType values (-1 when
// the router is not recognised), and its router kind and name.
int RouterIndexOf(std::string_view appc_router, std::string_view select_query_type);
std::uint16_t RouterKindOf(int router_index);
std::string_view RouterNameOf(std::uint16_t router_kind);

// The host code page a data source's connections speak: its "CodePage" value,
// or, when that is missing or 0, the page the driver takes for this system.
std::uint16_t HostCodePageOf(std::string_view code_page_value);

class CEnvironmentTestDialog : public ui::Dialog {
 public:
  // `main_frame` owns the message box of a failed save (none when null).
  explicit CEnvironmentTestDialog(ui::WindowHandle main_frame = nullptr);
  ~CEnvironmentTestDialog() override;
  CEnvironmentTestDialog(const CEnvironmentTestDialog&) = delete;
  CEnvironmentTestDialog& operator=(const CEnvironmentTestDialog&) = delete;

  bool OnInitDialog(ui::DialogWindow& window) override;
  void OnCommand(ui::DialogWindow& window, int id, int code) override;

  // Loads a library by the file name of string `library_id`; when
  // `module_id` and `entry_id` name texts, also tells whether that module
  // exports that entry. Null (with the reason in `error_text`) when it does
  // not load.
  std::unique_ptr<platform::Library> ProbeLibrary(unsigned library_id, unsigned module_id,
                                                  unsigned entry_id, int& entry_found,
                                                  std::string& error_text);
  // The text of a transfer result code; false when the table has none (the
  // text is then that of an undefined error).
  static bool TransferErrorText(std::int16_t code, std::string& text);

  // The log text for the router, the libraries and the two tests of the
  // chosen data source, written step by step into the log.
  void RunEnvironmentTest(ui::DialogWindow& window);

  // Reads the data source's keys (upper-casing the host names) and works out
  // the collection, router index, kind and code page.
  static TestDataSource ReadDataSource(const std::string& name);

 private:
  void FillDataSourceCombo(ui::DialogWindow& window);
  void OnStartTest(ui::DialogWindow& window);
  void OnSaveOnFile(ui::DialogWindow& window);
  void FreeTestLibraries();
  void Log(ui::DialogWindow& window, std::string_view text);
  bool LoadLibraryStep(ui::DialogWindow& window, unsigned library_id, unsigned module_id,
                       unsigned entry_id, std::unique_ptr<platform::Library>& into, int& mark);
  // Runs a step that waits for the host while the dialog stays drawn and
  // answers: its Close (or Escape, or the close box) ends the DRDA
  // library's waits at once and the transfer library's when its own wait
  // ends, and then closes the dialog. False when the dialog was closed so.
  bool RunHostStep(ui::DialogWindow& window, const TestLibraryTable& table,
                   const std::function<void()>& step);
  std::int16_t RunTransferRequest(const TestLibraryTable& table, const TestDataSource& source,
                                  const char* text);
  // The DRDA select; `message` holds the library's explanation of the step
  // that failed.
  std::int16_t RunDrdaSelect(const TestLibraryTable& table, const TestDataSource& source,
                             const char* text, std::string& message);

  ui::WindowHandle main_frame_;
  std::unique_ptr<platform::Library> router_;
  std::unique_ptr<platform::Library> sna_appc_;
  std::unique_ptr<platform::Library> sna_csv_;
  std::unique_ptr<platform::Library> transfer_;
  std::unique_ptr<platform::Library> drda_;
  std::unique_ptr<platform::Library> pool_;
  int supplier_mark_ = 0;  // the router library exports "T400_INITE32APPC"
  int scratch_mark_ = 0;   // for probes that test no entry
  std::string data_source_;
  SecretText user_id_;
  SecretText password_;
};

}  // namespace qx::assistant
