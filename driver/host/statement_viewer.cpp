// Statement inspection: the lookup of a data source's debug flags, the
// inspection dialog, and the host-access steps that show a statement.
#include "driver/host/statement_viewer.h"

#include <algorithm>
#include <cstring>

#include "driver/common/statement_kinds.h"
#include "driver/host/assistant_start.h"
#include "driver/host/host_access.h"
#include "exchange/exchange_areas.h"
#include "platform/text_case.h"

namespace qx::driver {

namespace {
struct VerbEntry {
  std::string_view word;
  std::uint8_t bit;
};
constexpr VerbEntry kVerbs[] = {
    {"SELECT", 0x01}, {"INSERT", 0x02}, {"UPDATE", 0x04},
    {"DELETE", 0x08}, {"CREATE", 0x10}, {"DROP", 0x20},
};
constexpr std::uint8_t kOtherVerb = 0x40;

constexpr std::string_view kSourceHeader = "String To Parse";

// The data source a statement is shown under: its own connection's.
const std::string& DsnOf(const HostStatementRecord& statement) {
  static const std::string kNone;
  const HostConnectionRecord* connection = statement.connection();
  return connection != nullptr ? connection->dsn() : kNone;
}

// Catalog result kinds and the kinds above them go the transfer way.
bool IsTransferKind(std::uint16_t kind) { return IsCatalogKind(kind) || kind > 32; }

}  // namespace

bool FindDsnDebugEntry(const std::uint8_t* area, std::size_t size, std::string_view dsn,
                       std::uint8_t out[2]) {
  using L = qx::exchange::DsnRecordLayout;
  out[0] = out[1] = 0;
  // Read-only: the view only walks and compares.
  const qx::exchange::DsnTableView table(const_cast<std::uint8_t*>(area), size);
  const std::uint8_t* record = table.Find(dsn);
  if (record == nullptr) return false;
  out[0] = record[L::kVerbMask];
  out[1] = record[L::kInspectionFlags];
  return true;
}

std::uint8_t VerbBit(std::string_view text) {
  std::size_t start = text.find_first_not_of(' ');
  if (start == std::string_view::npos) start = text.size();
  std::size_t end = text.find(' ', start);
  if (end == std::string_view::npos) end = text.size();
  const std::string word = qx::platform::Upper(text.substr(start, end - start));
  for (const VerbEntry& v : kVerbs)
    if (v.word == word) return v.bit;
  return kOtherVerb;
}

std::string EditedHostText(std::string text, bool fixed_buffer) {
  if (fixed_buffer && text.size() > CQueryInspectDialog::kFixedBuffer - 1)
    text.resize(CQueryInspectDialog::kFixedBuffer - 1);
  std::replace_if(
      text.begin(), text.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
  return text;
}

// ---------------------------------------------------------------- the dialog

CQueryInspectDialog::CQueryInspectDialog(std::string text, std::string header,
                                         const void* statement, bool editable, bool fixed_buffer)
    : text_(std::move(text)),
      header_(std::move(header)),
      statement_(statement),
      editable_(editable),
      fixed_buffer_(fixed_buffer) {}

qx::ui::DialogTemplate CQueryInspectDialog::Template() {
  using qx::ui::ControlKind;
  // The header's three lines across the dialog in bold; the statement wide
  // and tall enough for a typical statement (the template's 239 by 106
  // units), wrapped at its width.
  return {kTemplate,
          "VL/ODBC Debug",
          {{kHeader, ControlKind::kStatic, "", qx::ui::kStyleBold, 0, 0, qx::ui::kPlaceRow},
           {kStatement, ControlKind::kEdit, "", qx::ui::kStyleMultiLine, kStatementColumns,
            kStatementRows},
           {qx::ui::kIdCancel, ControlKind::kButton, "Proceed (unmodified)", qx::ui::kStyleDefault},
           {qx::ui::kIdOk, ControlKind::kButton, "Proceed (modified)"}}};
}

bool CQueryInspectDialog::OnInitDialog(qx::ui::DialogWindow& window) {
  window.SetText(kHeader, header_);
  window.SetText(kStatement, text_);
  // The transfer path keeps the statement in a buffer of its own: a person
  // types no more than it holds.
  if (editable_ && fixed_buffer_) window.LimitText(kStatement, kFixedBuffer - 1);
  // An application waits behind the dialog: Enter lets it go on with the
  // statement as shown. The edit takes Enter as a new line once the person
  // moves into it.
  window.SetFocus(qx::ui::kIdCancel);
  return false;
}

void CQueryInspectDialog::OnOK(qx::ui::DialogWindow& window) {
  if (editable_ && statement_ != nullptr) {
    text_ = EditedHostText(window.GetText(kStatement), fixed_buffer_);
    replaced_ = true;
  }
  window.EndDialog(qx::ui::kIdOk);
}

// ---------------------------------------------------------------- host-access entries

void CHostAccess::MapExchangeArea() {
  exchange_area_ =
      qx::exchange::OpenArea(qx::exchange::kDsnTableArea, qx::exchange::kDsnTableSize, false);
}

void CHostAccess::UnmapExchangeArea() { exchange_area_.reset(); }

void CHostAccess::RemapOnce() {
  if (!remap_) return;
  MapExchangeArea();
  // The connect does not wait for an assistant that it starts, so its area
  // may come a moment after the first look: while that assistant runs and
  // the area is missing, the next inspection check looks again.
  remap_ = exchange_area_ == nullptr && OwnAssistantRuns();
}

std::uint8_t CHostAccess::VerbDebugMask(const HostStatementRecord& statement,
                                        std::string_view text) {
  if (exchange_area_ == nullptr) return 0;
  // One copy of the two bytes, taken before either is used.
  const auto mask_now = [&] {
    std::uint8_t bytes[2];
    const bool found = FindDsnDebugEntry(static_cast<const std::uint8_t*>(exchange_area_->data()),
                                         exchange_area_->size(), DsnOf(statement), bytes);
    debug_bytes_[0] = bytes[0];
    debug_bytes_[1] = bytes[1];
    if (!found || (bytes[1] & qx::exchange::kInspectionOn) == 0 || text.empty())
      return std::uint8_t{0};
    return static_cast<std::uint8_t>(VerbBit(text) & bytes[0]);
  };
  // An assistant that was killed leaves its switches in the area (a clean
  // end turns them off): they count only while the assistant that owns the
  // area runs. Asked only when a switch would stop this statement, so that
  // a statement pays nothing while inspection is off; then the switches are
  // read again, since an assistant that comes up clears the old ones before
  // it counts as running, perhaps just after the first read.
  if (mask_now() == 0 || !assistant_present_()) return 0;
  return mask_now();
}

void CHostAccess::ShowSourceQuery(std::string_view text, std::string_view header,
                                  HostStatementRecord& statement) {
  RemapOnce();
  if (exchange_area_ == nullptr || VerbDebugMask(statement, text) == 0) return;
  const HostConnectionRecord* connection = statement.connection();
  CQueryInspectDialog dialog(std::string(text), std::string(header), nullptr, false, false);
  auto tmpl = CQueryInspectDialog::Template();
  tmpl.controls[1].style |= qx::ui::kStyleReadOnly;
  qx::ui::RunModalDialog(tmpl, dialog,
                         connection != nullptr ? connection->owner_window() : nullptr);
}

void CHostAccess::ShowQueryInspect(std::string_view label, HostStatementRecord& statement) {
  RemapOnce();
  const char* text = statement.HostText();
  if (exchange_area_ == nullptr || text == nullptr || VerbDebugMask(statement, text) == 0) return;

  const std::string ro = ReadOnlySession(statement) ? "Read Only" : "Read/Write";
  std::string path_text;
  bool fixed = false;
  std::uint16_t path = kPathAutomatic;
  CHostStatement* host = statement.host_statement();
  if (host != nullptr) host->GetQueryPath(&path);
  const bool configured = host != nullptr && host->configured_path != kPathAutomatic;
  const std::uint16_t kind = statement.StatementKind();
  if (kind == kKindSelect) {
    if (path == kPathDRDA) {
      path_text = "DRDA - " + ro;
    } else if (path == kPathTransfer) {
      path_text = (configured ? "Transfer - " : "Automatic (Transfer) - ") + ro;
      fixed = true;
    } else if (path == kPathRemoteSql) {
      path_text = (configured ? "Remote SQL - " : "Automatic (Remote SQL) - ") + ro;
    }
  } else if (IsTransferKind(kind)) {
    path_text = "Transfer";
    fixed = true;
  } else if (path == kPathDRDA) {
    path_text = "DRDA - " + ro;
  } else if (path == kPathRemoteSql) {
    path_text = "Remote SQL - " + ro;
  }
  const std::string header = "DataSource:  " + DsnOf(statement) +
                             "\r\nFunction      :  " + std::string(label) +
                             "\r\nQuery Type:  " + path_text;
  const HostConnectionRecord* connection = statement.connection();
  CQueryInspectDialog dialog(text, header, &statement, true, fixed);
  qx::ui::RunModalDialog(CQueryInspectDialog::Template(), dialog,
                         connection != nullptr ? connection->owner_window() : nullptr);
  if (dialog.replaced()) statement.ReplaceHostText(dialog.text());
}

void CHostAccess::ShowCatalogInspect(std::string_view caption, std::string& text,
                                     HostStatementRecord& statement) {
  RemapOnce();
  if (exchange_area_ == nullptr || VerbDebugMask(statement, text) == 0) return;
  const std::string header = "DataSource:  " + DsnOf(statement) +
                             "\r\nFunction      :  " + std::string(caption) +
                             "\r\nQuery Type:  Transfer";
  const HostConnectionRecord* connection = statement.connection();
  // The catalog's request texts go to the transfer function in its fixed
  // buffer.
  CQueryInspectDialog dialog(text, header, &statement, true, true);
  qx::ui::RunModalDialog(CQueryInspectDialog::Template(), dialog,
                         connection != nullptr ? connection->owner_window() : nullptr);
  if (dialog.replaced()) text = dialog.text();
}

bool NamesNotSentTable(std::string_view text) {
  constexpr std::string_view kNotSentTable = "MSYSCONF";
  if (text.size() < kNotSentTable.size()) return false;
  for (std::size_t i = 0; i + kNotSentTable.size() <= text.size(); ++i) {
    std::size_t k = 0;
    while (k < kNotSentTable.size() && qx::platform::UpperChar(text[i + k]) == kNotSentTable[k])
      ++k;
    if (k == kNotSentTable.size()) return true;
  }
  return false;
}

// ---------------------------------------------------------------- statement steps

void CHostAccess::PreviewStatement(HostStatementRecord& statement) {
  if (NamesNotSentTable(statement.SqlText())) return;
  BringPartnerWait(statement);
  ShowSourceQuery(statement.SqlText(), kSourceHeader, statement);
}

}  // namespace qx::driver
