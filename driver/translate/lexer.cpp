// The lexer: ODBC SQL text to tokens, one token per call.
#include "driver/translate/lexer.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "driver/translate/action_stream.h"
#include "driver/translate/keyword_table.h"
#include "driver/translate/tokens.h"
#include "driver/translate/translation_target.h"
#include "platform/c_number.h"

namespace qx::translate {
namespace {

constexpr char kDelimiters[] = "%()*+,-/:;<=>?{|}";

int UpperChar(int ch) { return (ch >= 'a' && ch <= 'z') ? ch - 'a' + 'A' : ch; }

bool IsDigit(int ch) { return ch >= '0' && ch <= '9'; }

}  // namespace

// The -1 that CharAt and NextChar give at the end of the text counts as blank, so the end of the
// text also ends a token.
bool Lexer::IsBlankChar(int ch) { return ch == -1 || ch == 9 || ch == 10 || ch == 13 || ch == 32; }

// The test ch > 0 keeps out -1 and NUL. strchr would otherwise match NUL against the string's
// terminator.
bool Lexer::IsDelimiterChar(int ch) {
  return ch > 0 && ch < 128 && std::strchr(kDelimiters, ch) != nullptr;
}

// A digit may continue a name but never begin one. The three bytes above 127 are compared as
// unsigned char values.
bool Lexer::IsNameChar(int ch, bool first) {
  if ((ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z')) return true;
  switch (ch) {
    case '#':
    case '$':
    case '&':
    case '@':
    case '_':
    case 0xA3:
    case 0xA7:
    case 0xC7:
      return true;
    default:
      return !first && IsDigit(ch);
  }
}

// Returns the digit to store, upper-cased ('a' becomes 'A'), or 0 to refuse it. 0 is safe as the
// refusal value because every accepted digit, even '0', is a nonzero character code. Kind 'B'
// takes only 0 and 1; any other kind takes hexadecimal digits.
int Lexer::CheckLiteralDigit(char kind, int ch) {
  if (kind == 'B') return (ch == '0' || ch == '1') ? ch : 0;
  if (IsDigit(ch) || (ch >= 'A' && ch <= 'F')) return ch;
  if (ch >= 'a' && ch <= 'f') return ch - 'a' + 'A';
  return 0;
}

// The text ends at its first NUL. current_ starts as a blank rather than the first character, so
// the first SkipBlanks calls NextChar and loads text_[0].
void Lexer::Reset(std::string_view text, TranslationTarget* target,
                  const Translation* translation) {
  if (auto nul = text.find('\0'); nul != std::string_view::npos) text = text.substr(0, nul);
  text_ = text;
  next_ = 0;
  token_start_ = 0;
  current_ = ' ';
  target_ = target;
  translation_ = translation;
  lexeme_.clear();
  long_integer_.clear();
  library_qualifier_.clear();
  table_qualifier_.clear();
  string_.clear();
  previous_token_ = 0;
  follows_fn_ = false;
  token_end_ = 0;
  spans_.clear();
  bad_comment_ = std::string_view::npos;
  // Nothing of the statement read before reaches this one.
  previous_word_ = 0;
  escape_open_ = false;
}

int Lexer::CharAt(std::size_t index) const {
  return index < text_.size() ? static_cast<unsigned char>(text_[index]) : -1;
}

// Past the end, current_ stays -1 on every further call, and next_ sits one beyond the size.
int Lexer::NextChar() {
  if (next_ < text_.size()) {
    current_ = static_cast<unsigned char>(text_[next_++]);
  } else {
    next_ = text_.size() + 1;
    current_ = -1;
  }
  return current_;
}

// next_ already indexes the character after current_, so PeekChar(1) is text_[next_] and
// PeekChar(n) is offset n-1 from it.
int Lexer::PeekChar(int n) const {
  if (n < 1) n = 1;
  if (current_ == -1) return -1;
  return CharAt(next_ + static_cast<std::size_t>(n) - 1);
}

void Lexer::SkipBlanks() {
  while (current_ != -1 && IsBlankChar(current_)) NextChar();
}

std::size_t Lexer::SkipGap(std::size_t index) const {
  for (;;) {
    while (CharAt(index) != -1 && IsBlankChar(CharAt(index))) ++index;
    if (CharAt(index) == '-' && CharAt(index + 1) == '-' &&
        !(CharAt(index + 2) == '(' && CharAt(index + 3) == '*')) {
      while (CharAt(index) != -1 && CharAt(index) != '\n' && CharAt(index) != '\r') ++index;
      continue;
    }
    if (CharAt(index) == '/' && CharAt(index + 1) == '*') {
      // Only a comment every reader ends at the same "*/" is white space
      // here; a refused one stays where it is.
      std::size_t i = index + 2;
      while (CharAt(i) != -1 && !(CharAt(i) == '*' && CharAt(i + 1) == '/')) {
        if (CharAt(i) == '/' && CharAt(i + 1) == '*') return index;
        ++i;
      }
      if (CharAt(i) == -1) return index;
      index = i + 2;
      continue;
    }
    return index;
  }
}

// Empty at the end of input or for a token that took no characters. token_end_ is clamped because
// next_ can run one past the size.
std::string_view Lexer::token_text() const {
  if (token_start_ >= text_.size() || token_end_ <= token_start_) return std::string_view();
  return text_.substr(token_start_, std::min(token_end_, text_.size()) - token_start_);
}

// With no target or translation, ClassifyQualifiedName always answers kPlain. The whole text is
// read only to fill the spans and the refused-comment position.
Lexer Lexer::ReadWhole(std::string_view text) {
  Lexer lexer;
  lexer.Reset(text, nullptr, nullptr);
  TokenValue value;
  while (lexer.ReadToken(value) != tok::kEndOfInput) {
  }
  return lexer;
}

// Returns false for a refused block comment and moves to the end of the text. Only the first such
// comment's start is kept. A line comment stops before its newline, which the next SkipBlanks
// removes.
bool Lexer::SkipBlanksAndComments() {
  for (;;) {
    SkipBlanks();
    const std::size_t begin = CurrentIndex();
    // "--(*" opens a vendor escape; any other "--" a comment to the line's end.
    if (current_ == '-' && PeekChar(1) == '-' && !(PeekChar(2) == '(' && PeekChar(3) == '*')) {
      while (current_ != -1 && current_ != '\n' && current_ != '\r') NextChar();
      spans_.push_back({Span::kComment, begin, current_ == -1 ? text_.size() : CurrentIndex()});
      continue;
    }
    if (current_ == '/' && PeekChar(1) == '*') {
      Consume(2);
      bool nested = false;
      while (current_ != -1 && !(current_ == '*' && PeekChar(1) == '/')) {
        if (current_ == '/' && PeekChar(1) == '*') nested = true;
        NextChar();
      }
      if (current_ == -1 || nested) {
        // Read as the rest of the text: nothing after it is a token.
        if (bad_comment_ == std::string_view::npos) bad_comment_ = begin;
        next_ = text_.size() + 1;
        current_ = -1;
        return false;
      }
      Consume(2);
      spans_.push_back({Span::kComment, begin, current_ == -1 ? text_.size() : CurrentIndex()});
      continue;
    }
    return true;
  }
}

// Instance() is called here so the keyword table is filled before any word is looked up.
int Lexer::ReadToken(TokenValue& value) {
  KeywordTable::Instance();
  int token = tok::kEndOfInput;
  // At the end of input the token starts at the text's size and is kEndOfInput.
  if (current_ == -1) {
    token_start_ = text_.size();
  } else if (!SkipBlanksAndComments()) {
    // A comment that is refused ends the statement where it begins; the
    // parser sees text that no rule takes.
    token_start_ = bad_comment_;
    token = tok::INVALID_TEXT;
  } else {
    token_start_ = current_ == -1 ? text_.size() : CurrentIndex();
    if (current_ != -1) token = ReadTokenBody(value);
  }
  token_end_ = current_ == -1 ? text_.size() : CurrentIndex();
  // escape_open_ follows the last escape bracket read. This is what lets "*)--" close only an
  // escape that is open.
  if (token == tok::VENDOR_ESCAPE_OPEN || token == tok::VENDOR_ESCAPE_CLOSE) {
    escape_open_ = token == tok::VENDOR_ESCAPE_OPEN;
    spans_.push_back({token == tok::VENDOR_ESCAPE_OPEN ? Span::kEscapeOpen : Span::kEscapeClose,
                      token_start_, token_end_});
  }
  // follows_fn_ is set from the token before this one, so it is true when this token came right
  // after FN. It has to be set before previous_token_ is overwritten.
  follows_fn_ = previous_token_ == tok::K_FN;
  previous_token_ = token;
  return token;
}

int Lexer::ReadTokenBody(TokenValue& value) {
  const int ch = current_;
  if (ch == '\'') return ReadStringLiteral(value, '\'');
  if (ch == '"') return ReadStringLiteral(value, '"');
  if (ch == '*') {
    // "*)--" closes only an escape that is open; elsewhere it is a star, a
    // bracket and a comment ("COUNT(*)-- c").
    if (escape_open_ && PeekChar(1) == ')' && PeekChar(2) == '-' && PeekChar(3) == '-') {
      Consume(4);
      return tok::VENDOR_ESCAPE_CLOSE;
    }
    NextChar();
    // Two stars together are the power operator.
    if (current_ == '*') {
      NextChar();
      return tok::POWER;
    }
    return '*';
  }
  if (IsDelimiterChar(ch)) {
    // A "--" not followed by "(*" was already taken as a comment, so here a '-' is a minus sign
    // unless it opens an escape.
    if (ch == '-' && PeekChar(1) == '-' && PeekChar(2) == '(' && PeekChar(3) == '*') {
      Consume(4);
      return tok::VENDOR_ESCAPE_OPEN;
    }
    NextChar();
    return ch;
  }
  // "0x1F" is rewritten as X'1F'. Its characters are not checked as digits, only its length.
  if (ch == '0' && (PeekChar(1) == 'x' || PeekChar(1) == 'X')) return ReadHexConstant();
  // A point followed by a digit starts a number (".5"); any other point is a point token.
  if (ch == '.' && !IsDigit(PeekChar(1))) {
    NextChar();
    return '.';
  }
  if (IsDigit(ch) || ch == '.') return ReadNumber(value);
  // Only the upper-case prefixes B', X' and GX' begin a host literal.
  if ((ch == 'B' || ch == 'X') && PeekChar(1) == '\'') {
    return ReadHostLiteral(ch == 'B' ? "B'" : "X'", static_cast<char>(ch), 2);
  }
  if (ch == 'G' && PeekChar(1) == 'X' && PeekChar(2) == '\'') return ReadHostLiteral("GX'", 'X', 3);
  if (IsNameChar(ch, true)) return ReadNameToken(value);
  // A character no token begins with: handed on as text no rule accepts.
  NextChar();
  return tok::INVALID_TEXT;
}

// The value is always stored in single quotes, whichever quote opened it. A literal that grows too
// long is still read to its closing quote, so reading resumes after it, but it is then refused.
int Lexer::ReadStringLiteral(TokenValue& value, char quote) {
  string_ = "'";
  bool too_long = false;
  auto store = [&](const char* text) {
    // The stored text stays below kStringSize; any piece that would reach it is dropped and marks
    // the literal too long.
    if (string_.size() + std::strlen(text) >= kStringSize) {
      too_long = true;
    } else {
      string_ += text;
    }
  };
  for (;;) {
    NextChar();
    if (current_ == -1) break;
    if (quote == '\'') {
      if (current_ == '\'') {
        if (PeekChar(1) == '\'') {
          NextChar();
          store("''");
          continue;
        }
        store("'");
        NextChar();
        break;
      }
    } else {
      // A delimited name ends at its closing quote, as the host reads it;
      // a doubled quote inside stands for one.
      if (current_ == '"') {
        if (PeekChar(1) == '"') {
          NextChar();
          store("\"");
          continue;
        }
        store("'");
        NextChar();
        break;
      }
      // The literal goes out in single quotes, so a single quote inside it
      // is doubled to stay part of the value.
      if (current_ == '\'') {
        store("''");
        continue;
      }
    }
    const char one[2] = {static_cast<char>(current_), 0};
    store(one);
  }
  if (too_long) return tok::INVALID_TEXT;
  value.text = string_;
  return tok::STRING_LITERAL;
}

int Lexer::RefuseRest() {
  // The rest of the malformed token goes with it, so reading resumes at the
  // next blank or delimiter.
  while (!EndsToken(current_)) NextChar();
  return tok::INVALID_TEXT;
}

int Lexer::ReadHexConstant() {
  lexeme_ = "X'";
  NextChar();  // the 0
  NextChar();  // the x
  while (!EndsToken(current_)) {
    lexeme_ += static_cast<char>(current_);
    NextChar();
  }
  lexeme_ += '\'';
  return lexeme_.size() < kLexemeSize ? tok::HEX_LITERAL : tok::INVALID_TEXT;
}

// The closing quote must end the token. X'ABC' has an odd count of digits and is refused, and GX'
// needs a multiple of four. X'' has no digits and is accepted.
int Lexer::ReadHostLiteral(const char* prefix, char kind, std::size_t prefix_chars) {
  lexeme_ = prefix;
  for (std::size_t i = 0; i < prefix_chars; ++i) NextChar();
  std::size_t digits = 0;
  for (;;) {
    if (current_ == '\'') {
      lexeme_ += '\'';
      NextChar();
      if (!EndsToken(current_)) return RefuseRest();
      break;
    }
    if (EndsToken(current_)) return RefuseRest();
    int digit = CheckLiteralDigit(kind, current_);
    if (digit == 0) return RefuseRest();
    lexeme_ += static_cast<char>(digit);
    ++digits;
    if (lexeme_.size() >= kLexemeSize) return RefuseRest();
    NextChar();
  }
  // A graphic literal carries four hexadecimal digits per character.
  const bool graphic = prefix_chars == 3;
  if (graphic ? (digits % 4 != 0) : (digits % 2 != 0)) return RefuseRest();
  return tok::HEX_LITERAL;
}

// 429496729 is the 32-bit maximum divided by 10. 4294967295 still fits, while 4294967296 sets
// overflow and is returned as text in a LONG_INTEGER_LITERAL.
int Lexer::ReadNumber(TokenValue& value) {
  lexeme_.clear();
  std::uint32_t integer = 0;
  bool overflow = false;
  std::size_t digits = 0;
  while (IsDigit(current_)) {
    const std::uint32_t d = static_cast<std::uint32_t>(current_ - '0');
    if (integer > 429496729u || (integer == 429496729u && d > 5)) overflow = true;
    if (!overflow) integer = integer * 10 + d;
    if (++digits > kMaxNumberDigits) return RefuseRest();
    lexeme_ += static_cast<char>(current_);
    NextChar();
  }

  bool fraction = false;
  if (current_ == '.') {
    fraction = true;
    lexeme_ += '.';
    NextChar();
    int fraction_digits = 0;
    while (IsDigit(current_)) {
      // A decimal allows at most 14 fraction digits, and its whole lexeme, point included, is held
      // to kMaxNumberDigits.
      if (++fraction_digits > 14) return RefuseRest();
      lexeme_ += static_cast<char>(current_);
      NextChar();
    }
    if (current_ != 'E' && current_ != 'e') {
      if (!EndsToken(current_) || lexeme_.size() > kMaxNumberDigits) return RefuseRest();
      value.number = qx::platform::ReadCDouble(lexeme_);
      return tok::DECIMAL_LITERAL;
    }
  }
  // The exponent needs one to three digits after an optional sign. With a fraction, the lexeme may
  // be at most 24 characters: "1.5E+10" is a FLOAT_LITERAL.
  if (current_ == 'E' || current_ == 'e') {
    lexeme_ += static_cast<char>(current_);
    NextChar();
    if (current_ == '+' || current_ == '-') {
      lexeme_ += static_cast<char>(current_);
      NextChar();
    }
    int exponent_digits = 0;
    while (IsDigit(current_)) {
      if (++exponent_digits > 3) return RefuseRest();
      lexeme_ += static_cast<char>(current_);
      NextChar();
    }
    if (exponent_digits == 0 || !EndsToken(current_)) return RefuseRest();
    if (fraction && lexeme_.size() > 24) return RefuseRest();
    value.number = qx::platform::ReadCDouble(lexeme_);
    return tok::FLOAT_LITERAL;
  }
  // A name character right after the digits ("12AB") makes the whole run refused.
  if (!EndsToken(current_)) return RefuseRest();
  if (overflow) {
    long_integer_ = lexeme_;
    value.text = long_integer_;
    return tok::LONG_INTEGER_LITERAL;
  }
  value.integer = integer;
  return tok::INTEGER_LITERAL;
}

// "A . B . C" gives 2: A and B are each followed by a point, but C is not.
std::size_t Lexer::CountQualifierGroups(std::size_t index) const {
  // Groups of: white space, a name, white space, a point (white space being
  // blanks and comments).
  std::size_t groups = 0;
  for (;;) {
    std::size_t i = SkipGap(index);
    if (!IsNameChar(CharAt(i), true)) break;
    while (IsNameChar(CharAt(i), false)) ++i;
    i = SkipGap(i);
    if (CharAt(i) != '.') break;
    ++groups;
    index = i + 1;
  }
  return groups;
}

// The library is skipped by its length because it may hold points of its own; a plain first name
// is skipped up to its end. The point after the part is dropped too, so the next name read is the
// second part.
void Lexer::DropFirstPart(bool matched_library, std::size_t library_length) {
  if (matched_library) {
    for (std::size_t i = 0; i < library_length; ++i) NextChar();
  } else {
    while (IsNameChar(current_, false)) NextChar();
  }
  SkipBlanksAndComments();
  if (current_ == '.') NextChar();
  SkipBlanksAndComments();
}

// The library must match case-insensitively and end where a name ends; "LIBX" does not match
// "LIB". A matched library counts as one group even if it holds points.
Lexer::NameClass Lexer::ClassifyQualifiedName() {
  const CActionStream* stream = translation_ ? translation_->stream.get() : nullptr;
  if (stream == nullptr || target_ == nullptr) return NameClass::kPlain;
  ConnectionFacts facts;
  const std::string library = target_->GetConnectionFacts(facts) ? facts.database : std::string();

  // Does the word start with the data source's library, as a whole name?
  const std::size_t at = CurrentIndex();
  bool matched = !library.empty();
  for (std::size_t i = 0; matched && i < library.size(); ++i) {
    matched = UpperChar(CharAt(at + i)) == UpperChar(static_cast<unsigned char>(library[i]));
  }
  if (matched && IsNameChar(CharAt(at + library.size()), false)) matched = false;

  std::size_t n = 0;
  if (matched) {
    const std::size_t i = SkipGap(at + library.size());
    if (CharAt(i) == '.') n = 1 + CountQualifierGroups(i + 1);
  } else {
    n = CountQualifierGroups(at);
  }

  // With no point after it, a matched library that holds a point is still a qualifier.
  if (n == 0) {
    return matched && library.find('.') != std::string::npos ? NameClass::kLibraryQualifier
                                                             : NameClass::kPlain;
  }
  // Outside a condition or column list, and not right after SELECT, "L.T" is a library qualifier
  // and "A.L.T" drops A. Inside, "T.C" is a table qualifier, "L.T.C" a library one, and "A.L.T.C"
  // drops A.
  const bool outside = stream->condition_depth == 0 && stream->column_item_depth == 0 &&
                       previous_word_ != tok::K_SELECT;
  if (outside) {
    if (n == 1) return NameClass::kLibraryQualifier;
    if (n == 2) {
      DropFirstPart(matched, library.size());
      return NameClass::kLibraryQualifier;
    }
    return NameClass::kTableQualifier;
  }
  if (n == 1) return NameClass::kTableQualifier;
  if (n == 2) return NameClass::kLibraryQualifier;
  if (n == 3) {
    DropFirstPart(matched, library.size());
    return NameClass::kLibraryQualifier;
  }
  return NameClass::kPlain;
}

int Lexer::ReadNameToken(TokenValue& value) {
  const NameClass name_class = ClassifyQualifiedName();
  lexeme_.clear();
  bool too_long = false;
  // A name that is too long is still read to its end, so reading resumes after it, and is then
  // refused.
  while (IsNameChar(current_, false)) {
    if (lexeme_.size() + 1 >= kLexemeSize) too_long = true;
    if (!too_long) lexeme_ += static_cast<char>(current_);
    NextChar();
  }
  if (too_long || lexeme_.empty()) {
    previous_word_ = tok::INVALID_TEXT;
    return tok::INVALID_TEXT;
  }

  int token = 0;
  if (name_class == NameClass::kPlain) {
    token = KeywordTable::Instance().Lookup(lexeme_);
    const CActionStream* stream = translation_ ? translation_->stream.get() : nullptr;
    // Inside a correlation name every word is an identifier, even a keyword.
    if (stream != nullptr && stream->correlation_name_depth > 0) token = tok::IDENTIFIER;
    // Text is kept only for identifiers and single letters, whose tokens are their letters.
    if (token == tok::IDENTIFIER || (token >= 'A' && token <= 'Z')) value.text = lexeme_;
  } else {
    // The qualifier takes its point with it; the text is the name followed by ".".
    SkipBlanksAndComments();
    if (current_ == '.') NextChar();
    std::string qualifier = lexeme_ + ".";
    if (name_class == NameClass::kLibraryQualifier) {
      library_qualifier_ = qualifier;
      token = tok::LIBRARY_QUALIFIER;
    } else {
      table_qualifier_ = qualifier;
      token = tok::TABLE_QUALIFIER;
    }
    value.text = qualifier;
  }
  previous_word_ = token;
  return token;
}

}  // namespace qx::translate
