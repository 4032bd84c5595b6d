// The translation's working state, the writers the grammar's actions call,
// and the parse driver.
#include "driver/translate/translation_context.h"

#include <algorithm>
#include <cassert>
#include <cctype>
#include <iterator>
#include <memory>

#include "driver/translate/pass_through_check.h"
#include "platform/text_case.h"
#include "shared/text.h"

namespace qx::translate {
namespace {

// Names longer than this after their library part need the DRDA path.
constexpr std::size_t kTransferNameLimit = 10;

// Indexed by PredicateCode: the null entries (the codes of AND, OR, equals and not-equals, and
// index 0) are written by EmitPredicate as their own records, the rest as host text with blanks
// around, e.g. kPredicateGreater (6) gives " > ".
constexpr const char* kPredicateTexts[] = {
    nullptr, nullptr, nullptr, " NOT ",     nullptr,  nullptr, " > ",
    " >= ",  " < ",   " <= ",  " BETWEEN ", " LIKE ", " IN ",  " EXISTS "};

using qx::platform::Upper;

// Ends the context of one statement however the translation leaves.
struct EndGuard {
  // Bound to the process-wide context; its destructor runs End even when the parse leaves by an
  // exception, so the context never keeps pointers into a finished translation.
  TranslationContext& context;
  ~EndGuard() { context.End(); }
};

}  // namespace

// A quote opens a literal only outside one and closes it at the next same quote, so a doubled
// quote closes and reopens: 'it''s' stays as written, while the text around it is upper-cased.
std::string UpperCaseOutsideQuotes(std::string_view text) {
  std::string out(text);
  char quote = 0;
  for (char& c : out) {
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '\'' || c == '"') {
      quote = c;
    } else {
      c = qx::platform::UpperChar(c);
    }
  }
  return out;
}

TranslationContext& TranslationContext::Instance() {
  // A function-local static, built on first use; every statement reuses it between Begin and End.
  static TranslationContext context;
  return context;
}

void TranslationContext::Begin(TranslationTarget& target, Translation& translation) {
  target_ = &target;
  translation_ = &translation;
  // Positions noted for an earlier statement's IN list would point into another stream, so they
  // are dropped here.
  list_typed_values_.clear();
  lexer_.Reset(target.SqlText(), &target, &translation);
}

void TranslationContext::End() {
  target_ = nullptr;
  translation_ = nullptr;
  // An empty text and null owners leave the lexer with nothing to read until the next Begin.
  lexer_.Reset(std::string_view(), nullptr, nullptr);
}

CActionStream* TranslationContext::Writable() const {
  CActionStream* s = stream();
  // After PassThrough seals the stream, every writer that goes through here writes nothing, so
  // grammar actions still running add no records.
  return (s != nullptr && !s->sealed) ? s : nullptr;
}

void TranslationContext::Raise(std::int32_t CActionStream::*counter) {
  // Counters go through stream(), not Writable(), so they still move on a sealed stream and raises
  // and lowers stay paired.
  if (CActionStream* s = stream()) ++(s->*counter);
}

void TranslationContext::Lower(std::int32_t CActionStream::*counter) {
  // Never goes below zero: an unpaired lower is ignored.
  if (CActionStream* s = stream(); s != nullptr && s->*counter > 0) --(s->*counter);
}

bool TranslationContext::InColumnItems() const {
  const CActionStream* s = stream();
  return s != nullptr && s->column_item_depth > 0;
}

bool TranslationContext::InCondition() const {
  const CActionStream* s = stream();
  return s != nullptr && s->condition_depth > 0;
}

void TranslationContext::OpenOperand() {
  if (CActionStream* s = Writable()) s->OpenOperand();
}

void TranslationContext::CloseOperand() {
  if (CActionStream* s = Writable()) s->CloseOperand();
}

void TranslationContext::OpenArgument() {
  CActionStream* s = Writable();
  if (s == nullptr) return;
  // The owed comma is written before the argument opens, so it stands before the rewritten
  // function rather than inside it; while suppressed it stays owed.
  if (s->suppress_depth == 0) FlushPendingComma(*s);
  s->OpenArgument();
}

void TranslationContext::CloseArgument() {
  if (CActionStream* s = Writable()) s->CloseArgument();
}

