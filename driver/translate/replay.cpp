// The replay of a stream, every record spelled for the statement's query path,
// and the conversion of a DOWNLOAD statement into the SELECT of its file.
#include <iterator>
#include <string>

#include "driver/translate/action_stream.h"
#include "driver/translate/parameter_literals.h"
#include "driver/translate/pass_through_check.h"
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
constexpr const char* kIsNotNullDrda = " IS NOT NULL ";
// The transfer function spells the negated null test as one word.
constexpr const char* kIsNotNullTransfer = " ISNOT NULL ";
constexpr const char* kMarker = " ? ";
constexpr const char* kNullLiteral = " NULL ";
// What stands before an escape's literal written as a value of its type, by
// the type's flag (TypedValueAction).
constexpr const char* kTypedValueOpen[] = {"", " DATE(", " TIME(", " TIMESTAMP("};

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

void WriteParameterMarker(TranslationTarget& target, Translation& translation, std::uint16_t path) {
  std::uint16_t n = GetParameterIndex(translation);
  if (n == kNoParameter) return;
  std::string text;
  if (MarkerTakesLiteral(translation, path) && translation.marker_form == MarkerForm::kValues) {
    FormatCurrentParameter(target, *translation.stream, text);
  } else if (MarkerTakesLiteral(translation, path) &&
             translation.marker_form == MarkerForm::kNulls) {
    text = kNullLiteral;
  } else {
    text = kMarker;
  }
  translation.stream->AppendText(text);
  SetParameterIndex(translation, static_cast<std::uint16_t>(n + 1));
}

// The member parts the DRDA path can leave out: DB2 SQL reads a file's
// first member, the only record format is the one it reads anyway.
bool MemberPartMeansNothing(std::string_view member) {
  return member == "(*FIRST)" || member == "(*FIRST,*ONLY)";
}

std::string WhyOnDrda(const Translation& translation, const CActionStream& stream) {
  const std::uint16_t configured =
      translation.has_host_statement ? translation.configured_path : std::uint16_t{kPathAutomatic};
  if (IsDrdaSide(configured)) return "the data source sends its queries on the DRDA path";
  switch (stream.drda_reason) {
    case CActionStream::DrdaReason::kStatement:
      return "what the statement uses before the member part (a select-list expression, a "
             "correlation name, a function, a join) is read only on the DRDA path";
    case CActionStream::DrdaReason::kSubquery:
      return "the transfer function takes no subquery or UNION";
    case CActionStream::DrdaReason::kNullParameter:
      return "a parameter's value is NULL, which only the DRDA path compares as SQL does";
    case CActionStream::DrdaReason::kNulInParameter:
      return "a parameter's value holds a NUL character, which only the DRDA path sends whole";
    case CActionStream::DrdaReason::kNone:
      break;
  }
  return "the transfer function refused the query";
}

// A member part: named on the transfer path; on the DRDA path left out when
// it means the file as DB2 SQL reads it, else the statement is refused before
// anything is sent, saying why it cannot take the transfer path.
void WriteMemberPart(TranslationTarget& target, Translation& translation, bool drda) {
  CActionStream& stream = *translation.stream;
  std::string member;
  if (!stream.ReadTextOperand(member)) return;
  if (!drda) {
    stream.AppendText(member);
    return;
  }
  if (MemberPartMeansNothing(member)) return;
  target.FailWithDetail(msg::kNotCapable, " - the member part " + member +
                                              " is read only on the transfer path, and this "
                                              "query goes on the DRDA path: " +
                                              WhyOnDrda(translation, stream));
}

// A query on the transfer path carries its parameter values in its text,
// where a NULL cannot be compared as SQL compares it (a comparison with NULL
// is unknown, also under NOT) and a value holding a NUL would end the text:
// an execution with such a value goes on the DRDA path, which sends it whole.
void TakeDrdaForParameters(TranslationTarget& target, Translation& translation) {
  if (!translation.has_host_statement || translation.kind != kKindSelect) return;
  if (translation.configured_path != kPathAutomatic) return;
  if (EffectiveQueryPath(translation) != kPathTransfer) return;
  for (std::uint16_t i = 0; i < translation.parameter_count; ++i) {
    CActionStream::DrdaReason reason = CActionStream::DrdaReason::kNone;
    if (ParameterIsNull(target, i))
      reason = CActionStream::DrdaReason::kNullParameter;
    else if (ParameterHoldsNul(target, i))
      reason = CActionStream::DrdaReason::kNulInParameter;
    if (reason != CActionStream::DrdaReason::kNone) {
      translation.runtime_path = kPathDRDA;
      translation.stream->drda_reason = reason;
      return;
    }
  }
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
    case CloseBracketAction: {
      std::uint16_t value = 0;
      if (!stream.ReadFlagOperand(value) || value == 0) break;
      // Where blanks separate an IN list's members, a member's own brackets
      // would make "A (B)" read as a call of A: they are left out.
      if (value == kBracketOfListMember && !drda && stream.blank_comma_depth > 0) break;
      stream.AppendText(code == OpenBracketAction ? kOpenBracket : kCloseBracket);
      break;
    }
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
    // = ? and <> ? stay comparisons on every path: a NULL value makes them
    // unknown, never IS NULL (an execution with a NULL value goes on the
    // DRDA path, TakeDrdaForParameters).
    case EqualsAction:
      stream.AppendText(kEquals);
      break;
    case NotEqualsAction:
      stream.AppendText(kNotEquals);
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
    case MemberPartAction:
      WriteMemberPart(target, translation, drda);
      break;
    case TypedValueAction:
    case TypedValueEndAction: {
      std::uint16_t type = 0;
      if (!stream.ReadFlagOperand(type) || type == 0 || type >= std::size(kTypedValueOpen)) break;
      stream.AppendText(code == TypedValueAction ? kTypedValueOpen[type] : kCloseBracket);
      break;
    }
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
  TakeDrdaForParameters(target, translation);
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
  std::string select, failure;
  if (!convert || !convert(request, select, failure)) {
    if (failure.empty()) target.Fail(msg::kDownloadFailed);
    target.FailWithDetail(msg::kDownloadFailed, " - " + failure);
  }
  stream->SetOutputText(select);
  // The definition file is no SQL the grammar read: the text assembled from
  // it is looked at whole, as a statement passed through is, and one that
  // could change data is no query, so it is refused as read-only before
  // anything is sent.
  translation.kind = PassThroughMayChangeData(select, 0) ? kKindNone : kKindSelect;
  if (translation.has_host_statement) {
    translation.configured_path = kPathTransfer;
    translation.runtime_path = kPathTransfer;
  }
}

}  // namespace qx::translate
