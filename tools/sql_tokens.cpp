// Developer tool: prints the tokens the lexer reads from a statement, with
// the library list and the context (condition, select list) that decide how
// qualified names are read.
//
//   qx_sql_tokens [--library LIST] [--condition] [--select-list] STATEMENT
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "driver/translate/action_stream.h"
#include "driver/translate/lexer.h"
#include "driver/translate/tokens.h"
#include "driver/translate/translation_target.h"

namespace {

using namespace qx::translate;

// Names come from two places: the explicit cases for literals, qualifiers and escapes, then one if
// per keyword generated below; nullptr means a single-character token, which main prints quoted.
const char* TokenName(int token) {
  switch (token) {
    case tok::IDENTIFIER:
      return "IDENTIFIER";
    case tok::INTEGER_LITERAL:
      return "INTEGER_LITERAL";
    case tok::LONG_INTEGER_LITERAL:
      return "LONG_INTEGER_LITERAL";
    case tok::DECIMAL_LITERAL:
      return "DECIMAL_LITERAL";
    case tok::FLOAT_LITERAL:
      return "FLOAT_LITERAL";
    case tok::STRING_LITERAL:
      return "STRING_LITERAL";
    case tok::HEX_LITERAL:
      return "HEX_LITERAL";
    case tok::LIBRARY_QUALIFIER:
      return "LIBRARY_QUALIFIER";
    case tok::TABLE_QUALIFIER:
      return "TABLE_QUALIFIER";
    case tok::VENDOR_ESCAPE_OPEN:
      return "VENDOR_ESCAPE_OPEN";
    case tok::VENDOR_ESCAPE_CLOSE:
      return "VENDOR_ESCAPE_CLOSE";
    case tok::POWER:
      return "POWER";
    case tok::INVALID_TEXT:
      return "INVALID_TEXT";
    default:
      break;
  }
// QX_SQL_KEYWORDS applies this macro to each keyword word, so a keyword token K_word yields the
// name "word".
#define QX_KEYWORD_NAME(word) \
  if (token == tok::K_##word) return #word;
  QX_SQL_KEYWORDS(QX_KEYWORD_NAME)
#undef QX_KEYWORD_NAME
  return nullptr;
}

// Just enough of a statement for the lexer: a library list and a stream
// whose context counters the options set.
class ToolTarget : public TranslationTarget {
 public:
  // The lexer reads context counters from the stream, so the stream must exist before main sets
  // condition_depth or column_item_depth on it.
  ToolTarget() {
    translation.stream = std::make_unique<CActionStream>();
    translation.has_host_statement = false;
  }
  std::string sql, library;
  Translation translation;
  std::string_view SqlText() const override { return sql; }
  // The --library list reaches the lexer as the connection's database, which decides how qualified
  // names are read.
  bool GetConnectionFacts(ConnectionFacts& out) const override {
    out.database = library;
    return true;
  }
  std::string OptSelectFlagValue() const override { return std::string(); }
  std::uint16_t CursorNumberOf(std::string_view) const override { return 0; }
  bool GetParameter(std::uint16_t, ParameterBinding&) const override { return false; }
  const DateTimeSettings* DateTimeFormats() const override { return nullptr; }
  // Any lexer failure ends the process with status 2; tokens printed before it stay on standard
  // output.
  [[noreturn]] void Fail(MessagePair pair) override {
    std::fprintf(stderr, "failed: string ids %u/%u\n", pair.state_id, pair.message_id);
    std::exit(2);
  }
};

}  // namespace

int main(int argc, char** argv) {
  ToolTarget target;
  int i = 1;
  // Options end at the first argument not starting with "--". An unknown option, or --library with
  // nothing after it, also ends them, and the usage check below then rejects what is left.
  for (; i < argc && argv[i][0] == '-' && argv[i][1] == '-'; ++i) {
    if (std::strcmp(argv[i], "--library") == 0 && i + 1 < argc) {
      target.library = argv[++i];
    } else if (std::strcmp(argv[i], "--condition") == 0) {
      target.translation.stream->condition_depth = 1;
    } else if (std::strcmp(argv[i], "--select-list") == 0) {
      target.translation.stream->column_item_depth = 1;
    } else {
      break;
    }
  }
  // Exactly one argument, the statement, must remain after the options.
  if (i + 1 != argc) {
    std::fprintf(stderr, "usage: %s [--library LIST] [--condition] [--select-list] STATEMENT\n",
                 argv[0]);
    return 1;
  }
  target.sql = argv[i];
  Lexer lexer;
  lexer.Reset(target.sql, &target, &target.translation);
  for (;;) {
    TokenValue value;
    int token = lexer.ReadToken(value);
    // ReadToken returns 0 at the end of the text.
    if (token == 0) break;
    const char* name = TokenName(token);
    if (name != nullptr) {
      std::printf("%-22s", name);
    } else {
      // Three characters of quoted token plus 19 spaces fill the same 22 columns as a name.
      std::printf("'%c'%19s", token, "");
    }
    if (token == tok::INTEGER_LITERAL) {
      std::printf(" %u", value.integer);
    } else if (token == tok::DECIMAL_LITERAL || token == tok::FLOAT_LITERAL ||
               token == tok::HEX_LITERAL) {
      // These literals print as the lexer's raw text rather than as a converted value.
      std::printf(" %s", lexer.lexeme().c_str());
    } else if (!value.text.empty()) {
      std::printf(" %s", value.text.c_str());
    }
    std::printf("\n");
  }
  return 0;
}
