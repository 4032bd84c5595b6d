// What the grammar's actions need beyond the writers: the semantic value of a
// symbol, the texts of the tokens read in this statement, the statement-kind
// rule for sequences, the scalar-function spellings and the rewrites of the
// functions the host does not have under their ODBC names.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "driver/translate/translation_context.h"

namespace qx::translate::grammar {

// The semantic value of a grammar symbol. It stays trivially copyable so the
// parser's value stack is plain storage; texts live in the statement's text
// pool and are named by index.
struct SqlValue {
  int token;
  int text;  // index into the text pool, -1 for none
  std::uint32_t integer;
  // A token that came right after FN: the function of an fn escape, which
  // takes the ODBC meaning where the host has a function of the same name.
  bool after_fn;
  // A value expression wholly in brackets, and where its bracket records
  // lie (open_at also the position of an open_paren's record).
  bool bracketed;
  std::uint32_t open_at;
  std::uint32_t close_at;
  // A value expression that is a date, time or timestamp escape alone: the
  // position of its records (TranslationContext::EmitTypedValue), else
  // kNoRecord; and one that is a column reference alone.
  std::uint32_t typed_at;
  bool column;
};

// A value expression that is more than one of those primaries.
inline void MarkCompound(SqlValue& value) {
  value.bracketed = false;
  value.typed_at = TranslationContext::kNoRecord;
  value.column = false;
}

// Where one operand of a comparison is a column and the other an escape
// alone, the escape is written as the plain literal the column's type reads.
void CompareWithColumn(TranslationContext& ctx, const SqlValue& left, const SqlValue& right);

// The texts of the tokens read in the statement being parsed.
void ClearTexts();
int KeepText(std::string text);
const std::string& TextOf(int index);
inline const std::string& TextOf(const SqlValue& value) { return TextOf(value.text); }

// How a keyword token is written when it stands as a name: the word between
// blanks (a few words keep their historical spacing).
std::string KeywordNameText(int token);

// Records the kind of the statement being read. The first statement's kind
// stands, except that a statement that is not a query after a query makes the
// whole text a non-query: a sequence such as SELECT ... DELETE ... must never
// pass the read-only test as a query. Nothing changes once the statement has
// been passed through whole.
void NoteKind(TranslationContext& ctx, std::uint16_t kind);

// The one-argument scalar functions that are written as a host function
// around their argument: the text before the argument and whether the
// construct needs the DRDA path. Null for a token that is not one of them.
struct SimpleFunction {
  int token;
  const char* host_name;  // written before " ("
  bool prefers_drda;
};
const SimpleFunction* FindSimpleFunction(int token);

// An ODBC scalar function that has no host translation (ASCII, LOCATE, LCASE,
// REPLACE, ATAN2, CEILING, FLOOR, RAND, SIGN): the statement is refused with
// 37000 naming the function, never sent with a made-up value in its place.
// Without a statement to refuse (a stream already passed through), the
// call's text is suppressed; the caller lowers it at the closing parenthesis.
void RefuseUntranslatableFunction(TranslationContext& ctx, int token);
// Refuses the statement with 37000, the message ending in `what`; nothing
// when there is no statement to refuse.
void RefuseStatement(TranslationContext& ctx, std::string_view what);

// Built-in procedures: number, text written at "(", argument signature
// (q queue, n number, s string; "," for DQ_SETMODE's leading comma).
struct BuiltinProcedure {
  int token;
  int number;
  const char* text;
  const char* signature;
};
const BuiltinProcedure* FindBuiltinProcedure(int token);
// True when the arguments read (a string of q, n, s and ? for a marker)
// fit the signature.
bool ArgumentsFit(std::string_view signature, std::string_view read);

// Date and time escape literals in host form.
std::string ConvertTimeEscape(const std::string& literal);
std::string ConvertTimestampEscape(const std::string& literal);

// Opens the search condition of a clause unless one is open already: 1 when
// it opened one (the clause's end closes it), else 0.
int OpenClauseCondition(TranslationContext& ctx);

// Rewrites of functions whose arguments were collected as arguments
// (TranslationContext::OpenArgument): each pops its arguments and writes the
// host expression with each argument's records where it stands; nothing when
// an argument is missing. An argument that holds a parameter marker must be
// written once and in its place, or the markers would no longer match the
// parameters: otherwise the statement is refused with 37000.
void RewriteInsertFunction(TranslationContext& ctx);
void RewriteRepeatFunction(TranslationContext& ctx);
void RewriteLeftFunction(TranslationContext& ctx);
void RewriteRightFunction(TranslationContext& ctx);
void RewriteDayOfYearFunction(TranslationContext& ctx);
void RewriteWeekFunction(TranslationContext& ctx);

// The host expressions, for the rewrites and their tests; in a form, the
// characters 1 to 4 stand for the arguments.
std::string DayOfYearExpression(const std::string& date);
std::string WeekExpression(const std::string& date);
inline constexpr const char* kLeftForm =
    " SUBSTR (\x01 CONCAT ' ', 1, MIN ((\x02), LENGTH (\x01))) ";
inline constexpr const char* kRightForm =
    " SUBSTR (\x01 CONCAT ' ', LENGTH (\x01) - MIN ((\x02), LENGTH (\x01)) + 1, MIN ((\x02), "
    "LENGTH (\x01))) ";
inline constexpr const char* kInsertForm =
    " (SUBSTR (\x01 CONCAT ' ', 1, MIN ((\x02) - 1, LENGTH (\x01))) CONCAT \x04 CONCAT SUBSTR "
    "(\x01 CONCAT ' ', MIN ((\x02) + (\x03), LENGTH (\x01) + 1), LENGTH (\x01) + 1 - MIN ((\x02) "
    "+ (\x03), LENGTH (\x01) + 1))) ";
// The longest text a REPEAT rewrite writes out in full; longer repeats are
// left to the host's REPEAT.
inline constexpr std::size_t kMaxRepeatText = 32767;

}  // namespace qx::translate::grammar
