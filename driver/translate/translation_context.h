// The translation's working state and the writers that the grammar's actions
// call. The grammar never builds host text itself: the writers append records
// to the current statement's action stream and raise and lower the stream's
// context counters, which change what the writers and the lexer do.
//
// One translation runs at a time per process (under the driver's API lock),
// so the context is one process-wide object; the parser receives it as its
// context argument.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "driver/translate/action_codes.h"
#include "driver/translate/action_stream.h"
#include "driver/translate/lexer.h"
#include "driver/translate/translation_target.h"

namespace qx::translate {

class TranslationContext;

// The statement parser: 0 when the statement was accepted, 1 when the parse
// was aborted. A statement it does not accept calls PassThrough (or refuses a
// built-in procedure call by failing through the target).
using ParseFunction = int (*)(TranslationContext& context);

// Codes of EmitPredicate.
enum PredicateCode : int {
  kPredicateAnd = 1,
  kPredicateOr = 2,
  kPredicateNot = 3,
  kPredicateEquals = 4,
  kPredicateNotEquals = 5,
  kPredicateGreater = 6,
  kPredicateGreaterOrEqual = 7,
  kPredicateLess = 8,
  kPredicateLessOrEqual = 9,
  kPredicateBetween = 10,
  kPredicateLike = 11,
  kPredicateIn = 12,
  kPredicateExists = 13,
};

class TranslationContext {
 public:
  static TranslationContext& Instance();

  TranslationTarget* target() const { return target_; }
  Translation* translation() const { return translation_; }
  CActionStream* stream() const { return translation_ ? translation_->stream.get() : nullptr; }
  Lexer& lexer() { return lexer_; }

  // Begins and ends the translation of one statement into `translation`.
  void Begin(TranslationTarget& target, Translation& translation);
  void End();

  // ---- Text writers.
  void EmitHostText(std::string_view text);
  void EmitTextAction(ActionCode action, std::string_view text);
  void EmitNameText(std::string_view name);
  void EmitLibraryQualifier(std::string_view text);
  void EmitTableQualifier(std::string_view text);
  void EmitQualifiedTableName();
  void EmitObjectName(std::string_view name);
  void EmitUnsignedNumber(std::uint32_t value);
  void EmitColumnNumber(std::int32_t value);
  void EmitLexeme();
  // The same for a lexeme kept from an earlier token (the parser may have
  // read further by the time the construct is complete).
  void EmitLexeme(std::string_view lexeme);
  // False (and nothing written) when the lexeme has another length: the
  // caller then reports a syntax error.
  bool EmitLexemeOfLength(std::size_t length);
  bool EmitLexemeOfLengths(std::size_t first, std::size_t second);

  // ---- Structure writers.
  // 1 opening, 2 closing. The position of the bracket record written (in a
  // condition), else kNoRecord.
  std::uint32_t EmitParenthesis(int which);
  static constexpr std::uint32_t kNoRecord = 0xFFFFFFFF;
  // A member of an IN list wholly in brackets (the records at `open` and
  // `close`, and any pairs directly inside them): the transfer path, where
  // blanks separate the members, leaves them out, since "A (B)" would read
  // as a call of A.
  void MarkListMemberBrackets(std::uint32_t open, std::uint32_t close);
  // A date, time or timestamp escape's literal (`literal`, quoted, in host
  // form) as a value of its type (`type` 1 DATE, 2 TIME, 3 TIMESTAMP):
  // ODBC defines the escape as such a value, which the host reads only from
  // DATE('...') and its like where nothing gives the literal a type. The
  // position of its first record, or kNoRecord when it was written into an
  // argument or an operand (and stays typed).
  std::uint32_t EmitTypedValue(std::uint16_t type, std::string_view literal);
  // The escape whose records begin at `at` written as its plain literal:
  // compared with a column, the host reads the string as the column's type.
  void PlainTypedValue(std::uint32_t at);
  // The escapes among an IN list's members, noted as the members are read.
  void BeginListTypedValues() { list_typed_values_.clear(); }
  void NoteListTypedValue(std::uint32_t at) { list_typed_values_.push_back(at); }
  // Every escape noted in the list written plain (the list tests a column).
  void PlainListTypedValues();
  void EmitPredicate(int code);
  void EmitParameterMarker();
  void EmitIsNotNull();
  void EmitCursorName(std::string_view name);
  void EmitRepeatLastText();
  void BeginCondition();
  void EndCondition();
  void BeginBlankCommas();
  void EndBlankCommas();
  void BeginSelectList();
  void EndSelectList();
  void AddPendingComma();
  void EmitCreateTableAction();
  void EmitDropTableAction();
  void EmitCloseParenthesisAction();
  // Records the query-definition file of a DOWNLOAD statement (the literal
  // read from its FILE clause).
  void SetDownloadFile(std::string_view file_literal);