void TranslationContext::EmitRecords(const std::vector<std::uint8_t>& records) {
  CActionStream* s = Writable();
  // Nothing is written while suppressed, and an empty record list owes no comma.
  if (s == nullptr || s->suppress_depth > 0 || records.empty()) return;
  FlushPendingComma(*s);
  s->WriteRecords(records);
}

void TranslationContext::FlushPendingComma(CActionStream& s) {
  // Writes one owed comma per call; with two owed, two flushes are needed.
  if (s.pending_comma_count <= 0) return;
  // In a select list the next column item begins at the comma record, so the item's position is
  // taken before the comma is written.
  if (s.column_item_depth > 0) s.AddColumnItem(static_cast<std::int32_t>(s.size()));
  --s.pending_comma_count;
  s.WriteRecord(ListCommaAction);
}

// ---------------------------------------------------------------- text writers

void TranslationContext::WriteText(ActionCode action, std::string_view text) {
  // An empty text writes nothing and leaves an owed comma owed.
  if (text.empty()) return;
  // A text that is one quoted literal keeps its case; any other text is
  // upper-cased except inside the literals it holds.
  std::string copy = text.front() == '\'' ? std::string(text) : UpperCaseOutsideQuotes(text);
  CActionStream* s = Writable();
  // While suppressed the text is dropped and the owed comma stays for the next text written.
  if (s == nullptr || s->suppress_depth > 0) return;
  FlushPendingComma(*s);
  // Inside an operand the text joins the operand's pending text instead of becoming a record.
  if (s->operand_depth > 0) {
    s->AppendOperandText(copy);
    return;
  }
  s->WriteTextRecord(action, copy);
}

void TranslationContext::EmitHostText(std::string_view text) { WriteText(HostTextAction, text); }

void TranslationContext::EmitTextAction(ActionCode action, std::string_view text) {
  WriteText(action, text);
}

void TranslationContext::EmitTableQualifier(std::string_view text) {
  WriteText(CorrelationQualifierAction, text);
}

void TranslationContext::EmitUnsignedNumber(std::uint32_t value) {
  // Decimal digits without sign or grouping, e.g. 42 gives "42".
  WriteText(HostTextAction, std::to_string(value));
}

std::string TranslationContext::DataSourceLibrary() const {
  ConnectionFacts facts;
  // Empty when there is no target or the connection facts can't be read.
  if (target_ == nullptr || !target_->GetConnectionFacts(facts)) return std::string();
  return qx::shared::FirstLibraryOfList(facts.database);
}

void TranslationContext::EmitNameText(std::string_view name_text) {
  const std::string name = Upper(name_text);
  CActionStream* s = Writable();
  if (name.empty() || s == nullptr) return;

  // A name inside a condition of a FROM list (e.g. in a subquery's WHERE) is read as a column, not
  // as a table.
  const bool in_from_list = s->from_list_depth > 0 && s->condition_depth == 0;
  if ((s->column_item_depth > 0 || in_from_list) && name.find(',') == std::string::npos) {
    std::size_t dot = name.find('.');
    // Counts what follows the first dot, e.g. "LIB.CUSTOMERMASTER" gives 14, over the limit of 10,
    // so the DRDA path is preferred; names holding a comma are not measured.
    std::size_t length = dot == std::string::npos ? name.size() : name.size() - dot - 1;
    if (length > kTransferNameLimit) PreferDRDAPath();
  }

  if (!in_from_list) {
    EmitTextAction(ColumnNameAction, name);
  } else {
    if (s->correlation_name_depth > 0) {
      // A correlation name replaces the alias noted last, and the table goes as its own record,
      // written directly rather than through WriteText.
      s->RemoveLatestAlias();
      s->WriteTextRecord(FromTableAction, name);
    } else {
      // A table with no library written before it takes the data source's library, e.g. "ORDERS"
      // becomes the data source library, a dot, then "ORDERS".
      if (!s->library_prefix_written) EmitLibraryQualifier(DataSourceLibrary() + ".");
      EmitHostText(name);
    }
    s->AddTableAlias(name);
  }
  // Reset after every name so the next name decides its own qualifier.
  s->library_prefix_written = false;
}

