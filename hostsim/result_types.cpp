// The types of computed result columns: a small reader of host expressions
// (operators, literals, column references, special registers, the scalar and
// aggregate functions) that gives each the type the host's SQL rules give it.
#include "hostsim/result_types.h"

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "hostsim/sql_translate.h"
#include "platform/text_case.h"

namespace qx::hostsim {
namespace {

using Type = std::optional<HostColumn>;

constexpr int kMaxPrecision = 31;
// The host's special registers USER and CURRENT SERVER are VARCHAR(18).
constexpr int kRegisterLength = 18;

HostColumn Make(HostType type, bool nullable, int length = 0, int precision = 0, int scale = 0) {
  HostColumn c;
  c.type = type;
  c.length = length;
  c.precision = precision;
  c.scale = scale;
  c.nullable = nullable;
  CompleteColumn(c);
  return c;
}

bool IsInteger(const HostColumn& c) {
  return c.type == HostType::kSmallint || c.type == HostType::kInteger;
}
bool IsDecimal(const HostColumn& c) {
  return c.type == HostType::kDecimal || c.type == HostType::kNumeric;
}
bool IsFloat(const HostColumn& c) {
  return c.type == HostType::kFloat || c.type == HostType::kReal;
}
bool IsNumber(const HostColumn& c) { return IsInteger(c) || IsDecimal(c) || IsFloat(c); }
bool IsString(const HostColumn& c) {
  return c.type == HostType::kChar || c.type == HostType::kVarchar;
}

// An integer in decimal arithmetic: SMALLINT as DECIMAL(5,0), INTEGER as
// DECIMAL(11,0).
void AsDecimal(const HostColumn& c, int& precision, int& scale) {
  if (c.type == HostType::kSmallint) {
    precision = 5;
    scale = 0;
  } else if (c.type == HostType::kInteger) {
    precision = 11;
    scale = 0;
  } else {
    precision = c.precision;
    scale = c.scale;
  }
}

}  // namespace

std::optional<HostColumn> ArithmeticType(char op, const std::optional<HostColumn>& a,
                                         const std::optional<HostColumn>& b) {
  if (!a || !b || !IsNumber(*a) || !IsNumber(*b)) return std::nullopt;
  const bool nullable = a->nullable || b->nullable;
  if (IsFloat(*a) || IsFloat(*b)) return Make(HostType::kFloat, nullable);
  if (IsInteger(*a) && IsInteger(*b)) return Make(HostType::kInteger, nullable);
  int p1, s1, p2, s2;
  AsDecimal(*a, p1, s1);
  AsDecimal(*b, p2, s2);
  int p = 0, s = 0;
  switch (op) {
    case '+':
    case '-':
      s = std::max(s1, s2);
      p = std::min(kMaxPrecision, std::max(p1 - s1, p2 - s2) + s + 1);
      break;
    case '*':
      p = std::min(kMaxPrecision, p1 + p2);
      s = std::min(kMaxPrecision, s1 + s2);
      break;
    case '/':
      p = kMaxPrecision;
      s = kMaxPrecision - p1 + s1 - s2;
      break;
    default:
      return std::nullopt;
  }
  if (s < 0 || s > p) return std::nullopt;  // the host refuses such a division
  return Make(HostType::kDecimal, nullable, 0, p, s);
}

namespace {

Type Arithmetic(char op, const Type& a, const Type& b) { return ArithmeticType(op, a, b); }

HostColumn Combined(const HostColumn& a, const HostColumn& b, bool& clash);

Type Concatenation(const Type& a, const Type& b) {
  if (!a || !b || !IsString(*a) || !IsString(*b)) return std::nullopt;
  const bool fixed = a->type == HostType::kChar && b->type == HostType::kChar;
  return Make(fixed ? HostType::kChar : HostType::kVarchar, a->nullable || b->nullable,
              a->length + b->length);
}

Type NumberLiteral(const std::string& text) {
  if (text.find_first_of("Ee") != std::string::npos) return Make(HostType::kFloat, false);
  const size_t point = text.find('.');
  int digits = 0;
  for (char c : text) digits += qx::platform::IsAsciiDigit(c) ? 1 : 0;
  if (point == std::string::npos) {
    std::string trimmed = text.substr(std::min(text.find_first_not_of('0'), text.size()));
    if (trimmed.size() < 10 || (trimmed.size() == 10 && trimmed <= "2147483647"))
      return Make(HostType::kInteger, false);
    if (digits > kMaxPrecision) return std::nullopt;
    return Make(HostType::kDecimal, false, 0, digits, 0);
  }
  if (digits == 0 || digits > kMaxPrecision) return std::nullopt;
  const int scale = static_cast<int>(text.size() - point - 1);
  return Make(HostType::kDecimal, false, 0, digits, scale);
}

// The characters of a quoted literal, its doubled quotes counted once.
int LiteralLength(const std::string& quoted) {
  int n = 0;
  for (size_t i = 1; i + 1 < quoted.size(); ++i) {
    if (quoted[i] == '\'' && i + 2 < quoted.size() && quoted[i + 1] == '\'') ++i;
    if ((static_cast<unsigned char>(quoted[i]) & 0xC0) != 0x80) ++n;  // UTF-8 lead bytes
  }
  return n;
}

bool IsOneOf(std::string_view word, std::initializer_list<std::string_view> words) {
  return std::find(words.begin(), words.end(), word) != words.end();
}

// Reads one select-list item.
class ItemReader {
 public:
  using Resolve = ResolveColumn;
  // The type of the scalar subquery tokens[begin, end) (inside its
  // brackets); none where subqueries are not read.
  using Subquery = std::function<Type(size_t begin, size_t end)>;

