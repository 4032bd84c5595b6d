// The environment test dialog: its controls, the data-source list, the
// library probe, the transfer result texts and the saved log.
#include "assistant/environment_test_dialog.h"

#include <fcntl.h>
#include <sql.h>
#include <sqlext.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <string>
#include <vector>

#include "assistant/assistant_resources.h"
#include "platform/library.h"
#include "platform/text_case.h"
#include "ui/file_dialog.h"

namespace qx::assistant {

namespace {

// Slots for the accepted driver names: string-table entries 3100 to 3105.
constexpr unsigned kDriverNameSlots = 6;
// Each saved log line holds at most this many characters before its CR LF.
constexpr std::size_t kSavedLineMax = 100;

// An address inside the program: libraries are looked for beside it first.
const char kProgramAnchor = 0;

// The string-table text that explains a failed file operation.
unsigned FileErrorText(int error) {
  // Several errno values share one text: EACCES, EPERM and EROFS all give the access-denied text.
  // Any value not listed here, 0 included, gives the generic text.
  switch (error) {
    case EMFILE:
    case ENFILE:
      return kIdsFileErrorTooManyOpen;
    case EACCES:
    case EPERM:
    case EROFS:
      return kIdsFileErrorAccessDenied;
    case EIO:
      return kIdsFileErrorHardware;
    case ETXTBSY:
    case EBUSY:
      return kIdsFileErrorSharing;
    case EDEADLK:
    case ENOLCK:
      return kIdsFileErrorLock;
    case ENOSPC:
    case EDQUOT:
      return kIdsFileErrorDiskFull;
    default:
      return kIdsFileErrorGeneric;
  }
}

// Writes every byte, retrying after EINTR and going on after partial writes. On failure it returns
// false with errno set for FileErrorText; a write that reports 0 bytes sets EIO, since such a
// write leaves errno unset.
bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    // Drops what was written: 150 bytes written as 100 and then 50 leave 50 bytes and then none.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

CEnvironmentTestDialog::CEnvironmentTestDialog(ui::WindowHandle main_frame)
    : main_frame_(main_frame) {}

// Destruction unloads whatever the test loaded, in the order FreeTestLibraries keeps.
CEnvironmentTestDialog::~CEnvironmentTestDialog() { FreeTestLibraries(); }

bool CEnvironmentTestDialog::OnInitDialog(ui::DialogWindow& window) {
  // The back end centres a dialog without owner on the screen; the busy
  // cursor is the platform's business (none here).
  FreeTestLibraries();
  // Save stays off until a test has run, and the log stays off until a test starts; OnStartTest
  // enables both.
  window.Enable(kSaveOnFileButton, false);
  window.Enable(kLogEdit, false);
  window.Enable(kUserIdEdit, true);
  window.Enable(kPasswordEdit, true);
  FillDataSourceCombo(window);
  window.Enable(kStartTestButton, true);
  return true;
}

// Only clicks on Start and Save are handled here; every other command goes to the base dialog.
void CEnvironmentTestDialog::OnCommand(ui::DialogWindow& window, int id, int code) {
  if (code == ui::kButtonClicked && id == kStartTestButton) {
    OnStartTest(window);
  } else if (code == ui::kButtonClicked && id == kSaveOnFileButton) {
    OnSaveOnFile(window);
  } else {
    ui::Dialog::OnCommand(window, id, code);
  }
}

void CEnvironmentTestDialog::FillDataSourceCombo(ui::DialogWindow& window) {
  // The accepted driver names come from six consecutive string-table entries; an empty entry
  // matches nothing.
  std::string drivers[kDriverNameSlots];
  for (unsigned i = 0; i < kDriverNameSlots; ++i) drivers[i] = LoadString(kIdsDriverNameFirst + i);
  SQLHENV env = SQL_NULL_HENV;
  // Without an ODBC environment the list stays empty, but it is still selected and enabled below.
  if (SQLAllocEnv(&env) == SQL_SUCCESS) {
    SQLCHAR name[80];
    SQLCHAR description[80];
    // The first call asks for SQL_FETCH_FIRST and every later one for SQL_FETCH_NEXT; the loop
    // ends on SQL_NO_DATA or any error.
    SQLUSMALLINT direction = SQL_FETCH_FIRST;
    for (;;) {
      SQLSMALLINT name_length = 0;
      SQLSMALLINT description_length = 0;
      const SQLRETURN rc = SQLDataSources(env, direction, name, sizeof name, &name_length,
                                          description, sizeof description, &description_length);
      direction = SQL_FETCH_NEXT;
      // SQL_SUCCESS_WITH_INFO still yields an entry, for example when a name was cut to fit its
      // 80-byte buffer.
      if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO) break;
      // SQLDataSources returns the driver name as the description. A source is listed only when
      // its driver name equals an accepted text exactly, case included.
      const std::string_view driver(reinterpret_cast<const char*>(description));
      for (const std::string& accepted : drivers) {
        if (!accepted.empty() && driver == accepted) {
          // A data source is added once, at the first accepted name it matches.
          window.AddString(kDataSourceCombo, reinterpret_cast<const char*>(name));
          break;
        }
      }
    }
    SQLFreeEnv(env);
  }
  window.SetCurSel(kDataSourceCombo, 0);
  window.Enable(kDataSourceCombo, true);
}

void CEnvironmentTestDialog::OnStartTest(ui::DialogWindow& window) {
  // Start is disabled here and never enabled again, so each opening of the dialog runs one test.
  window.Enable(kStartTestButton, false);
  std::string user_id = window.GetText(kUserIdEdit);
  std::string password = window.GetText(kPasswordEdit);
  qx::platform::UpperInPlace(user_id);
  qx::platform::UpperInPlace(password);
  // Assign moves each text into its SecretText and wipes the local copy, so user_id and password
  // are empty after these lines.
  user_id_.Assign(user_id);
  password_.Assign(password);
  // The password is not needed in the dialog any more: one test per opening.
  window.WipeText(kPasswordEdit);
  const int selected = window.GetCurSel(kDataSourceCombo);
  // With no selection (-1), the data source name is empty.
  data_source_ = selected >= 0 ? window.GetItemText(kDataSourceCombo, selected) : std::string();
  window.Enable(kUserIdEdit, false);
  window.Enable(kPasswordEdit, false);
  window.Enable(kDataSourceCombo, false);
  window.Enable(kLogEdit, true);
  // The credentials exist only for this call and are wiped right after it returns.
  RunEnvironmentTest(window);
  user_id_.Wipe();
  password_.Wipe();
  window.Enable(kSaveOnFileButton, true);
}

void CEnvironmentTestDialog::OnSaveOnFile(ui::DialogWindow& window) {
  ui::SaveFileRequest request;
  request.initial_name = "TEST.TXT";
  request.filter = "Text (*.TXT)| *.txt | All (*.*)| *.* ||";
  request.path_must_exist = true;
  request.overwrite_prompt = true;
  // A cancelled file dialog writes nothing.
  const std::optional<std::string> path = ui::RunSaveFileDialog(request, nullptr);
  if (!path) return;

  int error = 0;
  // O_TRUNC replaces a chosen existing file rather than appending to it; the mode 0666 is narrowed
  // by the process umask.
  const int fd = ::open(path->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    error = errno;
  } else {
    // Each log line is cut to 100 characters and ended with CR LF. A 130-character line is saved
    // as its first 100 characters plus "\r\n".
    for (const std::string& line : window.GetLines(kLogEdit)) {
      std::string bytes = line.substr(0, kSavedLineMax);
      bytes += "\r\n";
      // The first failed write stops the save; lines already written stay in the file.
      if (!WriteAll(fd, bytes)) {
        error = errno;
        break;
      }
    }
    // A close failure is reported only when no write failed first, so the box shows the first
    // error.
    if (::close(fd) != 0 && error == 0) error = errno;
  }
  // Without a main frame, a failed save shows nothing.
  if (error != 0 && main_frame_ != nullptr) {
    ui::MessageBox(main_frame_, LoadString(FileErrorText(error)), "Error",
                   ui::kOk | ui::kIconError);
  }
}

std::unique_ptr<platform::Library> CEnvironmentTestDialog::ProbeLibrary(unsigned library_id,
                                                                        unsigned module_id,
                                                                        unsigned entry_id,
                                                                        int& entry_found,
                                                                        std::string& error_text) {
  // Both outputs are reset first. A null return with an empty error text therefore means the id or
  // its file name was empty, not that a load failed.
  entry_found = 0;
  error_text.clear();
  const std::string file = library_id != 0 ? LoadString(library_id) : std::string();
  if (file.empty()) return nullptr;
  std::unique_ptr<platform::Library> library = platform::Library::Load(file, &kProgramAnchor);
  if (!library) {
    // A failed load answers 0 here, as it did on the 32-bit system: the
    // reason shown is always that of result 0.
    error_text = LoadString(kIdsLoadErrorFirst);
    return nullptr;
  }
  const std::string module = module_id != 0 ? LoadString(module_id) : std::string();
  const std::string entry = entry_id != 0 ? LoadString(entry_id) : std::string();
  // The entry is looked up in a module found by name among those already loaded, which can differ
  // from the library just loaded. entry_found stays 0 when either text is empty, the module is not
  // found or the entry is missing.
  if (!module.empty() && !entry.empty()) {
    const std::unique_ptr<platform::Library> named =
        platform::Library::FindLoaded(module, &kProgramAnchor);
    if (named && named->Symbol(entry.c_str()) != nullptr) entry_found = 1;
  }
  return library;
}

bool CEnvironmentTestDialog::TransferErrorText(std::int16_t code, std::string& text) {
  constexpr std::int16_t kBadConversation = 256;
  unsigned id = kIdsTransferUndefined;
  // Codes 0 to 9 index ten consecutive texts; code 3 gives kIdsTransferFirst + 3.
  if (code >= 0 && code <= 9) {
    id = kIdsTransferFirst + static_cast<unsigned>(code);
  } else if (code == kStfConversationLost || code == kStfTimedOut) {
    // The two no-answer codes are indexed by their distance from kStfConversationLost, which
    // itself gives the first text.
    id = kIdsTransferNoAnswerFirst + static_cast<unsigned>(code - kStfConversationLost);
  } else if (code == kBadConversation) {
    id = kIdsTransferBadConversation;
  }
  text = LoadString(id);
  // Any other code, negative ones included, gets the undefined-error text and false.
  return id != kIdsTransferUndefined;
}

void CEnvironmentTestDialog::FreeTestLibraries() {
  // In the order the libraries depend on each other, the pool last.
  router_.reset();
  sna_appc_.reset();
  sna_csv_.reset();
  transfer_.reset();
  drda_.reset();
  pool_.reset();
  // The marks are reset with the libraries, so no entry is recorded as found once they are gone.
  supplier_mark_ = 0;
  scratch_mark_ = 0;
}

void CEnvironmentTestDialog::Log(ui::DialogWindow& window, std::string_view text) {
  // Appends to the whole log text on each call; any line break must be part of `text`.
  window.SetText(kLogEdit, window.GetText(kLogEdit) + std::string(text));
}

}  // namespace qx::assistant
