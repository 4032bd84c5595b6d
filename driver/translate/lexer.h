// The lexer: ODBC SQL text to tokens, one token per call. It recognises the
// vendor escape brackets, the host's hexadecimal and bit-string literals, and
// decides by looking ahead whether a name followed by a point is a library or
// a table qualifier, using the grammar's context counters and the data
// source's library list.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qx::translate {

class TranslationTarget;
struct Translation;

// The value handed to the parser with a token.
struct TokenValue {
  std::uint32_t integer = 0;  // INTEGER_LITERAL
  double number = 0;          // DECIMAL_LITERAL, FLOAT_LITERAL
  std::string text;           // identifiers, letters, literals, qualifiers
};

class Lexer {
 public:
  // Buffer sizes, NUL included: longer words or literals are refused.
  static constexpr std::size_t kLexemeSize = 128;
  static constexpr std::size_t kStringSize = 2048;
  static constexpr std::size_t kMaxNumberDigits = 32;

  // Starts a statement: the text ends at its first NUL byte; `target` (may
  // be null) gives the context counters and the data source's library list.
  void Reset(std::string_view text, TranslationTarget* target, const Translation* translation);

  // The next token; 0 at the end of the input.
  int ReadToken(TokenValue& value);

  // The text of the most recent number, word or host literal.
  const std::string& lexeme() const { return lexeme_; }
  const std::string& long_integer() const { return long_integer_; }
  const std::string& string_literal() const { return string_; }
  const std::string& library_qualifier() const { return library_qualifier_; }
  const std::string& table_qualifier() const { return table_qualifier_; }
  int previous_word_token() const { return previous_word_; }
  // Where the most recent token began in the text (the text's length for
  // the end of the input): where a parse that fails on it gave up.
  std::size_t token_start() const { return token_start_; }
  // The text of the most recent token as written (empty at the end).
  std::string_view token_text() const;
  // Whether the most recent token came right after the word FN (the
  // function of an fn escape).
  bool token_follows_fn() const { return follows_fn_; }

  // The parts of the text that are no tokens of the statement: comments
  // ("--" to the end of its line, "/*" to the next "*/"), and the vendor
  // escape brackets, which a host reads as the start of a comment.
  struct Span {
    enum Kind { kComment, kEscapeOpen, kEscapeClose } kind;
    std::size_t begin;
    std::size_t end;
  };
  const std::vector<Span>& spans() const { return spans_; }
  // Where a comment that cannot be read the same by every reader begins: a
  // "/*" without its "*/", or with another "/*" inside (some hosts nest
  // them, others do not). npos when there is none so far.
  std::size_t bad_comment() const { return bad_comment_; }
  // Reads `text` to its end with no statement around it, for its spans and
  // its bad comment.
  static Lexer ReadWhole(std::string_view text);

  static bool IsBlankChar(int ch);
  static bool IsDelimiterChar(int ch);
  static bool IsNameChar(int ch, bool first);
  // For kind 'X' a hexadecimal digit (lower case given back in upper case),
  // for 'B' "0" or "1"; 0 when the character does not fit.
  static int CheckLiteralDigit(char kind, int ch);

 private:
  enum class NameClass { kPlain, kTableQualifier, kLibraryQualifier };

  int CharAt(std::size_t index) const;
  int NextChar();
  int PeekChar(int n) const;
  std::size_t CurrentIndex() const { return next_ - 1; }
  void SkipBlanks();
  // The index past the blanks and comments from `index` on (a comment that
  // is refused is not passed).
  std::size_t SkipGap(std::size_t index) const;
  // Skips blanks and comments; false at a comment that is refused.
  bool SkipBlanksAndComments();
  void Consume(std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) NextChar();
  }
  bool EndsToken(int ch) const { return IsBlankChar(ch) || IsDelimiterChar(ch); }

  int ReadTokenBody(TokenValue& value);
  int ReadStringLiteral(TokenValue& value, char quote);
  int RefuseRest();
  int ReadHexConstant();
  int ReadHostLiteral(const char* prefix, char kind, std::size_t prefix_chars);
  int ReadNumber(TokenValue& value);
  int ReadNameToken(TokenValue& value);
  NameClass ClassifyQualifiedName();
  std::size_t CountQualifierGroups(std::size_t index) const;
  void DropFirstPart(bool matched_library, std::size_t library_length);

  std::string_view text_;
  std::size_t next_ = 0;  // index of the next unread character
  std::size_t token_start_ = 0;
  int current_ = ' ';
  TranslationTarget* target_ = nullptr;
  // The translation being written (its stream's context counters guide the
  // lexer); null outside a translation.
  const Translation* translation_ = nullptr;

  std::string lexeme_;
  std::string long_integer_;
  std::string library_qualifier_;
  std::string table_qualifier_;
  std::string string_;
  int previous_word_ = 0;
  int previous_token_ = 0;
  // Whether a vendor escape ("--(*") is open, so that "*)--" closes it.
  bool escape_open_ = false;
  bool follows_fn_ = false;
  std::size_t token_end_ = 0;
  std::vector<Span> spans_;
  std::size_t bad_comment_ = std::string_view::npos;
};

}  // namespace qx::translate