void TranslationContext::EmitLibraryQualifier(std::string_view text) {
  std::string qualifier = Upper(text);
  ConnectionFacts facts;
  // Compared upper-cased with the dot included: a user "joe" turns the qualifier "joe." into the
  // data source's library and a dot.
  if (target_ != nullptr && target_->GetConnectionFacts(facts) && !facts.user_id.empty() &&
      qualifier == Upper(facts.user_id) + ".") {
    // Tables qualified with the user's name are the data source's library.
    qualifier = DataSourceLibrary() + ".";
  }
  CActionStream* s = Writable();
  if (s == nullptr) return;
  // In a select list or a condition the qualifier is not written, but the flag below is still set,
  // so the following name takes no default library.
  if (s->column_item_depth == 0 && s->condition_depth == 0) {
    if (s->operand_depth > 0) {
      s->AppendOperandText(qualifier);
    } else {
      // A comma still owed to the list goes before the qualified name.
      FlushPendingComma(*s);
      s->WriteTextRecord(LibraryQualifierAction, qualifier);
    }
  }
  // Read and cleared by EmitNameText.
  s->library_prefix_written = true;
}

void TranslationContext::EmitQualifiedTableName() {
  CActionStream* s = Writable();
  if (s == nullptr) return;
  // The no-op record is written before the operand texts are taken.
  s->WriteRecord(NoOpAction);
  std::string name, q2, q1;
  // The operand texts come off in reverse order: the name was pushed last, so it is popped first,
  // then the two qualifiers.
  s->PopOperandText(name);
  s->PopOperandText(q2);
  s->PopOperandText(q1);
  const bool remote = [&] {
    ConnectionFacts facts;
    return target_ != nullptr && target_->GetConnectionFacts(facts) &&
           facts.profile_query_type == kPathRemoteSql;
  }();
  // With neither qualifier the data source's library is used; otherwise the second qualifier,
  // which carries its own separator, goes before the name.
  std::string composed = q2.empty() && q1.empty() ? DataSourceLibrary() + "." + name : q2 + name;
  if (remote) {
    // Only the first dot changes: "LIB.TABLE" becomes "LIB/TABLE" on the remote path.
    if (auto dot = composed.find('.'); dot != std::string::npos) composed[dot] = '/';
  }
  if (!composed.empty()) s->WriteTextRecord(HostTextAction, composed);
}

void TranslationContext::EmitObjectName(std::string_view name) {
  // Every such object takes the data source's library, and EmitLibraryQualifier sets the flag for
  // the following name.
  EmitLibraryQualifier(DataSourceLibrary() + ".");
  EmitHostText(name);
}

void TranslationContext::EmitColumnNumber(std::int32_t value) {
  CActionStream* s = Writable();
  if (s == nullptr) return;
  // One owed comma is written here directly, with no column-item position noted and no check of
  // suppression.
  if (s->pending_comma_count > 0) {
    --s->pending_comma_count;
    s->WriteRecord(ListCommaAction);
  }
  s->WriteNumberRecord(ColumnNumberAction, value);
}

void TranslationContext::EmitLexeme() { EmitLexeme(lexer_.lexeme()); }

void TranslationContext::EmitLexeme(std::string_view lexeme) {
  std::string text(lexeme);
  const CActionStream* s = stream();
  // Outside a decimal-point context every dot is removed: the lexeme "1.5" is written as "15".
  if (s != nullptr && s->decimal_point_depth == 0) std::erase(text, '.');
  EmitHostText(text);
}

bool TranslationContext::EmitLexemeOfLength(std::size_t length) {
  // E.g. with length 4, a lexeme "0123" is written and true returned; "123" writes nothing and
  // returns false.
  if (lexer_.lexeme().size() != length) return false;
  EmitLexeme();
  return true;
}

bool TranslationContext::EmitLexemeOfLengths(std::size_t first, std::size_t second) {
  const std::size_t size = lexer_.lexeme().size();
  if (size != first && size != second) return false;
  EmitLexeme();
  return true;
}

// ---------------------------------------------------------------- structure