  ItemReader(const std::vector<Token>& tokens, size_t begin, size_t end, Resolve resolve,
             Subquery subquery = nullptr)
      : tokens_(tokens),
        at_(begin),
        end_(end),
        resolve_(std::move(resolve)),
        subquery_(std::move(subquery)) {}

  // The item's type: the expression, then an optional correlation name.
  Type Read() {
    Type type = Expression();
    if (at_ < end_ && Peek().Is("AS")) ++at_;
    if (at_ < end_ && (Peek().kind == TokenKind::kIdent || Peek().kind == TokenKind::kQuotedIdent))
      ++at_;
    if (at_ != end_ || unknown_) return std::nullopt;
    return type;
  }

  // The type of an expression that fills the whole range.
  Type ReadExpression() {
    Type type = Expression();
    if (at_ != end_ || unknown_) return std::nullopt;
    return type;
  }

 private:
  const Token& Peek(size_t ahead = 0) const {
    static const Token kEnd;
    return at_ + ahead < end_ ? tokens_[at_ + ahead] : kEnd;
  }
  bool TakeSymbol(std::string_view s) {
    if (!Peek().IsSymbol(s)) return false;
    ++at_;
    return true;
  }
  Type Unknown() {
    unknown_ = true;
    at_ = end_;
    return std::nullopt;
  }

  Type Expression() {
    Type type = Term();
    for (;;) {
      if (Peek().IsSymbol("+") || Peek().IsSymbol("-")) {
        const char op = Peek().text[0];
        ++at_;
        type = Arithmetic(op, type, Term());
      } else {
        return type;
      }
    }
  }

  Type Term() {
    Type type = Factor();
    for (;;) {
      if (Peek().IsSymbol("*") || Peek().IsSymbol("/")) {
        const char op = Peek().text[0];
        ++at_;
        type = Arithmetic(op, type, Factor());
      } else if (Peek().IsSymbol("||") || Peek().Is("CONCAT")) {
        // After an operand CONCAT is the operator, before a bracket too.
        ++at_;
        type = Concatenation(type, Factor());
      } else {
        return type;
      }
    }
  }

  Type Factor() {
    // Deep nesting is left untyped rather than read with a deep stack.
    if (++nesting_ > kMaxNesting) return Unknown();
    Type type;
    if (Peek().IsSymbol("-") || Peek().IsSymbol("+")) {
      ++at_;
      type = Factor();
      if (type && !IsNumber(*type)) type = std::nullopt;
    } else {
      type = Primary();
    }
    --nesting_;
    return type;
  }

  Type Primary() {
    const Token& t = Peek();
    switch (t.kind) {
      case TokenKind::kNumber:
        ++at_;
        return NumberLiteral(t.text);
      case TokenKind::kString:
        ++at_;
        return Make(HostType::kVarchar, false, std::max(1, LiteralLength(t.text)));
      case TokenKind::kHexString:
        ++at_;
        return Make(HostType::kVarchar, false,
                    std::max<int>(1, (static_cast<int>(t.text.size()) - 3) / 2));
      case TokenKind::kParam:
        ++at_;
        return std::nullopt;
      case TokenKind::kQuotedIdent:
      case TokenKind::kIdent:
        return Word();
      case TokenKind::kSymbol:
        if (TakeSymbol("(")) {
          if (Peek().Is("SELECT") && subquery_) return ScalarSubquery();
          if (Peek().Is("SELECT") || Peek().Is("VALUES") || Peek().Is("WITH")) return Unknown();
          Type type = Expression();
          if (!TakeSymbol(")")) return Unknown();
          return type;
        }
        return Unknown();
      default:
        return Unknown();
    }
  }

