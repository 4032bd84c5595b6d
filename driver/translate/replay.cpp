// The replay of a stream, every record spelled for the statement's query path,
// and the conversion of a DOWNLOAD statement into the SELECT of its file.
#include <string>

#include "driver/translate/action_stream.h"
#include "driver/translate/parameter_literals.h"
#include "driver/translate/translation_target.h"

namespace qx::translate {
namespace {

// Texts the fixed actions write.
constexpr const char* kListComma = ", ";
constexpr const char* kBlankComma = " ";
constexpr const char* kOpenBracket = " (";
constexpr const char* kCloseBracket = ") ";
constexpr const char* kCloseParenthesis = ")";
constexpr const char* kCreateTable = "CREATE TABLE ";
constexpr const char* kDropTable = "DROP TABLE ";
constexpr const char* kAnd = " AND ";
constexpr const char* kOr = " OR ";
constexpr const char* kEquals = " = ";
constexpr const char* kNotEquals = " <> ";
constexpr const char* kIsNull = " IS ";
constexpr const char* kIsNotNullTest = " IS NOT ";
constexpr const char* kIsNotNullDrda = " IS NOT NULL ";
// The transfer function spells the negated null test as one word.
constexpr const char* kIsNotNullTransfer = " ISNOT NULL ";
constexpr const char* kMarker = " ? ";

bool IsDataStatementKind(std::uint16_t kind) {
  return (kind >= 2 && kind <= 14) || (kind >= 30 && kind <= 32);
}

// A library qualifier is written LIB. or, in system naming, LIB/.
bool LibraryQualifierSlashed(const Translation& translation, std::uint16_t path) {
  std::uint16_t kind = translation.kind;
  if (kind == kKindSelect) return path != kPathDRDA;
  if (IsDataStatementKind(kind)) {
    return translation.has_host_statement && translation.configured_path == kPathRemoteSql;
  }
  return true;
}

// Whether a marker is written as the parameter's literal rather than " ? ".
bool MarkerTakesLiteral(const Translation& translation, std::uint16_t path) {
  std::uint16_t kind = translation.kind;
  if (kind == kKindInsert || kind == kKindDelete || kind == kKindUpdate ||
      kind == kKindBuiltinProcedure) {
    return false;
  }
  if (kind == kKindSelect && path != kPathTransfer) return false;
  return true;
}

// = ? and <> ? with a NULL value become IS NULL / IS NOT NULL on the transfer
// path, where the value is written into the text.
bool NullParameterFollows(TranslationTarget& target, Translation& translation, std::uint16_t path) {
  CActionStream& stream = *translation.stream;
  if (!stream.NextIsParameterMarker()) return false;
  if (GetParameterIndex(translation) == kNoParameter) return false;
  if (!(translation.kind == kKindSelect && path == kPathTransfer)) return false;
  // Only the value's absence is asked: the value itself is converted (and
  // refused or warned of) once, when its literal is written.
  return CurrentParameterIsNull(target, stream);
}

void WriteParameterMarker(TranslationTarget& target, Translation& translation, std::uint16_t path) {
  std::uint16_t n = GetParameterIndex(translation);
  if (n == kNoParameter) return;
  std::string text;
  if (MarkerTakesLiteral(translation, path)) {
    FormatCurrentParameter(target, *translation.stream, text);
  } else {
    text = kMarker;
  }
  translation.stream->AppendText(text);
  SetParameterIndex(translation, static_cast<std::uint16_t>(n + 1));
}

// Expansion of ORDER BY positions does not nest: an item holding a position
// of its own writes that number instead.
thread_local bool expanding_column = false;

}  // namespace

Translation::Translation() = default;
Translation::~Translation() = default;
Translation::Translation(Translation&&) noexcept = default;
Translation& Translation::operator=(Translation&&) noexcept = default;

const char* Translation::HostText() const {
  return stream != nullptr ? stream->GetHostText() : nullptr;
}

int SetParameterIndex(Translation& translation, std::uint16_t n) {
  CActionStream* stream = translation.stream.get();
  if (stream == nullptr || n >= translation.parameter_count) return 0;
  stream->set_current_parameter(n);
  return 1;
}

std::uint16_t GetParameterIndex(const Translation& translation) {
  const CActionStream* stream = translation.stream.get();
  if (stream == nullptr) return kNoParameter;
  std::uint16_t n = stream->current_parameter();
  return n < translation.parameter_count ? n : kNoParameter;
}

void ExpandColumnNumber(TranslationTarget& target, Translation& translation) {
  CActionStream& stream = *translation.stream;
  std::int32_t n = 0;
  if (!stream.ReadNumberOperand(n)) return;
  const auto& items = stream.column_items();
  auto write_number = [&] { stream.AppendText(std::to_string(n)); };
  if (n < 1 || static_cast<std::size_t>(n) > items.size() || expanding_column)
    return write_number();
  CColumnItem item = items[static_cast<std::size_t>(n - 1)];
  if (item.start < 0 || item.end < 0 || stream.IsStarColumnItem(item)) return write_number();

  std::size_t resume = stream.position();
  struct Expanding {
    Expanding() { expanding_column = true; }
    ~Expanding() { expanding_column = false; }
  } expanding;
  stream.Seek(static_cast<std::size_t>(item.start));
  std::uint32_t code = 0;
  while (stream.position() < static_cast<std::size_t>(item.end) && stream.ReadIdentity(code)) {
    // The item's records begin with the comma that separated it from the item
    // before; in an ORDER BY that comma does not belong.
    if (code != ListCommaAction) RunAction(target, translation, code);
  }
  stream.Seek(resume);
}

void RunAction(TranslationTarget& target, Translation& translation, std::uint32_t code) {
  CActionStream& stream = *translation.stream;
  const std::uint16_t path = EffectiveQueryPath(translation);
  const bool drda = IsDrdaSide(path);
  bool flag = false;
  switch (code) {
    case StartAction:
    case NoOpAction:
    case ConditionStartAction:
    case ConditionEndAction:
      break;
    case HostTextAction:
    case ColumnNameAction:
      stream.CopyTextOperand();
      break;
    case LibraryQualifierAction:
      if (LibraryQualifierSlashed(translation, path)) {
        stream.CopyTextOperandSlashed();
      } else {
        stream.CopyTextOperand();
      }
      break;
    case CorrelationQualifierAction:
      if (drda) {
        stream.CopyTextOperand();
      } else {
        stream.CopyTextOperandAliased();
      }
      break;
    case FromTableAction:
      if (drda) {
        stream.CopyTextOperand();
      } else {
        stream.SkipTextOperand();
      }
      break;
    case RepeatLastTextAction:
      if (drda && !stream.remembered_text().empty()) stream.AppendText(stream.remembered_text());
      break;
    case ListCommaAction:
      stream.AppendText(!drda && stream.blank_comma_depth > 0 ? kBlankComma : kListComma);
      break;
    case BlankCommasOnAction:
      ++stream.blank_comma_depth;
      break;
    case BlankCommasOffAction:
      if (stream.blank_comma_depth > 0) --stream.blank_comma_depth;
      break;
    case OpenBracketAction:
      if (stream.ReadFlagOperand(flag) && flag) stream.AppendText(kOpenBracket);
      break;
    case CloseBracketAction:
      if (stream.ReadFlagOperand(flag) && flag) stream.AppendText(kCloseBracket);
      break;
    case CloseParenthesisAction:
      stream.AppendText(kCloseParenthesis);
      break;
    case CreateTableAction:
      stream.AppendText(kCreateTable);
      break;
    case DropTableAction:
      stream.AppendText(kDropTable);
      break;
    case AndAction:
      stream.AppendText(kAnd);
      break;
    case OrAction:
      stream.AppendText(kOr);
      break;
    case EqualsAction:
      stream.AppendText(!drda && NullParameterFollows(target, translation, path) ? kIsNull
                                                                                 : kEquals);
      break;
    case NotEqualsAction:
      stream.AppendText(!drda && NullParameterFollows(target, translation, path) ? kIsNotNullTest
                                                                                 : kNotEquals);
      break;
    case IsNotNullAction:
      stream.AppendText(drda ? kIsNotNullDrda : kIsNotNullTransfer);
      break;
    case ParameterMarkerAction:
      WriteParameterMarker(target, translation, path);
      break;
    case ColumnNumberAction:
      if (drda) {
        stream.CopyNumberOperand();
      } else {
        ExpandColumnNumber(target, translation);
      }
      break;
    default:
      // Only this library writes records, so an unknown identity means the
      // stream cannot be walked further: its operand length is unknown.
      stream.Seek(stream.size());
      break;
  }
}

void Run(TranslationTarget& target, Translation& translation) {
  CActionStream* stream = translation.stream.get();
  if (stream == nullptr) target.Fail(msg::kInvalidArgument);
  stream->FreeOutput();
  stream->SeekToBegin();
  std::uint32_t code = 0;
  while (stream->ReadIdentity(code)) RunAction(target, translation, code);

  if (!stream->has_output()) target.Fail(msg::kInvalidArgument);
  if (stream->output_length() == 0) target.Fail(msg::kInvalidLength);
}

void ResolveDownload(TranslationTarget& target, Translation& translation,
                     const DownloadConverter& convert) {
  // The file is the one the grammar read from the FILE clause, never a name
  // found in the replayed text, where a parameter value could name one.
  CActionStream* stream = translation.stream.get();
  if (stream == nullptr || !stream->download_file()) return;
  const std::uint16_t configured =
      translation.has_host_statement ? translation.configured_path : std::uint16_t{kPathAutomatic};
  if (configured != kPathAutomatic && configured != kPathTransfer) {
    target.Fail(msg::kNoDownloadRemote);
  }
  const std::string request = "DOWNLOAD (FILE " + *stream->download_file() + ")";
  std::string select;
  if (!convert || !convert(request, select)) target.Fail(msg::kDownloadFailed);
  stream->SetOutputText(select);
  translation.kind = kKindSelect;
  if (translation.has_host_statement) {
    translation.configured_path = kPathTransfer;
    translation.runtime_path = kPathTransfer;
  }
}

}  // namespace qx::translate