std::uint32_t TranslationContext::EmitParenthesis(int which) {
  CActionStream* s = Writable();
  // kNoRecord also when nothing can be written, so callers holding it find no bracket to mark.
  if (s == nullptr) return kNoRecord;
  if (s->condition_depth > 0) {
    // A list comma still owed goes before the bracket it precedes
    // ("IN (0, (J))"), as the text writers write it before their text.
    if (which == 1 && s->suppress_depth == 0) FlushPendingComma(*s);
    const std::uint32_t at =
        s->writing_argument() ? kNoRecord : static_cast<std::uint32_t>(s->size());
    s->WriteFlagRecord(which == 1 ? OpenBracketAction : CloseBracketAction, kBracketWritten);
    return at;
  }
  // Outside a condition a bracket is plain host text with its blank, and no record to mark.
  EmitHostText(which == 1 ? " (" : ") ");
  return kNoRecord;
}

void TranslationContext::MarkListMemberBrackets(std::uint32_t open, std::uint32_t close) {
  CActionStream* s = Writable();
  if (s == nullptr || open == kNoRecord || close == kNoRecord) return;
  // Walks inward while both positions hold a bracket pair: for "((5))" the outer pair is marked,
  // then the inner one.
  while (open < close && s->CodeAt(open) == OpenBracketAction &&
         s->CodeAt(close) == CloseBracketAction) {
    s->SetFlagAt(open, kBracketOfListMember);
    s->SetFlagAt(close, kBracketOfListMember);
    // A pair directly inside, around the whole member again.
    const std::size_t inner = open + s->RecordLength(open);
    const std::size_t partner = s->MatchingBracket(inner);
    // Stops unless the inner opening bracket's partner ends right at the outer closing one, so
    // "(A) + (B)" keeps its brackets.
    if (partner == CActionStream::kNoPosition || partner + s->RecordLength(partner) != close)
      return;
    open = static_cast<std::uint32_t>(inner);
    close = static_cast<std::uint32_t>(partner);
  }
}

std::uint32_t TranslationContext::EmitTypedValue(std::uint16_t type, std::string_view literal) {
  static constexpr const char* kNames[] = {"", "DATE", "TIME", "TIMESTAMP"};
  CActionStream* s = Writable();
  // Index 0 is empty and indexes beyond TIMESTAMP don't exist, so types 0 and 4 or above write
  // nothing.
  if (s == nullptr || s->suppress_depth > 0 || type == 0 || type >= std::size(kNames))
    return kNoRecord;
  FlushPendingComma(*s);
  if (s->operand_depth > 0) {
    // In an operand the value goes as text such as " TIME('...') ", a call the host reads as
    // typed.
    s->AppendOperandText(std::string(" ") + kNames[type] + "(" + std::string(literal) + ") ");
    return kNoRecord;
  }
  const std::uint32_t at =
      s->writing_argument() ? kNoRecord : static_cast<std::uint32_t>(s->size());
  // Three records: a start record flagged with the type, the literal, and an end record with the
  // same flag; the returned position is the first.
  s->WriteFlagRecord(TypedValueAction, type);
  s->WriteTextRecord(HostTextAction, literal);
  s->WriteFlagRecord(TypedValueEndAction, type);
  return at;
}

void TranslationContext::PlainTypedValue(std::uint32_t at) {
  CActionStream* s = Writable();
  // A position that does not hold a typed-value start is ignored, so a stale position changes
  // nothing.
  if (s == nullptr || at == kNoRecord || s->CodeAt(at) != TypedValueAction) return;
  // A flag of 0 on both the start and the end record leaves the literal plain.
  s->SetFlagAt(at, 0);
  for (std::size_t k = at; k < s->size();) {
    const std::size_t length = s->RecordLength(k);
    // A record of length 0 would never move k forward, so the scan stops there.
    if (length == 0) return;
    if (s->CodeAt(k) == TypedValueEndAction) {
      s->SetFlagAt(k, 0);
      return;
    }
    k += length;
  }
}

void TranslationContext::PlainListTypedValues() {
  for (std::uint32_t at : list_typed_values_) PlainTypedValue(at);
  // Cleared so the same positions aren't made plain again for a later list.
  list_typed_values_.clear();
}