  // A name, a special register or a function.
  Type Word() {
    const Token& t = Peek();
    if (t.kind == TokenKind::kIdent) {
      if (t.Is("CASE")) return Unknown();
      if (t.Is("NULL")) {
        ++at_;
        return std::nullopt;
      }
      if (Peek(1).IsSymbol("(")) {
        // CURRENT(DATE) is the register, not a function.
        if (t.Is("CURRENT") && Peek(3).IsSymbol(")")) {
          const std::string which = Peek(2).upper;
          at_ += 4;
          return Register(which);
        }
        const std::string name = t.upper;
        at_ += 2;
        return Function(name);
      }
      if (t.Is("CURRENT")) {
        const std::string which = Peek(1).upper;
        at_ += 2;
        return Register(which);
      }
      if (t.Is("USER")) {
        ++at_;
        return Make(HostType::kVarchar, false, kRegisterLength);
      }
    }
    // [lib.]file.column, file.column or column.
    std::vector<std::string> parts{t.upper};
    ++at_;
    while (Peek().IsSymbol(".") &&
           (Peek(1).kind == TokenKind::kIdent || Peek(1).kind == TokenKind::kQuotedIdent)) {
      parts.push_back(Peek(1).upper);
      at_ += 2;
    }
    if (parts.size() > 3) return Unknown();
    const std::string qualifier = parts.size() > 1 ? parts[parts.size() - 2] : std::string();
    return resolve_(qualifier, parts.back());
  }

  // A scalar subquery: its one column's type, nullable (it may find no
  // row).
  Type ScalarSubquery() {
    int depth = 1;
    size_t close = at_;
    for (; close < end_; ++close) {
      if (tokens_[close].IsSymbol("(")) ++depth;
      if (tokens_[close].IsSymbol(")") && --depth == 0) break;
    }
    if (close >= end_) return Unknown();
    Type type = subquery_(at_, close);
    at_ = close + 1;
    if (type) type->nullable = true;
    return type;
  }

  Type Register(const std::string& which) {
    if (which == "DATE") return Make(HostType::kDate, false);
    if (which == "TIME") return Make(HostType::kTime, false);
    if (which == "TIMESTAMP") return Make(HostType::kTimestamp, false);
    if (which == "TIMEZONE") return Make(HostType::kDecimal, false, 0, 6, 0);
    if (which == "SERVER") return Make(HostType::kVarchar, false, kRegisterLength);
    return Unknown();
  }

  // Whether a comma stands in the argument list that begins here, outside
  // nested brackets.
  bool HasTopLevelComma() const {
    int depth = 0;
    for (size_t k = at_; k < end_; ++k) {
      const Token& t = tokens_[k];
      if (t.IsSymbol("(")) ++depth;
      if (t.IsSymbol(")") && depth-- == 0) return false;
      if (t.IsSymbol(",") && depth == 0) return true;
    }
    return false;
  }

  // The arguments up to the closing parenthesis; false when they do not read.
  // STRIP's second argument may be a keyword (B, L, T, BOTH, LEADING,
  // TRAILING), which names no column: it is taken as a character value.
  bool Arguments(std::vector<Type>& args, std::vector<const Token*>& first,
                 bool strip_keyword = false) {
    if (TakeSymbol(")")) return true;
    for (;;) {
      first.push_back(&Peek());
      if (strip_keyword && args.size() == 1 && Peek().kind == TokenKind::kIdent &&
          IsOneOf(Peek().upper, {"B", "L", "T", "BOTH", "LEADING", "TRAILING"}) &&
          (Peek(1).IsSymbol(",") || Peek(1).IsSymbol(")"))) {
        ++at_;
        args.push_back(Make(HostType::kVarchar, false, 8));
      } else {
        args.push_back(Expression());
      }
      if (unknown_) return false;
      if (TakeSymbol(")")) return true;
      if (!TakeSymbol(",")) {
        Unknown();
        return false;
      }
    }
  }

  // An integer literal argument, or -1.
  static int IntegerArgument(const Token* token) {
    if (token == nullptr || token->kind != TokenKind::kNumber ||
        token->text.find_first_not_of("0123456789") != std::string::npos || token->text.size() > 5)
      return -1;
    return std::stoi(token->text);
  }

  static bool Nullable(const std::vector<Type>& args) {
    for (const Type& a : args)
      if (!a || a->nullable) return true;
    return false;
  }

  Type Aggregate(const std::string& name) {
    if (name == "COUNT" && Peek().IsSymbol("*") && Peek(1).IsSymbol(")")) {
      at_ += 2;
      return Make(HostType::kInteger, false);
    }
    if (Peek().Is("ALL") || Peek().Is("DISTINCT")) ++at_;
    Type arg = Expression();
    if (unknown_ || !TakeSymbol(")")) return Unknown();
    if (name == "COUNT") return Make(HostType::kInteger, false);
    if (!arg) return std::nullopt;
    HostColumn c = *arg;
    c.nullable = true;  // an empty set gives NULL
    if (name == "MIN" || name == "MAX") return c;
    if (!IsNumber(c)) return std::nullopt;
    if (IsFloat(c)) return Make(HostType::kFloat, true);
    if (IsInteger(c)) return Make(HostType::kInteger, true);
    if (name == "SUM") return Make(HostType::kDecimal, true, 0, kMaxPrecision, c.scale);
    // AVG
    return Make(HostType::kDecimal, true, 0, kMaxPrecision, kMaxPrecision - c.precision + c.scale);
  }