  // ---- Context counters.
  void RaiseSuppress() { Raise(&CActionStream::suppress_depth); }
  void LowerSuppress() { Lower(&CActionStream::suppress_depth); }
  void RaiseFromList() { Raise(&CActionStream::from_list_depth); }
  void LowerFromList() { Lower(&CActionStream::from_list_depth); }
  void RaiseCorrelationName() { Raise(&CActionStream::correlation_name_depth); }
  void LowerCorrelationName() { Lower(&CActionStream::correlation_name_depth); }
  void RaiseOperand() { Raise(&CActionStream::operand_depth); }
  void LowerOperand() { Lower(&CActionStream::operand_depth); }
  void RaiseDecimalPoint() { Raise(&CActionStream::decimal_point_depth); }
  void LowerDecimalPoint() { Lower(&CActionStream::decimal_point_depth); }
  bool InColumnItems() const;
  bool InCondition() const;
  void OpenOperand();
  void CloseOperand();
  // The arguments of a rewritten function (CActionStream::OpenArgument): a
  // list comma still owed goes before the function, not into its argument.
  void OpenArgument();
  void CloseArgument();
  // Writes an argument's records where a rewrite needs them, as the text
  // writers write (after a comma still owed; nothing while suppressed).
  void EmitRecords(const std::vector<std::uint8_t>& records);

  // ---- Query path and statement kind.
  std::int32_t PreferDRDAPath();
  // The DRDA path for a construct the transfer function refuses (a subquery,
  // UNION), even after a member part locked the path: the text the statement
  // shows is then the one the DRDA path is sent.
  void RequireDRDAPath();
  bool IsTransferAllowed() const;
  void SetBuiltinProcedureId(std::int32_t number);
  // Sets the kind when none is set yet; returns the kind set before.
  std::uint16_t SetStatementKind(std::uint16_t kind);
  // A text the grammar reads whole that is no statement (escapes alone):
  // SQLNativeSql shows its translation, and running it is refused as a
  // syntax error naming its first token (it changes nothing, so it is no
  // read-only refusal either).
  void MarkTextOfNoStatement();
  // A member part keeps the statement on the transfer path.
  void LockQueryPath(std::string_view member_part);

  // The statement as it stands goes to the DRDA path: the stream is replaced
  // by one record holding the statement's text (HostReadableText; names and
  // keywords upper-cased, quoted literals kept), and nothing more is written
  // into it. A query whose text could change data on the host
  // (PassThroughMayChangeData) loses its query kind, so that it is refused as
  // read-only.
  void PassThrough();
  // The statement's text as a host is to read it when it is passed through:
  // its comments blanked out, the vendor escape brackets written as braces,
  // tabs, line feeds and carriage returns as blanks (the same length as the
  // text, so positions stay). A comment that is not read the same by every
  // reader (an unclosed or a nested "/*") refuses the statement with 37000.
  std::string HostReadableText();
  // The token where the grammar stopped, as written ("<END-OF-STATEMENT>"
  // at the end), for a syntax error's message.
  std::string ErrorTokenText() const;

  // The data source's library: the first library of the connection's list,
  // read as every other user of it reads it (qx::shared::FirstLibraryOfList);
  // the list itself was read by the host's name rules at connect.
  std::string DataSourceLibrary() const;

 private:
  void Raise(std::int32_t CActionStream::*counter);
  void Lower(std::int32_t CActionStream::*counter);
  // The stream to write into, or null (no statement, or sealed).
  CActionStream* Writable() const;
  void FlushPendingComma(CActionStream& stream);
  void WriteText(ActionCode action, std::string_view text);

  TranslationTarget* target_ = nullptr;
  Translation* translation_ = nullptr;
  Lexer lexer_;
  std::vector<std::uint32_t> list_typed_values_;
};

// The parameter markers of a host text (the blanked comments of
// HostReadableText): the "?" outside quoted literals and names.
std::uint16_t CountMarkers(std::string_view text);

// Upper-cases the text outside quoted literals ('...' and "..."): names and
// keywords take the host's case, the values of literals keep theirs.
std::string UpperCaseOutsideQuotes(std::string_view text);

// The parse driver: a new stream in `translation`, the lexer reset, the
// parser run, then the condition rewrite and the first replay. Without a
// parser the statement is passed through whole. `translation` comes in with
// the statement's marker count, host-statement presence, configured path and
// built-in procedure; what the translation found is written into it as it
// goes, so a failure leaves what was built so far.
void TranslateSQL(TranslationTarget& target, Translation& translation, ParseFunction parse);

}  // namespace qx::translate