void TranslationContext::EmitPredicate(int code) {
  CActionStream* s = Writable();
  if (s == nullptr) return;
  switch (code) {
    case kPredicateAnd:
      s->WriteRecord(AndAction);
      break;
    case kPredicateOr:
      s->WriteRecord(OrAction);
      break;
    case kPredicateEquals:
      s->WriteRecord(EqualsAction);
      break;
    case kPredicateNotEquals:
      s->WriteRecord(NotEqualsAction);
      break;
    default:
      // Bounds checked before indexing, so codes outside 3 to 13 write nothing.
      if (code >= kPredicateNot && code <= kPredicateExists && kPredicateTexts[code] != nullptr) {
        EmitHostText(kPredicateTexts[code]);
      }
      break;
  }
}

void TranslationContext::EmitParameterMarker() {
  CActionStream* s = Writable();
  if (s == nullptr) return;
  assert(translation_ != nullptr);  // a writable stream is the translation's
  // Counted before the record is written; with no writable stream nothing is counted either.
  ++translation_->parameter_count;
  FlushPendingComma(*s);
  s->WriteRecord(ParameterMarkerAction);
}

void TranslationContext::EmitIsNotNull() {
  if (CActionStream* s = Writable()) s->WriteRecord(IsNotNullAction);
}

void TranslationContext::EmitCursorName(std::string_view name) {
  if (target_ == nullptr) return;
  std::uint16_t cursor = target_->CursorNumberOf(name);
  // A cursor number of 0 writes nothing; number 3 writes "CUR3".
  if (cursor != 0) EmitHostText("CUR" + std::to_string(cursor));
}

void TranslationContext::EmitRepeatLastText() {
  if (CActionStream* s = Writable()) s->WriteRecord(RepeatLastTextAction);
}

void TranslationContext::BeginCondition() {
  if (CActionStream* s = Writable()) {
    ++s->condition_depth;
    s->WriteRecord(ConditionStartAction);
  }
}

void TranslationContext::EndCondition() {
  if (CActionStream* s = Writable()) {
    // The depth never goes below zero, but the end record is written even when unpaired.
    if (s->condition_depth > 0) --s->condition_depth;
    s->WriteRecord(ConditionEndAction);
  }
}

void TranslationContext::BeginBlankCommas() {
  if (CActionStream* s = Writable()) s->WriteRecord(BlankCommasOnAction);
}

void TranslationContext::EndBlankCommas() {
  if (CActionStream* s = Writable()) s->WriteRecord(BlankCommasOffAction);
}

void TranslationContext::BeginSelectList() {
  if (CActionStream* s = Writable()) {
    ++s->column_item_depth;
    // The first column item begins at the stream's current end; each flushed comma adds the next.
    s->ClearColumnItems();
    s->AddColumnItem(static_cast<std::int32_t>(s->size()));
  }
}

void TranslationContext::EndSelectList() {
  if (CActionStream* s = Writable()) {
    if (s->column_item_depth > 0) --s->column_item_depth;
    s->SetColumnItemEnd(static_cast<std::int32_t>(s->size()));
  }
}

void TranslationContext::AddPendingComma() {
  if (CActionStream* s = Writable()) {
    ++s->pending_comma_count;
    // The comma is only owed here; the current item ends now and the next begins where the comma
    // is flushed.
    if (s->column_item_depth > 0) s->SetColumnItemEnd(static_cast<std::int32_t>(s->size()));
  }
}

void TranslationContext::EmitCreateTableAction() {
  if (CActionStream* s = Writable()) s->WriteRecord(CreateTableAction);
}

void TranslationContext::EmitDropTableAction() {
  if (CActionStream* s = Writable()) s->WriteRecord(DropTableAction);
}

void TranslationContext::EmitCloseParenthesisAction() {
  if (CActionStream* s = Writable()) s->WriteRecord(CloseParenthesisAction);
}

void TranslationContext::SetDownloadFile(std::string_view file_literal) {
  if (CActionStream* s = Writable()) s->SetDownloadFile(file_literal);
}

// ---------------------------------------------------------------- query path

std::int32_t TranslationContext::PreferDRDAPath() {
  CActionStream* s = stream();
  // Nothing changes after a member part locked the path, or without a host statement; 0 is
  // returned then.
  if (s == nullptr || s->path_locked || !translation_->has_host_statement) return 0;
  std::uint16_t& path = translation_->runtime_path;
  if (path == kPathAutomatic || path == kPathTransfer) {
    path = kPathDRDA;
    // A reason already set is kept.
    if (s->drda_reason == CActionStream::DrdaReason::kNone)
      s->drda_reason = CActionStream::DrdaReason::kStatement;
  }
  // Raised to at least 1 whatever the path was, and never lowered.
  translation_->drda_preference = std::max<std::int32_t>(translation_->drda_preference, 1);
  return translation_->drda_preference;
}

