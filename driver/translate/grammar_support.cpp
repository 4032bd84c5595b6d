// What the grammar's actions need beyond the writers.
#include "driver/translate/grammar_support.h"

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <vector>

#include "driver/translate/tokens.h"

namespace qx::translate::grammar {
namespace {

std::vector<std::string>& Texts() {
  static std::vector<std::string> texts;
  return texts;
}

const std::string kNoText;

struct KeywordName {
  int token;
  const char* word;
};

constexpr KeywordName kKeywordNames[] = {
#define QX_KEYWORD_NAME(word) {tok::K_##word, #word},
    QX_SQL_KEYWORDS(QX_KEYWORD_NAME)
#undef QX_KEYWORD_NAME
};

constexpr SimpleFunction kSimpleFunctions[] = {
    {tok::K_ABS, " ABSVAL", true},
    {tok::K_ACOS, " ACOS", true},
    {tok::K_ASIN, " ASIN", true},
    {tok::K_ATAN, " ATAN", true},
    {tok::K_COS, " COS", true},
    {tok::K_COT, " COT", true},
    {tok::K_EXP, " EXP", true},
    {tok::K_SIN, " SIN", true},
    {tok::K_SQRT, " SQRT", true},
    {tok::K_TAN, " TAN", true},
    {tok::K_LOG, " LN", true},
    {tok::K_ABSVAL, " ABSVAL", true},
    {tok::K_ANTILOG, " ANTILOG", true},
    {tok::K_ATANH, " ATANH", true},
    {tok::K_COSH, " COSH", true},
    {tok::K_LN, " LN", true},
    {tok::K_SINH, " SINH", true},
    {tok::K_TANH, " TANH", true},
    {tok::K_FLOAT, " FLOAT", true},
    {tok::K_INTEGER, " INTEGER", true},
    {tok::K_LENGTH, " LENGTH", true},
    {tok::K_SECOND, " SECOND", true},
    {tok::K_MINUTE, " MINUTE", true},
    {tok::K_MONTH, " MONTH", true},
    {tok::K_YEAR, " YEAR", true},
    {tok::K_DAYOFMONTH, " DAY", true},
    {tok::K_DAY, " DAY ", true},
    {tok::K_DAYS, " DAYS ", true},
    {tok::K_MICROSECOND, " MICROSECOND ", true},
    {tok::K_UCASE, " TRANSLATE", true},
    {tok::K_DIGITS, "DIGITS ", true},
    {tok::K_HEX, "HEX ", true},
    {tok::K_LNOT, "LNOT", true},
    // Host functions the transfer path reads too: no path change.
    {tok::K_VALUE, " VALUE", false},
    {tok::K_DATE, " DATE ", false},
    {tok::K_TIME, " TIME ", false},
    {tok::K_HOUR, " HOUR ", false},
};

constexpr BuiltinProcedure kBuiltins[] = {
    {tok::K_DQ_CANCELREQUEST, 1, " DQ_CancelRequest (", "q"},
    {tok::K_DQ_CANCELREQUESTKEYED, 2, " DQ_CancelRequestKeyed (", "q"},
    {tok::K_DQ_CLEAR, 3, " DQ_Clear (", "q"},
    {tok::K_DQ_CREATE, 4, " DQ_Create (", "qnnnnns"},
    {tok::K_DQ_CREATEKEYED, 5, " DQ_CreateKeyed (", "qnnnnsn"},
    {tok::K_DQ_DELETE, 6, " DQ_Delete (", "q"},
    {tok::K_DQ_PUT, 7, " DQ_Put (", "qs"},
    {tok::K_DQ_PUTKEYED, 8, " DQ_PutKeyed (", "qss"},
    {tok::K_DQ_QUERY, 9, " DQ_Query (", "qnnnnsn"},
    {tok::K_DQ_RECEIVE, 10, " DQ_Receive (", "qnnss"},
    {tok::K_DQ_RECEIVEDATA, 11, " DQ_ReceiveData (", "q"},
    {tok::K_DQ_RECEIVEDATAKEYED, 12, " DQ_ReceiveDataKeyed (", "qs"},
    {tok::K_DQ_RECEIVEKEYED, 13, " DQ_ReceiveKeyed (", "qnssnsss"},
    {tok::K_DQ_RECEIVEREQUEST, 14, " DQ_ReceiveRequest (", "qnnss"},
    {tok::K_DQ_RECEIVEREQUESTKEYED, 15, " DQ_ReceiveRequestKeyed (", "qnssnsss"},
    {tok::K_DQ_SEND, 16, " DQ_Send (", "qs"},
    {tok::K_DQ_SENDKEYED, 17, " DQ_SendKeyed (", "qss"},
    {tok::K_DQ_SETMODE, 18, " DQ_SetMode (", ",n"},
    {tok::K_DQ_STOP, 19, " DQ_Stop (", ""},
};

using Records = std::vector<std::uint8_t>;

// Pops the last `n` arguments into `out` in reading order; false (and none
// popped) when fewer are there.
bool PopArguments(TranslationContext& ctx, std::size_t n, std::vector<Records>& out) {
  CActionStream* s = ctx.stream();
  if (s == nullptr || s->sealed || s->argument_count() < n) return false;
  out.assign(n, Records());
  for (std::size_t i = n; i-- > 0;) s->PopArgument(out[i]);
  return true;
}

// The argument a form character stands for, or -1 for plain text.
int ArgumentOf(char c) { return c >= 1 && c <= 4 ? c - 1 : -1; }

// Writes `form` with each argument's records where its character stands.
// An argument holding a parameter marker is written once, and such
// arguments in their order: the markers then still meet the parameters in
// the order the application bound them.
void WriteForm(TranslationContext& ctx, const char* function, std::string_view form,
               const std::vector<Records>& args) {
  std::vector<int> uses(args.size(), 0);
  int last_marker_argument = -1;
  bool markers_in_place = true;
  for (char c : form) {
    const int a = ArgumentOf(c);
    if (a < 0 || static_cast<std::size_t>(a) >= args.size()) continue;
    ++uses[static_cast<std::size_t>(a)];
    if (RecordsHold(args[static_cast<std::size_t>(a)], ParameterMarkerAction)) {
      if (a <= last_marker_argument) markers_in_place = false;
      last_marker_argument = a;
    }
  }
  for (std::size_t a = 0; a < args.size(); ++a) {
    if (RecordsHold(args[a], ParameterMarkerAction) && uses[a] != 1) markers_in_place = false;
  }
  if (!markers_in_place) {
    RefuseStatement(ctx, std::string("? in ") + function);
    return;
  }
  std::size_t text_start = 0;
  for (std::size_t i = 0; i <= form.size(); ++i) {
    const int a = i < form.size() ? ArgumentOf(form[i]) : -1;
    if (i < form.size() && a < 0) continue;
    if (i > text_start) ctx.EmitHostText(form.substr(text_start, i - text_start));
    if (a >= 0 && static_cast<std::size_t>(a) < args.size())
      ctx.EmitRecords(args[static_cast<std::size_t>(a)]);
    text_start = i + 1;
  }
}

}  // namespace

void ClearTexts() { Texts().clear(); }

int KeepText(std::string text) {
  Texts().push_back(std::move(text));
  return static_cast<int>(Texts().size() - 1);
}

const std::string& TextOf(int index) {
  const auto& texts = Texts();
  if (index < 0 || static_cast<std::size_t>(index) >= texts.size()) return kNoText;
  return texts[static_cast<std::size_t>(index)];
}

std::string KeywordNameText(int token) {
  if (token == tok::K_KEY) return " KEY  ";
  if (token == tok::K_COUNT) return " COUNT  ";
  if (token == tok::K_MICROSOFT) return " Microsoft ";
  for (const KeywordName& k : kKeywordNames) {
    if (k.token == token) return std::string(" ") + k.word + " ";
  }
  return std::string();
}

void NoteKind(TranslationContext& ctx, std::uint16_t kind) {
  const CActionStream* s = ctx.stream();
  Translation* translation = ctx.translation();
  if (s == nullptr || s->sealed || ctx.target() == nullptr) return;
  const std::uint16_t before = ctx.SetStatementKind(kind);
  if (before == kKindSelect && kind != kKindSelect) translation->kind = kind;
}

const SimpleFunction* FindSimpleFunction(int token) {
  for (const SimpleFunction& f : kSimpleFunctions) {
    if (f.token == token) return &f;
  }
  return nullptr;
}

void RefuseStatement(TranslationContext& ctx, std::string_view what) {
  TranslationTarget* target = ctx.target();
  const CActionStream* s = ctx.stream();
  if (target != nullptr && s != nullptr && !s->sealed)
    target->FailWithDetail(msg::kSyntaxError,
                           std::string(kSyntaxErrorTokenPrefix) + std::string(what));
}

void RefuseUntranslatableFunction(TranslationContext& ctx, int token) {
  std::string word = KeywordNameText(token);
  const std::size_t first = word.find_first_not_of(' ');
  const std::size_t last = word.find_last_not_of(' ');
  word = first == std::string::npos ? std::string() : word.substr(first, last - first + 1);
  RefuseStatement(ctx, word);
  // Nothing of the call is written when there is nobody to refuse it to.
  ctx.RaiseSuppress();
}

const BuiltinProcedure* FindBuiltinProcedure(int token) {
  for (const BuiltinProcedure& b : kBuiltins) {
    if (b.token == token) return &b;
  }
  return nullptr;
}

bool ArgumentsFit(std::string_view signature, std::string_view read) {
  if (signature.size() != read.size()) return false;
  for (std::size_t i = 0; i < read.size(); ++i) {
    const char want = signature[i];
    const char got = read[i];
    if (got == want) continue;
    if (got == '?' && (want == 'n' || want == 's' || want == 'q')) continue;
    return false;
  }
  return true;
}

namespace {
// Replaces the characters at the given positions, counted from the first
// character after an opening quote, when the text reaches that far.
struct CharAt {
  std::size_t position;
  char ch;
};

std::string ReplaceAt(const std::string& text, std::initializer_list<CharAt> at) {
  std::string literal = text;
  const bool quoted = !literal.empty() && literal.front() == '\'';
  const std::size_t base = quoted ? 1 : 0;
  // The closing quote is not part of the value: a short literal keeps it.
  std::size_t length = literal.size() - base;
  if (quoted && length > 0 && literal.back() == '\'') --length;
  for (const CharAt& c : at) {
    if (length > c.position) literal[base + c.position] = c.ch;
  }
  return literal;
}
}  // namespace

void CompareWithColumn(TranslationContext& ctx, const SqlValue& left, const SqlValue& right) {
  if (left.column) ctx.PlainTypedValue(right.typed_at);
  if (right.column) ctx.PlainTypedValue(left.typed_at);
}

std::string ConvertTimeEscape(const std::string& literal) {
  return ReplaceAt(literal, {{2, '.'}, {5, '.'}});
}

std::string ConvertTimestampEscape(const std::string& literal) {
  return ReplaceAt(literal, {{10, '-'}, {13, '.'}, {16, '.'}});
}

int OpenClauseCondition(TranslationContext& ctx) {
  if (ctx.InCondition()) return 0;
  ctx.BeginCondition();
  return 1;
}

std::string DayOfYearExpression(const std::string& d) {
  // In brackets: it stands in other arithmetic as one value.
  return " (DAYS (" + d + " ) - DAYS (STRIP (DIGITS (YEAR (" + d + ")),L,'0') CONCAT '001') + 1) ";
}

std::string WeekExpression(const std::string& d) {
  // ODBC's week: weeks begin on Sunday and week 1 holds January 1st. With
  // J the first day of the year, that is
  //   (days since J + weekday of J counted from Sunday as 0) / 7 + 1,
  // where the weekday is MOD (DAYS (J),7), as DAYOFWEEK's rewrite counts it.
  const std::string j = "STRIP (DIGITS (YEAR (" + d + ")),L,'0') CONCAT '001'";
  return " ((DAYS (" + d + " ) - DAYS (" + j + ") + MOD (DAYS (" + j + "),7)) / 7 + 1) ";
}

void RewriteInsertFunction(TranslationContext& ctx) {
  std::vector<Records> a;
  if (!PopArguments(ctx, 4, a)) return;
  // The part before start, the inserted text, and the part after the
  // replaced characters; every SUBSTR stays inside its string (one blank
  // more, never taken), as the host wants it.
  WriteForm(ctx, "INSERT", kInsertForm, a);
}

void RewriteRepeatFunction(TranslationContext& ctx) {
  std::vector<Records> a;
  if (!PopArguments(ctx, 2, a)) return;
  const std::optional<std::string> n = RecordsAsOneText(a[1]);
  if (n && !n->empty() && n->front() >= '0' && n->front() <= '9') {
    errno = 0;
    const unsigned long long count = std::strtoull(n->c_str(), nullptr, 10);
    if (count == 0) {
      // The empty string, or NULL for a NULL string, as the other counts give.
      WriteForm(ctx, "REPEAT", " SUBSTR (\x01 CONCAT ' ', 1, MIN (0, LENGTH (\x01))) ", a);
      return;
    }
    // A count that would write more than a statement can hold is left to the
    // host's own REPEAT rather than built here.
    const std::size_t each = a[0].size() + 8;
    if (errno == 0 && count <= kMaxRepeatText / (each == 0 ? 1 : each)) {
      std::string form = " \x01";
      for (unsigned long long i = 1; i < count; ++i) form += " CONCAT \x01";
      form += " ";
      WriteForm(ctx, "REPEAT", form, a);
      return;
    }
  }
  WriteForm(ctx, "REPEAT", " REPEAT (\x01, \x02) ", a);
}

void RewriteLeftFunction(TranslationContext& ctx) {
  std::vector<Records> a;
  if (!PopArguments(ctx, 2, a)) return;
  WriteForm(ctx, "LEFT", kLeftForm, a);
}

void RewriteRightFunction(TranslationContext& ctx) {
  std::vector<Records> a;
  if (!PopArguments(ctx, 2, a)) return;
  WriteForm(ctx, "RIGHT", kRightForm, a);
}

void RewriteDayOfYearFunction(TranslationContext& ctx) {
  std::vector<Records> a;
  if (!PopArguments(ctx, 1, a)) return;
  WriteForm(ctx, "DAYOFYEAR", DayOfYearExpression("\x01"), a);
}

void RewriteWeekFunction(TranslationContext& ctx) {
  std::vector<Records> a;
  if (!PopArguments(ctx, 1, a)) return;
  WriteForm(ctx, "WEEK", WeekExpression("\x01"), a);
}

}  // namespace qx::translate::grammar
