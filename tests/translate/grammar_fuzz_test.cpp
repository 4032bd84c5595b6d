// Random token sequences, and statements of the case table with tokens
// dropped, repeated or spliced in, through the whole translation: whatever the text,
// the parse ends, nothing crashes, and the statement is either translated or
// passed through (or refused with 37000 for one of the reasons below).
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "driver/translate/sql_parser.h"
#include "platform/text_case.h"
#include "testing/translate/fake_target.h"
#include "testing/translate/grammar_cases.h"

namespace qx::translate::testing {
namespace {

// Words, literals and punctuation the grammar reacts to, and some it does not.
const std::vector<std::string> kPieces = {
    "SELECT",
    "DISTINCT",
    "ALL",
    "FROM",
    "WHERE",
    "GROUP BY",
    "HAVING",
    "ORDER BY",
    "FOR UPDATE OF",
    "UNION",
    "INSERT INTO",
    "VALUES",
    "UPDATE",
    "SET",
    "DELETE FROM",
    "CURRENT OF",
    "DECLARE",
    "CURSOR FOR",
    "CALL",
    "CREATE TABLE",
    "CREATE VIEW",
    "CREATE INDEX",
    "DROP TABLE",
    "ALTER TABLE",
    "GRANT",
    "REVOKE",
    "ON",
    "TO",
    "PUBLIC",
    "AS",
    "AND",
    "OR",
    "NOT",
    "IN",
    "BETWEEN",
    "LIKE",
    "IS",
    "NULL",
    "EXISTS",
    "JOIN",
    "LEFT OUTER JOIN",
    "FULL",
    "A",
    "T",
    "NAME",
    "LIB.T",
    "X.Y",
    "A.B.C",
    "LONG_COLUMN_NAME",
    "1",
    "2.5",
    "1E3",
    "99999999999",
    "'txt'",
    "'it''s'",
    "X'FF'",
    "?",
    "(",
    ")",
    ",",
    "*",
    "=",
    "<",
    ">",
    "+",
    "-",
    "/",
    "||",
    "**",
    "{",
    "}",
    "{fn",
    "{d",
    "{t",
    "{ts",
    "{oj",
    "{call",
    "--(*vendor(Microsoft),product(ODBC)",
    "*)--",
    "UCASE(",
    "REPEAT(",
    "WEEK(",
    "INSERT(",
    "RIGHT(",
    "DAYOFYEAR(",
    "LOCATE(",
    "SUBSTR(",
    "COUNT(*)",
    "CURRENT DATE",
    "DQ_PUT(",
    "DQ_SETMODE(",
    "DQ_STOP(",
    "INVOKE(",
    "DOWNLOAD(",
    "UPLOAD(",
    "FILE(",
    "SUBMIT(",
    "CLIPBOARD",
    "*FIRST",
    "*ONLY",
    ":",
    "1996-01-31",
    "12:30:45",
    ";",
    "\t",
    "\r\n",
    "@",
    "\"q\"",
    "%",
    "CHAR(",
    "ISO",
    "STRIP(",
    "BOTH",
    "DECIMAL(",
};

TEST(GrammarFuzz, RandomTokenSequencesNeverBreakTheTranslation) {
  std::mt19937 random(20261214u);  // fixed: the same sequences every run
  std::uniform_int_distribution<std::size_t> piece(0, kPieces.size() - 1);
  std::uniform_int_distribution<int> length(1, 40);
  int translated = 0, passed = 0, refused = 0;
  const std::size_t case_count = std::size(kGrammarCases);
  std::uniform_int_distribution<std::size_t> pick_case(0, case_count - 1);
  std::uniform_int_distribution<int> edits(0, 3);
  for (int n = 0; n < 6000; ++n) {
    std::string sql;
    if (n % 2 == 0) {
      for (int i = length(random); i > 0; --i) sql += kPieces[piece(random)] + " ";
    } else {
      // A known statement, cut into words and edited a few times.
      std::vector<std::string> words;
      std::string word;
      for (const char* p = kGrammarCases[pick_case(random)].sql;; ++p) {
        if (*p == ' ' || *p == 0) {
          if (!word.empty()) words.push_back(word);
          word.clear();
          if (*p == 0) break;
        } else {
          word += *p;
        }
      }
      for (int e = edits(random); e > 0 && !words.empty(); --e) {
        std::uniform_int_distribution<std::size_t> at(0, words.size() - 1);
        switch (random() % 3) {
          case 0:
            words.erase(words.begin() + static_cast<std::ptrdiff_t>(at(random)));
            break;
          case 1:
            words.insert(words.begin() + static_cast<std::ptrdiff_t>(at(random)),
                         words[at(random)]);
            break;
          default:
            words.insert(words.begin() + static_cast<std::ptrdiff_t>(at(random)),
                         kPieces[piece(random)]);
            break;
        }
      }
      for (const std::string& w : words) sql += w + " ";
    }
    FakeTarget target;
    target.sql = sql;
    target.facts.database = "LIB,COMMON";
    target.facts.user_id = "JONES";
    target.facts.profile_query_type = kPathAutomatic;
    target.download_select = "SELECT * FROM LIB.Q";
    SCOPED_TRACE(sql);
    try {
      ParseAndTranslate(target);
    } catch (const FailError& e) {
      // Only a built-in call is refused, an ODBC function without a host
      // translation (named), a function of an fn escape that the grammar
      // does not know (named), a text of no known kind (naming the token
      // where the grammar stopped), a parameter marker that a rewrite would
      // copy, an unclosed comment, or a replay that has no text at all.
      if (SamePair(e.pair, msg::kSyntaxError)) {
        static const std::vector<std::string> kUntranslatable = {
            "ASCII", "LOCATE", "LCASE", "REPLACE", "ATAN2", "CEILING", "FLOOR", "RAND", "SIGN"};
        const std::string prefix = " - Error found on token: ";
        ASSERT_EQ(e.detail.compare(0, prefix.size(), prefix), 0) << e.detail;
        const std::string token = e.detail.substr(prefix.size());
        const std::string upper = qx::platform::Upper(sql);
        const bool in_text = upper.find(qx::platform::Upper(token)) != std::string::npos;
        bool named = false;
        for (const std::string& f : kUntranslatable) named = named || token == f;
        const bool explained =
            target.builtin != 0 || named ||
            (target.kind == kKindNone && (token == "<END-OF-STATEMENT>" || in_text)) ||
            (upper.find("FN") != std::string::npos && in_text) ||
            (token.rfind("? in ", 0) == 0 && sql.find('?') != std::string::npos) ||
            (token == "/*" && sql.find("/*") != std::string::npos);
        EXPECT_TRUE(explained) << e.detail;
        ++refused;
      }
      continue;
    }
    ASSERT_NE(target.stream, nullptr);
    if (target.stream->sealed) {
      EXPECT_EQ(target.runtime, kPathDRDA);
      ++passed;
    } else {
      ++translated;
    }
  }
  // The sequences exercise every outcome.
  EXPECT_GT(translated, 0);
  EXPECT_GT(passed, 0);
  EXPECT_GT(refused, 0);
}

}  // namespace
}  // namespace qx::translate::testing