void TranslationContext::RequireDRDAPath() {
  CActionStream* s = stream();
  // Unlike PreferDRDAPath this ignores the lock; only a sealed stream or no host statement stops
  // it.
  if (s == nullptr || s->sealed || !translation_->has_host_statement) return;
  std::uint16_t& path = translation_->runtime_path;
  if (path == kPathAutomatic || path == kPathTransfer) {
    path = kPathDRDA;
    // The subquery reason replaces any reason set before.
    s->drda_reason = CActionStream::DrdaReason::kSubquery;
  }
  translation_->drda_preference = std::max<std::int32_t>(translation_->drda_preference, 1);
}

bool TranslationContext::IsTransferAllowed() const {
  ConnectionFacts facts;
  // A connection with no configured query type allows no transfer.
  if (target_ == nullptr || !target_->GetConnectionFacts(facts) || !facts.profile_query_type) {
    return false;
  }
  return *facts.profile_query_type == kPathAutomatic || *facts.profile_query_type == kPathTransfer;
}

void TranslationContext::SetBuiltinProcedureId(std::int32_t number) {
  if (translation_ != nullptr && translation_->has_host_statement)
    translation_->builtin_procedure = number;
}

std::uint16_t TranslationContext::SetStatementKind(std::uint16_t kind) {
  if (translation_ == nullptr) return 0;
  const std::uint16_t before = translation_->kind;
  // The first kind set wins: the first call returns kKindNone, later calls change nothing and
  // return the kind already set.
  if (before == kKindNone) translation_->kind = kind;
  return before;
}

void TranslationContext::MarkTextOfNoStatement() {
  CActionStream* s = Writable();
  if (s == nullptr || target_ == nullptr || translation_->kind != kKindNone) return;
  const std::string text = HostReadableText();
  const std::size_t begin = text.find_first_not_of(' ');
  if (begin == std::string::npos) return;
  constexpr std::size_t kShown = 64;
  // The token runs to the first blank after it; when none follows, find gives npos and the length
  // is capped at 64 characters.
  s->no_statement_token = text.substr(begin, std::min(text.find(' ', begin) - begin, kShown));
}

void TranslationContext::LockQueryPath(std::string_view member_part) {
  if (CActionStream* s = Writable()) {
    s->path_locked = true;
    // The first member part read is kept.
    if (s->member_part.empty()) s->member_part = member_part;
  }
}

std::string TranslationContext::HostReadableText() {
  std::string text(target_ != nullptr ? target_->SqlText() : std::string_view());
  // Anything after a NUL character is dropped from the text read.
  if (auto nul = text.find('\0'); nul != std::string::npos) text.resize(nul);
  const Lexer whole = Lexer::ReadWhole(text);
  if (whole.bad_comment() != std::string_view::npos) {
    // A host may read such a comment to another end than this driver does.
    target_->FailWithDetail(msg::kSyntaxError, std::string(kSyntaxErrorTokenPrefix) + "/*");
  }
  for (const Lexer::Span& span : whole.spans()) {
    // Each span is blanked character by character, so every position of the text stays where it
    // was.
    for (std::size_t i = span.begin; i < span.end && i < text.size(); ++i) text[i] = ' ';
    // A host reads "--(*" as the start of a comment that would swallow the
    // rest of the text: the brackets go as the escape braces.
    if (span.kind == Lexer::Span::kEscapeOpen) text[span.begin] = '{';
    if (span.kind == Lexer::Span::kEscapeClose) text[span.begin] = '}';
  }
  // Line breaks and tabs between the words become blanks; inside a literal
  // or a delimited name they are part of the value and go as written. The
  // comments are blanks by now, so every quote left opens or closes one (a
  // doubled quote closes and opens again).
  char quote = 0;
  for (char& c : text) {
    if (quote != 0) {
      // As in UpperCaseOutsideQuotes, a doubled quote closes and reopens the same literal.
      if (c == quote) quote = 0;
    } else if (c == '\'' || c == '"') {
      quote = c;
    } else if (c == '\t' || c == '\n' || c == '\r') {
      c = ' ';
    }
  }
  return text;
}

