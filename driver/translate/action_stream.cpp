// The translated statement: a byte file of action records, replayed into host SQL text.
#include "driver/translate/action_stream.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "platform/text_case.h"

namespace qx::translate {
namespace {

// Every record starts with a 4-byte action code written in machine byte order, and the operand,
// when the code has one, follows directly.
constexpr std::size_t kIdentitySize = 4;
// The text length prefix is 16 bits, so one record carries at most 65535 bytes of text.
constexpr std::size_t kMaxTextOperand = 0xFFFF;

struct ActionInfo {
  ActionCode code;
  OperandKind operand;
  const char* name;
};

// One row per action: its operand layout and its name.
constexpr ActionInfo kActions[] = {
    {StartAction, OperandKind::kNone, "StartAction"},
    {NoOpAction, OperandKind::kNone, "NoOpAction"},
    {HostTextAction, OperandKind::kText, "HostTextAction"},
    {ColumnNameAction, OperandKind::kText, "ColumnNameAction"},
    {LibraryQualifierAction, OperandKind::kText, "LibraryQualifierAction"},
    {CorrelationQualifierAction, OperandKind::kText, "CorrelationQualifierAction"},
    {FromTableAction, OperandKind::kText, "FromTableAction"},
    {RepeatLastTextAction, OperandKind::kNone, "RepeatLastTextAction"},
    {ListCommaAction, OperandKind::kNone, "ListCommaAction"},
    {BlankCommasOnAction, OperandKind::kNone, "BlankCommasOnAction"},
    {BlankCommasOffAction, OperandKind::kNone, "BlankCommasOffAction"},
    {OpenBracketAction, OperandKind::kFlag, "OpenBracketAction"},
    {CloseBracketAction, OperandKind::kFlag, "CloseBracketAction"},
    {CloseParenthesisAction, OperandKind::kNone, "CloseParenthesisAction"},
    {CreateTableAction, OperandKind::kNone, "CreateTableAction"},
    {DropTableAction, OperandKind::kNone, "DropTableAction"},
    {ConditionStartAction, OperandKind::kNone, "ConditionStartAction"},
    {ConditionEndAction, OperandKind::kNone, "ConditionEndAction"},
    {AndAction, OperandKind::kNone, "AndAction"},
    {OrAction, OperandKind::kNone, "OrAction"},
    {EqualsAction, OperandKind::kNone, "EqualsAction"},
    {NotEqualsAction, OperandKind::kNone, "NotEqualsAction"},
    {IsNotNullAction, OperandKind::kNone, "IsNotNullAction"},
    {ParameterMarkerAction, OperandKind::kNone, "ParameterMarkerAction"},
    {ColumnNumberAction, OperandKind::kNumber, "ColumnNumberAction"},
    {MemberPartAction, OperandKind::kText, "MemberPartAction"},
    {TypedValueAction, OperandKind::kFlag, "TypedValueAction"},
    {TypedValueEndAction, OperandKind::kFlag, "TypedValueEndAction"},
};

// Searches kActions in order. kNoAction and kActionCodeEnd have no row, so they return nullptr
// like any unknown code.
const ActionInfo* FindAction(std::uint32_t code) {
  for (const ActionInfo& info : kActions) {
    if (info.code == code) return &info;
  }
  return nullptr;
}

using qx::platform::Upper;

}  // namespace

// An unknown code is treated as having no operand, so RecordLength sizes it as a bare 4-byte
// record.
OperandKind OperandKindOf(std::uint32_t code) {
  const ActionInfo* info = FindAction(code);
  return info ? info->operand : OperandKind::kNone;
}

const char* ActionName(std::uint32_t code) {
  const ActionInfo* info = FindAction(code);
  return info ? info->name : "?";
}

// ---------------------------------------------------------------- records

void CActionStream::AppendBytes(const void* data, std::size_t length) {
  // While the newest argument is open, writes go into its records, and the main stream and its
  // cursor are left alone. Otherwise the bytes go to the end of the stream and the cursor moves
  // past them. Only the last argument is checked, so once it is closed, writes go to the main
  // stream even if an earlier argument is still open.
  const auto* p = static_cast<const std::uint8_t*>(data);
  if (!arguments_.empty() && arguments_.back().open) {
    std::vector<std::uint8_t>& records = arguments_.back().records;
    records.insert(records.end(), p, p + length);
    return;
  }
  bytes_.insert(bytes_.end(), p, p + length);
  position_ = bytes_.size();
}

// Routes through AppendBytes, so an open argument captures a record list like any other write.
void CActionStream::WriteRecords(const std::vector<std::uint8_t>& records) {
  if (!records.empty()) AppendBytes(records.data(), records.size());
}

void CActionStream::WriteRecord(ActionCode code) {
  std::uint32_t identity = code;
  AppendBytes(&identity, sizeof identity);
}

// The do-while writes one record even for empty text, with length 0. Longer text is split into
// records with the same code: 70000 bytes gives one record of 65535 bytes and one of 4465.
void CActionStream::WriteTextRecord(ActionCode code, std::string_view text) {
  do {
    std::size_t piece = std::min(text.size(), kMaxTextOperand);
    WriteRecord(code);
    std::uint16_t length = static_cast<std::uint16_t>(piece);
    AppendBytes(&length, sizeof length);
    AppendBytes(text.data(), piece);
    text.remove_prefix(piece);
  } while (!text.empty());
}

void CActionStream::WriteFlagRecord(ActionCode code, std::uint16_t flag) {
  WriteRecord(code);
  AppendBytes(&flag, sizeof flag);
}

void CActionStream::WriteNumberRecord(ActionCode code, std::int32_t value) {
  WriteRecord(code);
  AppendBytes(&value, sizeof value);
}

template <typename T>
bool CActionStream::ReadValueAt(std::size_t at, T& value) const {
  // at > size is tested first so the subtraction cannot wrap, and memcpy allows reads at any byte
  // offset.
  if (at > bytes_.size() || bytes_.size() - at < sizeof(T)) return false;
  std::memcpy(&value, bytes_.data() + at, sizeof(T));
  return true;
}

// The view points into bytes_, so any later write, insert or delete that changes bytes_ can
// invalidate it.
bool CActionStream::ReadTextAt(std::size_t at, std::string_view& text) const {
  std::uint16_t length = 0;
  if (!ReadValueAt(at, length)) return false;
  at += sizeof length;
  // ReadValueAt has already shown that at lies within bytes_, so this subtraction cannot wrap.
  if (bytes_.size() - at < length) return false;
  text = std::string_view(reinterpret_cast<const char*>(bytes_.data() + at), length);
  return true;
}

// Returns the whole size of the record at position, or 0 when no complete record starts there. A
// HostTextAction with 3 bytes of text is 4 + 2 + 3 = 9 bytes.
std::size_t CActionStream::RecordLength(std::size_t position) const {
  std::uint32_t code = 0;
  if (!ReadValueAt(position, code)) return 0;
  std::size_t operand = 0;
  switch (OperandKindOf(code)) {
    case OperandKind::kNone:
      operand = 0;
      break;
    case OperandKind::kFlag:
      operand = 2;
      break;
    case OperandKind::kNumber:
      operand = 4;
      break;
    case OperandKind::kText: {
      std::string_view text;
      if (!ReadTextAt(position + kIdentitySize, text)) return 0;
      operand = 2 + text.size();
      break;
    }
  }
  // Catches a flag or number operand cut off by the end of the stream; ReadTextAt has already
  // checked text operands.
  if (bytes_.size() - position < kIdentitySize + operand) return 0;
  return kIdentitySize + operand;
}

// Reads the code at the cursor without moving it. A result of 0, the same as kNoAction, means
// fewer than 4 bytes remain.
std::uint32_t CActionStream::ReadActionCode() const {
  std::uint32_t code = 0;
  return ReadValueAt(position_, code) ? code : 0;
}

// Walks k whole records ahead of the cursor without moving it, so k = 0 is the current record. A
// broken record on the way gives 0.
std::uint32_t CActionStream::PeekActionCode(std::size_t k) const {
  std::size_t at = position_;
  for (std::size_t i = 0; i < k; ++i) {
    std::size_t length = RecordLength(at);
    if (length == 0) return 0;
    at += length;
  }
  std::uint32_t code = 0;
  return ReadValueAt(at, code) ? code : 0;
}

// A record that cannot be sized sends the cursor to the end, so a walk over a damaged stream
// always stops. Returns whether another record starts.
bool CActionStream::SkipRecord() {
  std::size_t length = RecordLength(position_);
  position_ = length == 0 ? bytes_.size() : position_ + length;
  return position_ < bytes_.size();
}

// Returns a copy, which stays valid after the stream is edited. Gives nullopt when the k-th record
// is missing or is not a text record.
std::optional<std::string> CActionStream::ReadTextOperandAt(std::size_t k) const {
  std::size_t at = position_;
  for (std::size_t i = 0; i < k; ++i) {
    std::size_t length = RecordLength(at);
    if (length == 0) return std::nullopt;
    at += length;
  }
  std::uint32_t code = 0;
  if (!ReadValueAt(at, code) || OperandKindOf(code) != OperandKind::kText) return std::nullopt;
  std::string_view text;
  if (!ReadTextAt(at + kIdentitySize, text)) return std::nullopt;
  return std::string(text);
}

// length is clamped to the end of the stream, and the cursor is left at the deletion point. A
// position at or past the end changes nothing, the cursor included.
void CActionStream::DeleteRange(std::size_t position, std::size_t length) {
  if (position >= bytes_.size()) return;
  length = std::min(length, bytes_.size() - position);
  bytes_.erase(bytes_.begin() + static_cast<std::ptrdiff_t>(position),
               bytes_.begin() + static_cast<std::ptrdiff_t>(position + length));
  position_ = position;
}

// Inserts directly into bytes_, not through AppendBytes, so an open argument does not capture
// these bytes. The position is clamped to the end, and the cursor is left at the start of the
// inserted bytes.
void CActionStream::InsertGap(std::size_t position, const std::uint8_t* bytes, std::size_t length) {
  position = std::min(position, bytes_.size());
  bytes_.insert(bytes_.begin() + static_cast<std::ptrdiff_t>(position), bytes, bytes + length);
  position_ = position;
}

std::uint32_t CActionStream::CodeAt(std::size_t position) const {
  std::uint32_t code = 0;
  return ReadValueAt(position, code) ? code : 0;
}

// Overwrites the 2-byte operand in place, only when position starts a complete flag record;
// otherwise nothing changes. The stream's size never changes here.
void CActionStream::SetFlagAt(std::size_t position, std::uint16_t flag) {
  if (OperandKindOf(CodeAt(position)) != OperandKind::kFlag || RecordLength(position) == 0) return;
  std::memcpy(bytes_.data() + position + kIdentitySize, &flag, sizeof flag);
}

// Counts depth from the opening record itself, so nested pairs are skipped. For Open, Open, Close,
// Close, starting at the first Open, the second Close is returned. An unbalanced or broken stream
// gives kNoPosition.
std::size_t CActionStream::MatchingBracket(std::size_t position) const {
  if (CodeAt(position) != OpenBracketAction) return kNoPosition;
  int depth = 0;
  for (std::size_t at = position; at < bytes_.size();) {
    const std::uint32_t code = CodeAt(at);
    if (code == OpenBracketAction) ++depth;
    if (code == CloseBracketAction && --depth == 0) return at;
    const std::size_t length = RecordLength(at);
    if (length == 0) break;
    at += length;
  }
  return kNoPosition;
}

// Moves past the 4-byte code only. The caller must then consume the operand with the reader that
// matches OperandKindOf, or the next identity is read from the middle of the operand. On failure
// the cursor goes to the end.
bool CActionStream::ReadIdentity(std::uint32_t& code) {
  if (!ReadValueAt(position_, code)) {
    position_ = bytes_.size();
    return false;
  }
  position_ += kIdentitySize;
  return true;
}

// ---------------------------------------------------------------- operands

bool CActionStream::TakeTextOperand(std::string_view& text) {
  // The cursor stands on the length prefix. On success it moves past the prefix and the text; on
  // failure it goes to the end of the stream.
  if (!ReadTextAt(position_, text)) {
    position_ = bytes_.size();
    return false;
  }
  position_ += sizeof(std::uint16_t) + text.size();
  return true;
}

// Besides writing the text, keeps it with a leading blank in remembered_text_. An empty operand
// writes nothing and leaves remembered_text_ as it was.
bool CActionStream::CopyTextOperand() {
  std::string_view text;
  if (!TakeTextOperand(text)) return false;
  if (text.empty()) return true;
  AppendText(text);
  remembered_text_ = " ";
  remembered_text_.append(text);
  return true;
}

bool CActionStream::CopyTextOperandSlashed() {
  std::string_view text;
  if (!TakeTextOperand(text)) return false;
  if (text.empty()) return true;
  std::string slashed(text);
  // Only the first dot becomes a slash: "LIB.FILE" gives "LIB/FILE" and "A.B.C" gives "A/B.C".
  // remembered_text_ is not updated.
  if (auto dot = slashed.find('.'); dot != std::string::npos) slashed[dot] = '/';
  AppendText(slashed);
  return true;
}

bool CActionStream::CopyTextOperandAliased() {
  std::string_view text;
  if (!TakeTextOperand(text)) return false;
  if (text.empty()) return true;
  // Alias keys are upper-cased and end in a dot, so the operand "orders." is written as "T1." when
  // orders was the first table added. Text without an alias is copied as it stands.
  if (auto alias = LookupAlias(text)) {
    AppendText(*alias);
  } else {
    AppendText(text);
  }
  return true;
}

bool CActionStream::SkipTextOperand() {
  std::string_view text;
  return TakeTextOperand(text);
}

bool CActionStream::ReadTextOperand(std::string& text) {
  std::string_view view;
  if (!TakeTextOperand(view)) return false;
  text.assign(view);
  return true;
}

bool CActionStream::ReadFlagOperand(std::uint16_t& flag) {
  if (!ReadValueAt(position_, flag)) {
    position_ = bytes_.size();
    return false;
  }
  position_ += sizeof flag;
  return true;
}

// Any nonzero flag reads as true.
bool CActionStream::ReadFlagOperand(bool& flag) {
  std::uint16_t value = 0;
  if (!ReadFlagOperand(value)) return false;
  flag = value != 0;
  return true;
}

bool CActionStream::ReadNumberOperand(std::int32_t& value) {
  if (!ReadValueAt(position_, value)) {
    position_ = bytes_.size();
    return false;
  }
  position_ += sizeof value;
  return true;
}

bool CActionStream::CopyNumberOperand() {
  std::int32_t value = 0;
  if (!ReadNumberOperand(value)) return false;
  // Written in plain decimal with no blanks around it, so -5 gives "-5".
  AppendText(std::to_string(value));
  return true;
}

// Looks at the record under the cursor itself, not the one after it.
bool CActionStream::NextIsParameterMarker() const {
  return PeekActionCode(0) == ParameterMarkerAction;
}

// ---------------------------------------------------------------- output

bool CActionStream::EnsureOutputRoom(std::size_t n) {
  // Reserves room for the text about to be appended. On bad_alloc the whole output is released and
  // has_output_ is cleared, so a failed append leaves no partial statement.
  try {
    output_.reserve(output_.size() + n);
    has_output_ = true;
    return true;
  } catch (const std::bad_alloc&) {
    FreeOutput();
    return false;
  }
}

bool CActionStream::ReserveOutput(std::size_t n) {
  try {
    // n is the total capacity here, not the amount to add as in EnsureOutputRoom.
    output_.reserve(n);
    has_output_ = true;
    return true;
  } catch (const std::bad_alloc&) {
    FreeOutput();
    return false;
  }
}

bool CActionStream::AppendText(std::string_view text) {
  if (!EnsureOutputRoom(text.size())) return false;
  output_.append(text);
  return true;
}

bool CActionStream::AppendText(const char* text) {
  // A null pointer returns false without touching the output.
  if (text == nullptr) return false;
  return AppendText(std::string_view(text));
}

void CActionStream::FreeOutput() {
  // Swapping with an empty string releases the capacity, which clear() would keep.
  std::string().swap(output_);
  has_output_ = false;
}

void CActionStream::SetOutputText(std::string_view text) {
  output_.assign(text);
  has_output_ = true;
}

// ---------------------------------------------------------------- operand stack

void CActionStream::OpenOperand() {
  // An open item absorbs later AppendOperandText calls instead of a new item being pushed.
  COperandItem item;
  item.open = true;
  operands_.push_back(std::move(item));
}

void CActionStream::CloseOperand() {
  if (!operands_.empty()) operands_.back().open = false;
}

namespace {
// Numbers are written in decimal; the return after the switch covers a kind value outside the
// enum.
std::string ItemText(const COperandItem& item) {
  switch (item.kind) {
    case COperandItem::kNumber16:
      return std::to_string(item.value16);
    case COperandItem::kNumber32:
      return std::to_string(item.value32);
    case COperandItem::kText:
      return item.text;
  }
  return item.text;
}
}  // namespace

// Returns false when the text extended the open top item and true when it pushed a new one.
// Extending turns a number item into text first: a kNumber16 item 12 extended by "+1" becomes the
// text "12+1".
bool CActionStream::AppendOperandText(std::string_view text) {
  if (!operands_.empty() && operands_.back().open) {
    COperandItem& top = operands_.back();
    top.text = ItemText(top);
    top.text.append(text);
    top.kind = COperandItem::kText;
    return false;
  }
  COperandItem item;
  item.text = std::string(text);
  operands_.push_back(std::move(item));
  return true;
}

void CActionStream::PushOperandNumber16(std::int16_t value) {
  COperandItem item;
  item.kind = COperandItem::kNumber16;
  item.value16 = value;
  operands_.push_back(std::move(item));
}

void CActionStream::PushOperandNumber32(std::int32_t value) {
  COperandItem item;
  item.kind = COperandItem::kNumber32;
  item.value32 = value;
  operands_.push_back(std::move(item));
}

// Hands back the top item as text, with numbers in decimal, and removes it. Returns false on an
// empty stack.
bool CActionStream::PopOperandText(std::string& out) {
  if (operands_.empty()) return false;
  out = ItemText(operands_.back());
  operands_.pop_back();
  return true;
}

// ---------------------------------------------------------------- arguments

void CActionStream::OpenArgument() { arguments_.push_back(Argument{true, {}}); }

// A closed argument stops capturing writes but keeps its records until PopArgument takes them.
void CActionStream::CloseArgument() {
  if (!arguments_.empty()) arguments_.back().open = false;
}

bool CActionStream::PopArgument(std::vector<std::uint8_t>& out) {
  if (arguments_.empty()) return false;
  // The records are moved out rather than copied, and the argument is removed.
  out = std::move(arguments_.back().records);
  arguments_.pop_back();
  return true;
}

// Copies the records into a scratch stream and checks the code of each record in turn. A cut-off
// record ends the walk, so no code after it is seen.
bool RecordsHold(const std::vector<std::uint8_t>& records, ActionCode code) {
  CActionStream walk;
  walk.WriteRecords(records);
  walk.SeekToBegin();
  for (bool more = walk.size() > 0; more; more = walk.SkipRecord()) {
    if (walk.ReadActionCode() == code) return true;
  }
  return false;
}

std::optional<std::string> RecordsAsOneText(const std::vector<std::uint8_t>& records) {
  CActionStream walk;
  walk.WriteRecords(records);
  walk.SeekToBegin();
  // Succeeds only when the records are exactly one HostTextAction record filling all the bytes. A
  // text longer than 65535 bytes is split into two records and gives nullopt.
  if (walk.size() == 0 || walk.ReadActionCode() != HostTextAction) return std::nullopt;
  if (walk.RecordLength(0) != walk.size()) return std::nullopt;
  return walk.ReadTextOperandAt(0);
}

// ---------------------------------------------------------------- aliases

namespace {
// AliasText(3) gives "T3.".
std::string AliasText(std::size_t n) { return "T" + std::to_string(n) + "."; }
}  // namespace

// Aliases are numbered by how many entries exist, so the third table added gets "T3.". Adding "a"
// twice gives ("A.", "T1.") and then ("T2.", "T2."), and a third table "b" gets "T3.".
void CActionStream::AddTableAlias(std::string_view table_name) {
  std::string key = Upper(table_name) + ".";
  std::string alias = AliasText(aliases_.size() + 1);
  bool present = std::any_of(aliases_.begin(), aliases_.end(),
                             [&](const auto& entry) { return entry.first == key; });
  // A table named twice keeps its first alias; the second occurrence gets an
  // entry of its own so that the numbering of later tables stays in step.
  if (present) key = alias;
  // Drops any earlier entry with the same key before adding, so at most one entry per key remains.
  aliases_.erase(std::remove_if(aliases_.begin(), aliases_.end(),
                                [&](const auto& entry) { return entry.first == key; }),
                 aliases_.end());
  aliases_.emplace_back(key, alias);
}

// Matching is on the upper-cased text, so lookups ignore case, and the first matching entry wins.
std::optional<std::string> CActionStream::LookupAlias(std::string_view text) const {
  std::string key = Upper(text);
  for (const auto& entry : aliases_) {
    if (entry.first == key) return entry.second;
  }
  return std::nullopt;
}

void CActionStream::RemoveLatestAlias() {
  if (aliases_.empty()) return;
  // Removes the entry whose alias is T followed by the entry count, which is the highest number
  // while the numbering is unbroken. With three entries it removes "T3.".
  std::string latest = AliasText(aliases_.size());
  aliases_.erase(std::remove_if(aliases_.begin(), aliases_.end(),
                                [&](const auto& entry) { return entry.second == latest; }),
                 aliases_.end());
}

// ---------------------------------------------------------------- column items

void CActionStream::AddColumnItem(std::int32_t position) {
  // A column item starts at a byte position in the stream; SetColumnItemEnd later sets the end of
  // the newest item only.
  CColumnItem item;
  item.start = position;
  column_items_.push_back(item);
}

void CActionStream::SetColumnItemEnd(std::int32_t position) {
  if (!column_items_.empty()) column_items_.back().end = position;
}

// Walks the whole records from start to end, with end clamped to the stream, and reports whether
// any HostTextAction text there is exactly " * ", blanks included. A negative bound gives false,
// and a broken record ends the walk.
bool CActionStream::IsStarColumnItem(const CColumnItem& item) const {
  if (item.start < 0 || item.end < 0) return false;
  std::size_t at = static_cast<std::size_t>(item.start);
  std::size_t end = std::min(static_cast<std::size_t>(item.end), bytes_.size());
  while (at < end) {
    std::size_t length = RecordLength(at);
    if (length == 0) break;
    std::uint32_t code = 0;
    // The result needs no check, since a nonzero RecordLength means the code at at is readable.
    ReadValueAt(at, code);
    if (code == HostTextAction) {
      std::string_view text;
      if (ReadTextAt(at + kIdentitySize, text) && text == " * ") return true;
    }
    at += length;
  }
  return false;
}

}  // namespace qx::translate
