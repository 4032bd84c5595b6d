// The translated statement: a byte file of records, each an action identity
// followed by its operand, replayed into host SQL text whenever the text is
// needed. The stream also holds the grammar's context counters, its operand
// stack, its table aliases and where each select-list item lies.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "driver/translate/action_codes.h"

namespace qx::translate {

class TranslationTarget;
struct Translation;

// One entry of the operand stack.
struct COperandItem {
  enum Kind : std::uint8_t { kNumber16 = 0, kNumber32 = 1, kText = 2 };
  bool open = false;
  Kind kind = kText;
  std::int16_t value16 = 0;
  std::int32_t value32 = 0;
  std::string text;
};

// Where one select-list item lies in the stream (-1 while unknown).
struct CColumnItem {
  std::int32_t start = -1;
  std::int32_t end = -1;
};

// Flag operands of the bracket records: written; written except in an IN
// list on the transfer path (the brackets around a whole list member).
inline constexpr std::uint16_t kBracketWritten = 1;
inline constexpr std::uint16_t kBracketOfListMember = 2;

// The parameter number that means "no current parameter".
inline constexpr std::uint16_t kNoParameter = 65535;

class CActionStream {
 public:
  CActionStream() = default;
  CActionStream(const CActionStream&) = delete;
  CActionStream& operator=(const CActionStream&) = delete;

  // ---- Grammar context (raised and lowered by the writers).
  std::int32_t suppress_depth = 0;
  std::int32_t column_item_depth = 0;
  std::int32_t condition_depth = 0;
  std::int32_t from_list_depth = 0;
  std::int32_t correlation_name_depth = 0;
  std::int32_t operand_depth = 0;
  std::int32_t pending_comma_count = 0;
  std::int32_t decimal_point_depth = 1;
  bool library_prefix_written = false;
  bool path_locked = false;
  // For a text that holds no statement (escapes alone), its first token,
  // which running it names as the syntax error; else empty.
  std::string no_statement_token;
  // The member part read (as written after the file), which only the
  // transfer path names; empty when the statement has none.
  std::string member_part;
  // Set when a statement was passed through whole: nothing more is written.
  bool sealed = false;

  // ---- Records.
  void WriteRecord(ActionCode code);
  // A text longer than a record can carry (65,535 bytes) is written as
  // several consecutive records of the same action, which replay to the
  // same text.
  void WriteTextRecord(ActionCode code, std::string_view text);
  void WriteFlagRecord(ActionCode code, std::uint16_t flag);
  void WriteNumberRecord(ActionCode code, std::int32_t value);

  const std::vector<std::uint8_t>& bytes() const { return bytes_; }
  std::size_t size() const { return bytes_.size(); }
  std::size_t position() const { return position_; }
  void Seek(std::size_t position) {
    position_ = position < bytes_.size() ? position : bytes_.size();
  }
  void SeekToBegin() { position_ = 0; }

  // ---- Record walk and editing.
  std::uint32_t ReadActionCode() const;               // at the position; 0 at the end
  std::uint32_t PeekActionCode(std::size_t k) const;  // k records on; 0 when none
  bool SkipRecord();                                  // true when another record follows
  // Length of the record at `position` (4, 6, 8 or 6 + n); 0 when no whole
  // record lies there.
  std::size_t RecordLength(std::size_t position) const;
  // The text operand of the record k records after the position.
  std::optional<std::string> ReadTextOperandAt(std::size_t k) const;
  void DeleteRange(std::size_t position, std::size_t length);
  void InsertGap(std::size_t position, const std::uint8_t* bytes, std::size_t length);
  // Reads the identity at the position and moves past it; false at the end.
  bool ReadIdentity(std::uint32_t& code);
  // The identity of the record at `position` (0 when none lies there).
  std::uint32_t CodeAt(std::size_t position) const;
  // Sets the flag operand of the bracket record at `position`.
  void SetFlagAt(std::size_t position, std::uint16_t flag);
  // The position of the close bracket that matches the open bracket at
  // `position`, or kNoPosition.
  std::size_t MatchingBracket(std::size_t position) const;
  static constexpr std::size_t kNoPosition = static_cast<std::size_t>(-1);
  // Whether records go into an argument rather than the stream.
  bool writing_argument() const { return !arguments_.empty() && arguments_.back().open; }

  // ---- Operand readers used by the output actions (each reads the operand
  // of the record being replayed, at the position). False when the stream
  // ends inside the operand; nothing is written then.
  bool CopyTextOperand();
  bool CopyTextOperandSlashed();
  bool CopyTextOperandAliased();
  bool SkipTextOperand();
  // Reads a text operand into `text` without writing it.
  bool ReadTextOperand(std::string& text);
  bool ReadFlagOperand(bool& flag);
  bool ReadFlagOperand(std::uint16_t& flag);
  bool CopyNumberOperand();
  bool ReadNumberOperand(std::int32_t& value);
  bool NextIsParameterMarker() const;
  // The text that RepeatLastTextAction writes: a blank and the last text
  // copied unchanged, or empty.
  const std::string& remembered_text() const { return remembered_text_; }

  // ---- Output text.
  bool EnsureOutputRoom(std::size_t n);
  bool ReserveOutput(std::size_t n);
  bool AppendText(const char* text);
  bool AppendText(std::string_view text);
  void FreeOutput();
  // The output text, or null when nothing has been written.
  const char* GetHostText() const { return has_output_ ? output_.c_str() : nullptr; }
  bool has_output() const { return has_output_; }
  std::size_t output_length() const { return output_.size(); }
  // Replaces the output with `text` (the DOWNLOAD conversion and the query
  // inspection put a whole text in place).
  void SetOutputText(std::string_view text);