std::string TranslationContext::ErrorTokenText() const {
  constexpr std::size_t kShown = 64;
  std::string shown(lexer_.token_text().substr(0, kShown));
  // Only the first 64 characters of the token are shown.
  return shown.empty() ? std::string("<END-OF-STATEMENT>") : shown;
}

void TranslationContext::PassThrough() {
  if (target_ == nullptr || stream() == nullptr) return;
  const std::string text = HostReadableText();
  if (text.empty()) return;
  // A text passed through goes on the DRDA path as written, where a member
  // part is no SQL: say so before anything is sent.
  if (!stream()->member_part.empty() && translation_->kind == kKindSelect) {
    // Checked against the stream in use before it is replaced below, which would drop the member
    // part.
    target_->FailWithDetail(msg::kNotCapable,
                            " - the member part " + stream()->member_part +
                                " is read only on the transfer path, and this query goes on the "
                                "DRDA path: the driver does not read the statement past " +
                                ErrorTokenText() + ", and such a text goes to the host as written");
  }
  // The new stream discards every record the grammar wrote so far.
  translation_->stream = std::make_unique<CActionStream>();
  // Its tables without a library are read from the data source's library, as
  // the grammar writes them, not from the one the host would take (the
  // user's own).
  // An outer join escape goes as the joined table it stands for: a host
  // reads no escape.
  const std::string library = DataSourceLibrary();
  // Written through EmitHostText while the new stream is still open, so the text is upper-cased
  // outside its quotes.
  EmitHostText(QualifyUnqualifiedTables(OuterJoinEscapesAsBrackets(text),
                                        library.empty() ? std::string() : library + "."));
  // The new stream is not locked, so a host statement on the automatic or transfer path moves to
  // DRDA here.
  PreferDRDAPath();
  // Sealed only after the text and the path are set, since Writable refuses a sealed stream.
  stream()->sealed = true;
  // The markers of the text go to the host as written, each with its value:
  // every one is counted, also those after where the grammar stopped.
  translation_->parameter_count = CountMarkers(text);
  // A text that could change data is no query, whatever it began with: it is
  // refused as read-only before anything is sent.
  if (translation_->kind == kKindSelect && PassThroughMayChangeData(text, lexer_.token_start()))
    translation_->kind = kKindNone;
}

std::uint16_t CountMarkers(std::string_view text) {
  std::uint32_t count = 0;
  char quote = 0;
  for (const char c : text) {
    if (quote != 0) {
      // A doubled quote closes and opens again: the same count.
      if (c == quote) quote = 0;
    } else if (c == '\'' || c == '"') {
      quote = c;
    } else if (c == '?') {
      ++count;
    }
  }
  // Capped at 0xFFFF so the count fits the 16-bit result.
  return static_cast<std::uint16_t>(std::min<std::uint32_t>(count, 0xFFFF));
}

// ---------------------------------------------------------------- parse driver

void TranslateSQL(TranslationTarget& target, Translation& translation, ParseFunction parse) {
  // A fresh stream and no kind, so nothing from an earlier translation of this object carries
  // over.
  translation.stream = std::make_unique<CActionStream>();
  translation.kind = kKindNone;
  TranslationContext& context = TranslationContext::Instance();
  context.Begin(target, translation);
  {
    EndGuard guard{context};
    // The start record is the first record of every stream.
    translation.stream->WriteRecord(StartAction);
    if (translation.has_host_statement) {
      // A host statement starts on the transfer path with no DRDA preference; the writers move it
      // to DRDA as they find a need.
      translation.runtime_path = kPathTransfer;
      translation.drda_preference = 0;
    }
    if (parse != nullptr) {
      // The parser's result is not read here; what it wrote, or the stream PassThrough put in
      // place, is what follows.
      parse(context);
    } else {
      context.PassThrough();
    }
  }
  // The guard has already ended the context, so optimizing and the replay run with no statement
  // bound to it.
  if (translation.stream != nullptr) {
    OptimizeSelect(target, translation);
    Run(target, translation);
  }
}

}  // namespace qx::translate