  Type Function(const std::string& name) {
    // MIN and MAX of two or more values are the scalar functions.
    const bool scalar_extreme = IsOneOf(name, {"MIN", "MAX"}) && !Peek().Is("ALL") &&
                                !Peek().Is("DISTINCT") && HasTopLevelComma();
    if (IsOneOf(name, {"COUNT", "SUM", "AVG", "MIN", "MAX"}) && !scalar_extreme)
      return Aggregate(name);
    std::vector<Type> args;
    std::vector<const Token*> first;
    if (!Arguments(args, first, name == "STRIP")) return std::nullopt;
    const bool nullable = Nullable(args);
    const Type a = args.empty() ? std::nullopt : args[0];
    if (IsOneOf(name, {"LENGTH", "DAYS", "YEAR", "MONTH", "DAY", "HOUR", "MINUTE", "SECOND",
                       "MICROSECOND", "INTEGER", "INT"}))
      return Make(HostType::kInteger, nullable);
    if (IsOneOf(name, {"ACOS", "ASIN", "ATAN", "COS", "COT", "EXP", "SIN", "SQRT", "TAN", "LN",
                       "LOG", "ANTILOG", "ATANH", "COSH", "SINH", "TANH", "FLOAT", "DOUBLE"}))
      return Make(HostType::kFloat, nullable);
    if (name == "SMALLINT") return Make(HostType::kSmallint, nullable);
    if (scalar_extreme || IsOneOf(name, {"VALUE", "COALESCE", "IFNULL"})) {
      // Typed by every argument, as a UNION's columns are (a NULL or a
      // marker takes the others' type): COALESCE(S, 100000) is an INTEGER.
      Type combined;
      bool allNullable = true, clash = false;
      for (const Type& arg : args) {
        if (!arg) continue;
        allNullable = allNullable && arg->nullable;
        combined = combined ? Combined(*combined, *arg, clash) : *arg;
      }
      if (!combined || clash) return std::nullopt;
      // The first value that is not null: null only when every one may be.
      combined->nullable = scalar_extreme ? nullable : allNullable;
      return combined;
    }
    if (!a) return std::nullopt;
    if (IsOneOf(name, {"ABSVAL", "ABS"})) {
      if (!IsNumber(*a)) return std::nullopt;
      HostColumn c = *a;
      c.nullable = nullable;
      return c;
    }
    if (name == "MOD" && args.size() == 2 && args[1]) {
      const HostColumn& b = *args[1];
      if (!IsNumber(*a) || !IsNumber(b)) return std::nullopt;
      if (IsFloat(*a) || IsFloat(b)) return Make(HostType::kFloat, nullable);
      if (IsInteger(*a) && IsInteger(b))
        return Make(a->type == HostType::kSmallint && b.type == HostType::kSmallint
                        ? HostType::kSmallint
                        : HostType::kInteger,
                    nullable);
      int p1, s1, p2, s2;
      AsDecimal(*a, p1, s1);
      AsDecimal(b, p2, s2);
      const int s = std::max(s1, s2);
      return Make(HostType::kDecimal, nullable, 0, std::min(p1 - s1, p2 - s2) + s, s);
    }
    if (IsOneOf(name, {"DECIMAL", "DEC", "ZONED"})) {
      if (!IsNumber(*a)) return std::nullopt;
      int precision = IsFloat(*a) || IsDecimal(*a) ? 15 : a->type == HostType::kSmallint ? 5 : 11;
      int scale = 0;
      if (args.size() > 1) precision = IntegerArgument(first[1]);
      if (args.size() > 2) scale = IntegerArgument(first[2]);
      if (precision < 1 || precision > kMaxPrecision || scale < 0 || scale > precision)
        return std::nullopt;
      return Make(name == "ZONED" ? HostType::kNumeric : HostType::kDecimal, nullable, 0, precision,
                  scale);
    }
    if (name == "CHAR") {
      int length = 0;
      switch (a->type) {
        case HostType::kChar:
        case HostType::kVarchar:
          length = a->length;
          break;
        case HostType::kDate:
          length = 10;
          break;
        case HostType::kTime:
          length = 8;
          break;
        case HostType::kTimestamp:
          length = 26;
          break;
        case HostType::kSmallint:
          length = 6;
          break;
        case HostType::kInteger:
          length = 11;
          break;
        case HostType::kDecimal:
        case HostType::kNumeric:
          length = a->precision + 2;
          break;
        default:
          length = 24;
          break;
      }
      if (args.size() > 1 && IsString(*a)) length = IntegerArgument(first[1]);
      if (length < 1) return std::nullopt;
      return Make(HostType::kChar, nullable, length);
    }
    if (name == "VARCHAR") {
      int length = IsString(*a) ? a->length : 0;
      if (args.size() > 1) length = IntegerArgument(first[1]);
      if (length < 1) return std::nullopt;
      return Make(HostType::kVarchar, nullable, length);
    }
    if (IsOneOf(name, {"SUBSTR", "SUBSTRING"})) {
      if (!IsString(*a) || args.size() < 2) return std::nullopt;
      const int start = IntegerArgument(first[1]);
      const int length = args.size() > 2 ? IntegerArgument(first[2]) : a->length - start + 1;
      // A fixed-length string cut at fixed places stays fixed-length.
      if (a->type == HostType::kChar && start >= 1 && length >= 1 && args.size() <= 3)
        return Make(HostType::kChar, nullable, length);
      return Make(HostType::kVarchar, nullable, a->length);
    }
    if (IsOneOf(name, {"STRIP", "TRIM", "LTRIM", "RTRIM"})) {
      if (!IsString(*a)) return std::nullopt;
      return Make(HostType::kVarchar, nullable, a->length);
    }
    if (IsOneOf(name, {"TRANSLATE", "UPPER", "LOWER", "UCASE", "LCASE", "LAND", "LOR", "LNOT"})) {
      if (!IsString(*a)) return std::nullopt;
      HostColumn c = *a;
      c.nullable = nullable;
      return c;
    }
    if (name == "DIGITS") {
      if (!IsNumber(*a) || IsFloat(*a)) return std::nullopt;
      const int length = a->type == HostType::kSmallint  ? 5
                         : a->type == HostType::kInteger ? 10
                                                         : a->precision;
      return Make(HostType::kChar, nullable, length);
    }
    if (name == "DATE") return Make(HostType::kDate, nullable);
    if (name == "TIME") return Make(HostType::kTime, nullable);
    if (name == "TIMESTAMP") return Make(HostType::kTimestamp, nullable);
    return std::nullopt;
  }