  // ---- Replay state.
  std::uint16_t current_parameter() const { return current_parameter_; }
  void set_current_parameter(std::uint16_t n) { current_parameter_ = n; }
  std::int32_t blank_comma_depth = 0;

  // ---- Operand stack.
  void OpenOperand();
  void CloseOperand();
  // Appends to the open top item (false), or pushes a closed item (true).
  bool AppendOperandText(std::string_view text);
  void PushOperandNumber16(std::int16_t value);
  void PushOperandNumber32(std::int32_t value);
  bool PopOperandText(std::string& out);
  std::size_t operand_count() const { return operands_.size(); }

  // ---- Arguments of the functions that are rewritten into host
  // expressions. While the newest argument is open, every record written
  // goes into it rather than into the stream; the rewrite then writes each
  // argument's records where the host expression needs it (WriteRecords), so
  // an argument keeps its brackets, markers and correlation names.
  void OpenArgument();
  void CloseArgument();
  // The newest argument's records, removed; false when there is none.
  bool PopArgument(std::vector<std::uint8_t>& out);
  std::size_t argument_count() const { return arguments_.size(); }
  // Writes records as they stand (into the open argument, if any).
  void WriteRecords(const std::vector<std::uint8_t>& records);

  // ---- Why the statement goes on the DRDA path, for a refusal that must
  // say so (a member part, which only the transfer path names).
  enum class DrdaReason : std::uint8_t {
    kNone,            // the grammar left the transfer path
    kStatement,       // the SQL read before a member part
    kSubquery,        // a subquery or UNION, which the transfer function refuses
    kNullParameter,   // an execution with a NULL parameter value
    kNulInParameter,  // an execution with a value holding a NUL character
  };
  DrdaReason drda_reason = DrdaReason::kNone;

  // ---- Table aliases for the transfer path.
  void AddTableAlias(std::string_view table_name);
  std::optional<std::string> LookupAlias(std::string_view text) const;
  void RemoveLatestAlias();
  void ClearAliases() { aliases_.clear(); }
  std::size_t alias_count() const { return aliases_.size(); }

  // ---- Select-list column items.
  void AddColumnItem(std::int32_t position);
  void SetColumnItemEnd(std::int32_t position);
  void ClearColumnItems() { column_items_.clear(); }
  const std::vector<CColumnItem>& column_items() const { return column_items_; }
  std::vector<CColumnItem>& mutable_column_items() { return column_items_; }
  bool IsStarColumnItem(const CColumnItem& item) const;

  // ---- DOWNLOAD statements: the query-definition file named in the
  // statement's FILE clause, as the literal the grammar read.
  void SetDownloadFile(std::string_view file_literal) {
    download_file_ = std::string(file_literal);
  }
  const std::optional<std::string>& download_file() const { return download_file_; }

 private:
  template <typename T>
  bool ReadValueAt(std::size_t at, T& value) const;
  bool ReadTextAt(std::size_t at, std::string_view& text) const;
  bool TakeTextOperand(std::string_view& text);
  void AppendBytes(const void* data, std::size_t length);

  std::vector<std::uint8_t> bytes_;
  std::size_t position_ = 0;

  std::string output_;
  bool has_output_ = false;
  std::string remembered_text_;

  std::uint16_t current_parameter_ = 0;
  std::vector<COperandItem> operands_;
  struct Argument {
    bool open;
    std::vector<std::uint8_t> records;
  };
  std::vector<Argument> arguments_;
  std::vector<std::pair<std::string, std::string>> aliases_;  // key, alias
  std::vector<CColumnItem> column_items_;
  std::optional<std::string> download_file_;
};

// Whether records (as an argument holds them) hold a record of `code`.
bool RecordsHold(const std::vector<std::uint8_t>& records, ActionCode code);
// The text of records that are one host-text record, else none.
std::optional<std::string> RecordsAsOneText(const std::vector<std::uint8_t>& records);

// ---- Replay (spelled per query path) and the DOWNLOAD conversion.

// Replays the translation's stream into a new output text for its current
// query path. Fails through the target with S1009 when nothing was written
// and S1090 when the text is empty.
void Run(TranslationTarget& target, Translation& translation);
// Runs the action `code` of the record whose identity was just read.
void RunAction(TranslationTarget& target, Translation& translation, std::uint32_t code);
// 1 and the current parameter set to n when n is below the marker count.
int SetParameterIndex(Translation& translation, std::uint16_t n);
std::uint16_t GetParameterIndex(const Translation& translation);
// Appends the records of select-list item n (the number operand just read).
void ExpandColumnNumber(TranslationTarget& target, Translation& translation);

// The support library's conversion of a DOWNLOAD request into a SELECT: true
// with the SELECT in `select_text`, false when it cannot be done, with what
// was wrong in `failure` when that is known (the line of the definition file
// the support library could not read).
using DownloadConverter =
    std::function<bool(const std::string& request, std::string& select_text, std::string& failure)>;
// A DOWNLOAD statement (one whose stream names a query-definition file)
// becomes the SELECT built from that file, a query on the transfer path.
// Fails through the target when the statement is configured for another
// path or the file cannot be converted; any other statement is left alone.
void ResolveDownload(TranslationTarget& target, Translation& translation,
                     const DownloadConverter& convert);

// The one-time rewriting of a SELECT's search condition for the transfer
// path: join predicates first, the other predicates after them in brackets.
void OptimizeSelect(TranslationTarget& target, Translation& translation);

}  // namespace qx::translate
