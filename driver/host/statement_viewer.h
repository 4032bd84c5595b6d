// Statement inspection: when a data source's debug flags in the shared area
// "QX400_MemoryExchangeArea.FLG" select a statement's verb, the statement is
// shown in a modal dialog before it is parsed (read-only) and before it goes
// to the host (editable: the edited text replaces the host text).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "ui/dialog.h"

namespace qx::driver {

// Finds the record named `dsn` (exactly, case matters) in the data-source
// table `area` of `size` bytes and copies its two debug bytes (verb mask,
// inspection flags); false (both bytes 0) when there is none. Never reads
// past `size` nor past a record's name field.
bool FindDsnDebugEntry(const std::uint8_t* area, std::size_t size, std::string_view dsn,
                       std::uint8_t out[2]);
// The verb bit of the statement's first word (0x01 SELECT ... 0x40 other).
std::uint8_t VerbBit(std::string_view text);

// Whether a statement text names the table that no host is ever asked about
// ("MSysConf"), in any letter case: the translated text is upper-cased.
bool NamesNotSentTable(std::string_view text);

// The edited text as it goes to the host: every line break becomes a blank;
// a text for the transfer request's fixed buffer is cut to its 4095 chars.
std::string EditedHostText(std::string text, bool fixed_buffer);

// The dialog: template 113, header 1017, statement 1008, "Proceed
// (unmodified)" (IDCANCEL) and "Proceed (modified)" (IDOK).
class CQueryInspectDialog : public qx::ui::Dialog {
 public:
  static constexpr int kTemplate = 113;
  static constexpr int kHeader = 1017;
  static constexpr int kStatement = 1008;
  static constexpr std::size_t kFixedBuffer = 4096;
  static constexpr std::size_t kStatementColumns = 60;
  static constexpr int kStatementRows = 13;

  // `statement` only tells whether an edit may replace a statement's text
  // (null for the source view).
  CQueryInspectDialog(std::string text, std::string header, const void* statement, bool editable,
                      bool fixed_buffer);
  static qx::ui::DialogTemplate Template();

  bool OnInitDialog(qx::ui::DialogWindow& window) override;
  void OnOK(qx::ui::DialogWindow& window) override;

  // Set when "Proceed (modified)" replaced the text.
  bool replaced() const { return replaced_; }
  const std::string& text() const { return text_; }

 private:
  std::string text_;
  std::string header_;
  const void* statement_;
  bool editable_;
  bool fixed_buffer_;
  bool replaced_ = false;
};

}  // namespace qx::driver