  static constexpr int kMaxNesting = 64;
  const std::vector<Token>& tokens_;
  size_t at_;
  size_t end_;
  Resolve resolve_;
  Subquery subquery_;
  bool unknown_ = false;
  int nesting_ = 0;
};

// The columns of a file as its query reads them: nullable all when the file
// is on the optional side of an outer join.
std::vector<HostColumn> AsRead(const TableRef& table, std::vector<HostColumn> columns) {
  if (table.optional)
    for (HostColumn& c : columns) c.nullable = true;
  return columns;
}

}  // namespace

std::optional<HostColumn> ExpressionType(const std::vector<Token>& tokens, size_t begin, size_t end,
                                         const ResolveColumn& resolve) {
  if (begin >= end) return std::nullopt;
  return ItemReader(tokens, begin, end, resolve).ReadExpression();
}

namespace {

// Parenthesis depth before each token of tokens[begin, end], the end's too
// (indexed from 0).
std::vector<size_t> Depths(const std::vector<Token>& tokens, size_t begin, size_t end) {
  std::vector<size_t> depth(end + 1, 0);
  size_t d = 0;
  for (size_t i = begin; i < end; ++i) {
    depth[i] = d;
    if (tokens[i].IsSymbol("(")) ++d;
    if (tokens[i].IsSymbol(")") && d > 0) --d;
  }
  depth[end] = d;
  return depth;
}

bool IsSetOperator(const Token& t) { return t.Is("UNION") || t.Is("EXCEPT") || t.Is("INTERSECT"); }

// One result column of a single SELECT: its type (nullopt when not
// worked out), whether the item is the NULL keyword itself, which takes the
// type of the other operands of a UNION, and the name of a computed item
// without a name of its own.
struct ItemType {
  Type type;
  bool null_item = false;
  std::optional<std::string> name;
};

bool IsNameToken(const Token& t) {
  return t.kind == TokenKind::kIdent || t.kind == TokenKind::kQuotedIdent;
}

// The name of the select-list item tokens[begin, stop): none for a column
// reference ([lib.]file.column, named by its column) or an item with a
// correlation name (named by it), else the expression as the statement wrote
// it: names and keywords in upper case, literals as written, a blank where
// the text had white space.
std::optional<std::string> ItemName(const std::vector<Token>& tokens, size_t begin, size_t stop) {
  // The special registers are no column references.
  const bool special = (stop == begin + 1 && tokens[begin].Is("USER")) ||
                       (stop == begin + 2 && tokens[begin].Is("CURRENT"));
  bool reference = !special && IsNameToken(tokens[begin]);
  for (size_t k = begin + 1; k < stop && reference; k += 2)
    reference = k + 1 < stop && tokens[k].IsSymbol(".") && IsNameToken(tokens[k + 1]);
  if (reference) return std::nullopt;
  // An expression followed by [AS] name: SQLite names it so.
  if (!special && stop - begin >= 2 && IsNameToken(tokens[stop - 1]) &&
      !tokens[stop - 2].IsSymbol(".")) {
    const Token& before = tokens[stop - 2];
    if (before.Is("AS") || before.IsSymbol(")") || before.kind == TokenKind::kString ||
        before.kind == TokenKind::kNumber || before.kind == TokenKind::kHexString ||
        IsNameToken(before))
      return std::nullopt;
  }
  std::string name;
  for (size_t k = begin; k < stop; ++k) {
    const Token& t = tokens[k];
    if (k > begin && t.space_before) name += ' ';
    name += t.kind == TokenKind::kIdent ? t.upper : t.text;
  }
  return name;
}

// What a query reads of itself: its result types and, per column, the name
// an enclosing query reads it by (a derived table's columns).
struct QueryRead {
  ResultTypes result;
  std::vector<std::string> outputs;
};

QueryRead ReadQuery(const std::vector<Token>& tokens, size_t begin, size_t end,
                    const std::vector<size_t>& depth, const std::vector<TableRef>& tables,
                    const ColumnsOfFile& columns);

// One source of a FROM list: a file (with its correlation name) or a derived
// table (named by its correlation name), with its columns; `complete` when
// every column's type is known (a star may expand it).
struct Source {
  std::string alias;
  std::string name;
  std::vector<HostColumn> columns;
  bool complete = true;
};

// The name an enclosing query reads the item tokens[begin, stop) by: a
// column's name, a correlation name, else the expression as written.
std::string OutputName(const std::vector<Token>& tokens, size_t begin, size_t stop) {
  std::optional<std::string> written = ItemName(tokens, begin, stop);
  if (written) return *written;
  return tokens[stop - 1].upper;
}

// The select list of the single SELECT that stands at
// `select`, at parenthesis depth `level`; its FROM list runs to `selectEnd`.
// Empty when a star cannot be expanded.
std::vector<ItemType> SelectListTypes(const std::vector<Token>& tokens, size_t select, size_t end,
                                      const std::vector<size_t>& depth,
                                      const std::vector<TableRef>& tables,
                                      const ColumnsOfFile& columns, bool& unreadable,
                                      std::vector<std::string>* outputs = nullptr) {
  const size_t level = depth[select];
  size_t from = select + 1;
  while (from < end && !(depth[from] == level && tokens[from].Is("FROM"))) {
    if (depth[from] < level) break;
    ++from;
  }
  size_t selectEnd = from;
  while (selectEnd < end && depth[selectEnd] >= level &&
         !(depth[selectEnd] == level && IsSetOperator(tokens[selectEnd])))
    ++selectEnd;

  // The sources of this query's FROM list, in order, with their columns: the
  // files at this level, and the derived tables "(SELECT ...) [AS] name".
  std::vector<Source> scope;
  // The brackets of joined tables open around a token: their tables are
  // this query's too.
  size_t joined = 0;
  for (size_t i = from + 1; i < selectEnd; ++i) {
    const size_t here = level + joined;
    if (joined > 0 && depth[i] == here && tokens[i].IsSymbol(")")) {
      --joined;
      continue;
    }
    if (depth[i] != here) continue;
    const Token& before = tokens[i - 1];
    if (tokens[i].IsSymbol("(") && i + 1 < selectEnd && !tokens[i + 1].Is("SELECT") &&
        !tokens[i + 1].Is("WITH") && !tokens[i + 1].Is("VALUES") &&
        (before.Is("FROM") || before.Is("JOIN") || before.IsSymbol(",") || before.IsSymbol("("))) {
      ++joined;
      continue;
    }
    if (tokens[i].IsSymbol("(") && i + 1 < selectEnd && tokens[i + 1].Is("SELECT")) {
      size_t close = i + 1;
      while (close < selectEnd &&
             !(depth[close] == here + 1 && tokens[close].IsSymbol(")") && depth[close + 1] == here))
        ++close;
      if (close >= selectEnd) break;
      QueryRead inner = ReadQuery(tokens, i + 1, close, depth, tables, columns);
      Source derived;
      size_t named = close + 1;
      if (named < selectEnd && tokens[named].Is("AS")) ++named;
      if (named < selectEnd && IsNameToken(tokens[named]))
        derived.alias = derived.name = tokens[named].upper;
      for (size_t k = 0; k < inner.result.types.size(); ++k) {
        if (!inner.result.types[k] || k >= inner.outputs.size()) {
          derived.complete = false;
          continue;
        }
        HostColumn c = *inner.result.types[k];
        c.name = inner.outputs[k];
        derived.columns.push_back(c);
      }
      derived.complete = derived.complete && !inner.result.types.empty();
      scope.push_back(std::move(derived));
      i = close;
      continue;
    }
    for (const TableRef& t : tables) {
      if (t.position != i || t.depth != here) continue;
      Source file{t.alias, t.name, AsRead(t, columns(t.lib, t.name))};
      file.complete = !file.columns.empty();
      scope.push_back(std::move(file));
    }
  }

  auto resolve = [&](const std::string& qualifier, const std::string& name) -> Type {
    auto find = [&](bool qualified) -> Type {
      for (const Source& source : scope) {
        if (qualified && source.alias != qualifier && source.name != qualifier) continue;
        for (const HostColumn& c : source.columns)
          if (c.name == name) return c;
      }
      return std::nullopt;
    };
    Type found = qualifier.empty() ? std::nullopt : find(true);
    if (!found) found = find(false);
    if (!found) {
      // A correlated reference to a file of an enclosing query.
      for (const TableRef& t : tables)
        for (const HostColumn& c : AsRead(t, columns(t.lib, t.name)))
          if (c.name == name && (qualifier.empty() || t.alias == qualifier || t.name == qualifier))
            return c;
    }
    return found;
  };
  // A scalar subquery's one column.
  auto subquery = [&](size_t begin, size_t stop) -> Type {
    QueryRead inner = ReadQuery(tokens, begin, stop, depth, tables, columns);
    if (inner.result.types.size() != 1) return std::nullopt;
    return inner.result.types[0];
  };

  std::vector<ItemType> out;
  auto expand = [&](const Source& source) {
    if (!source.complete) return false;
    for (const HostColumn& c : source.columns) {
      out.push_back({c, false, std::nullopt});
      if (outputs != nullptr) outputs->push_back(c.name);
    }
    return true;
  };
  size_t item = select + 1;
  if (item < from && (tokens[item].Is("ALL") || tokens[item].Is("DISTINCT"))) ++item;
  while (item < from) {
    size_t stop = item;
    while (stop < from && !(depth[stop] == level && tokens[stop].IsSymbol(","))) ++stop;
    if (stop == item + 1 && tokens[item].IsSymbol("*")) {
      for (const Source& source : scope) {
        if (!expand(source)) {
          unreadable = true;
          return {};
        }
      }
    } else if (stop == item + 3 && tokens[item + 1].IsSymbol(".") &&
               tokens[item + 2].IsSymbol("*")) {
      bool expanded = false;
      for (size_t k = 0; k < scope.size() && !expanded; ++k) {
        if (scope[k].alias != tokens[item].upper && scope[k].name != tokens[item].upper) continue;
        expanded = expand(scope[k]);
        if (!expanded) break;
      }
      if (!expanded) {
        unreadable = true;
        return {};
      }
    } else if (stop == item + 1 && tokens[item].Is("NULL")) {
      out.push_back({std::nullopt, true, "NULL"});
      if (outputs != nullptr) outputs->push_back("NULL");
    } else {
      out.push_back({ItemReader(tokens, item, stop, resolve, subquery).Read(), false,
                     ItemName(tokens, item, stop)});
      if (outputs != nullptr) outputs->push_back(OutputName(tokens, item, stop));
    }
    item = stop + 1;
  }
  return out;
}

enum class Family { kNumber, kString, kDate, kTime, kTimestamp };

Family FamilyOf(const HostColumn& c) {
  if (IsNumber(c)) return Family::kNumber;
  if (IsString(c)) return Family::kString;
  if (c.type == HostType::kDate) return Family::kDate;
  if (c.type == HostType::kTime) return Family::kTime;
  return Family::kTimestamp;
}

// The digits before the point and the scale of an exact number; SMALLINT
// counts as 5 digits, INTEGER as 11 (the host's rule for result types).
void ExactDigits(const HostColumn& c, int& whole, int& scale) {
  int precision = 0;
  AsDecimal(c, precision, scale);
  whole = precision - scale;
}

// The result type of two operands of a UNION, as the host's rules for result
// data types give it: numbers the wider (SMALLINT < INTEGER < DECIMAL <
// FLOAT; two decimals keep the larger scale and the larger whole part,
// precision at most 31; REAL with REAL stays REAL, with any other number it
// becomes FLOAT), character strings of the longer length, VARCHAR when
// either is varying, a date, time or timestamp with a string that type;
// nullable when either is. `clash` when the operands cannot be combined.
HostColumn Combined(const HostColumn& a, const HostColumn& b, bool& clash) {
  const bool nullable = a.nullable || b.nullable;
  const Family fa = FamilyOf(a), fb = FamilyOf(b);
  if (fa != fb) {
    // A string operand takes the date, time or timestamp type.
    if (fa == Family::kString && fb != Family::kNumber) return Make(b.type, nullable);
    if (fb == Family::kString && fa != Family::kNumber) return Make(a.type, nullable);
    clash = true;
    return a;
  }
  switch (fa) {
    case Family::kString: {
      const bool varying = a.type == HostType::kVarchar || b.type == HostType::kVarchar;
      return Make(varying ? HostType::kVarchar : HostType::kChar, nullable,
                  std::max(a.length, b.length));
    }
    case Family::kNumber: {
      if (a.type == HostType::kReal && b.type == HostType::kReal)
        return Make(HostType::kReal, nullable);
      if (IsFloat(a) || IsFloat(b)) return Make(HostType::kFloat, nullable);
      if (IsInteger(a) && IsInteger(b))
        return Make(a.type == HostType::kSmallint && b.type == HostType::kSmallint
                        ? HostType::kSmallint
                        : HostType::kInteger,
                    nullable);
      int wa = 0, sa = 0, wb = 0, sb = 0;
      ExactDigits(a, wa, sa);
      ExactDigits(b, wb, sb);
      const int scale = std::max(sa, sb);
      const int precision = std::min(kMaxPrecision, scale + std::max(wa, wb));
      // NUMERIC stays NUMERIC beside an integer or another NUMERIC.
      const bool zoned = (a.type == HostType::kNumeric || IsInteger(a)) &&
                         (b.type == HostType::kNumeric || IsInteger(b));
      return Make(zoned ? HostType::kNumeric : HostType::kDecimal, nullable, 0, precision, scale);
    }
    default:
      return Make(a.type, nullable);
  }
}

}  // namespace

namespace {

QueryRead ReadQuery(const std::vector<Token>& tokens, size_t begin, size_t end,
                    const std::vector<size_t>& depth, const std::vector<TableRef>& tables,
                    const ColumnsOfFile& columns) {
  QueryRead read;
  ResultTypes& result = read.result;
  // The first SELECT of the least depth: the query's own (a common table
  // expression's lies deeper).
  size_t select = end;
  for (size_t i = begin; i < end; ++i)
    if (tokens[i].Is("SELECT") && (select == end || depth[i] < depth[select])) select = i;
  if (select == end) return read;
  const size_t level = depth[select];

  // Each operand of the query's UNIONs: a single SELECT at this
  // level, or one in brackets of its own after the operator.
  std::vector<std::vector<ItemType>> operands;
  bool unreadable = false;
  for (size_t at = select; at < end;) {
    operands.push_back(SelectListTypes(tokens, at, end, depth, tables, columns, unreadable,
                                       operands.empty() ? &read.outputs : nullptr));
    if (unreadable) return read;
    size_t next = at + 1;
    while (next < end && !(depth[next] == level && IsSetOperator(tokens[next]))) {
      if (depth[next] < level) {
        next = end;
        break;
      }
      ++next;
    }
    if (next == end) break;
    result.compound = true;
    at = end;
    for (size_t k = next + 1; k < end && depth[k] >= level; ++k) {
      if (tokens[k].Is("SELECT")) {
        at = k;
        break;
      }
      if (!tokens[k].IsSymbol("(") && !tokens[k].Is("ALL") && !tokens[k].Is("DISTINCT")) break;
    }
    if (at == end) return read;
  }

  const size_t width = operands.front().size();
  // The result's columns are named by the first operand.
  for (const ItemType& item : operands.front()) result.names.push_back(item.name);
  for (const auto& operand : operands)
    if (operand.size() != width) {
      result.clash = sqlcode::kSetColumnCount;
      return read;
    }
  for (size_t column = 0; column < width; ++column) {
    Type combined;
    bool nullable = false, known = true;
    for (const auto& operand : operands) {
      const ItemType& item = operand[column];
      if (item.null_item) {
        nullable = true;
        continue;
      }
      if (!item.type) {
        known = false;
        continue;
      }
      if (!combined) {
        combined = item.type;
        continue;
      }
      bool clash = false;
      combined = Combined(*combined, *item.type, clash);
      if (clash) {
        result.clash = sqlcode::kSetTypesClash;
        result.clash_column = static_cast<int>(column) + 1;
        return read;
      }
    }
    if (combined && nullable) combined->nullable = true;
    result.types.push_back(known ? combined : std::nullopt);
  }
  return read;
}

}  // namespace

ResultTypes QueryResultTypes(const std::vector<Token>& tokens, size_t begin, size_t end,
                             const std::vector<TableRef>& tables, const ColumnsOfFile& columns) {
  return ReadQuery(tokens, begin, end, Depths(tokens, begin, end), tables, columns).result;
}

std::vector<std::optional<HostColumn>> SelectListTypes(const std::vector<Token>& tokens,
                                                       size_t begin, size_t end,
                                                       const std::vector<TableRef>& tables,
                                                       const ColumnsOfFile& columns) {
  return QueryResultTypes(tokens, begin, end, tables, columns).types;
}

}  // namespace qx::hostsim
