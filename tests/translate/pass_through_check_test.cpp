// The look at passed-through statements: separators, data-change table
// references and changing words after the point where the grammar stopped.
#include "driver/translate/pass_through_check.h"

#include <string>

#include <gtest/gtest.h>

#include "tests/platform/process_locale.h"

namespace qx::translate {
namespace {

TEST(PassThroughCheck, FindsWhatCouldChangeDataAndNothingElse) {
  struct Case {
    const char* text;
    std::size_t gave_up_at;
    bool changes;
  };
  const Case cases[] = {
      // Separators: only with more text after them.
      {"SELECT A FROM T; DELETE FROM T", 99, true},
      {"SELECT A FROM T ; x", 99, true},
      {"SELECT A FROM T;", 99, false},
      {"SELECT A FROM T;   ", 99, false},
      {"SELECT ';' FROM T WHERE X = 'a;b'", 0, false},
      {"SELECT \"A;B\" FROM T", 0, false},
      {"SELECT 'it''s; fine' FROM T", 0, false},
      // An unclosed literal runs to the end, for the host too.
      {"SELECT 'x FROM T; DELETE FROM T", 99, false},
      // Data-change table references, anywhere.
      {"SELECT * FROM FINAL TABLE (DELETE FROM T)", 99, true},
      {"select * from final table ( update t set a = 1 )", 99, true},
      {"SELECT * FROM NEW TABLE((INSERT INTO T VALUES (1)))", 99, true},
      {"SELECT * FROM OLD TABLE (MERGE INTO T USING U ON 1 = 1)", 99, true},
      // Lower-case words holding an i, which the Turkish locales case otherwise.
      {"select * from final table (insert into qcustcdt (cusnum) values (1))", 0, true},
      {"select * from new table (insert into qcustcdt (cusnum) values (1))", 0, true},
      {"select cusnum from qcustcdt union all select * from final table (insert into "
       "qcustcdt (cusnum) values (1))",
       0, true},
      {"select cusnum from qcustcdt where cusnum in (select cusnum from new table (insert "
       "into qcustcdt (cusnum) values (1)))",
       0, true},
      {"select init, city from qcustcdt where init = 'i'", 0, false},
      {"select distinct cusnum from qcustcdt where cusnum = 1 limit 1; insert into t", 99, true},
      {"select a from t where x = {d 1} insert into t values (1)", 31, true},
      {"select a from t where x = {d 1} and inserted = 1", 31, false},
      {"SELECT FINAL, TABLE FROM T", 99, false},
      {"SELECT 'FINAL TABLE (DELETE FROM T)' FROM T", 0, false},
      // Changing words count from where the grammar stopped on.
      {"SELECT LABEL FROM T WHERE X = {d 1}", 0, true},
      {"SELECT LABEL FROM T WHERE X = {d 1}", 31, false},
      {"SELECT A FROM T WHERE X = {d 1} CALL P", 31, true},
      {"SELECT A FROM T WHERE X = {d 1}1DELETE FROM T", 31, true},
      {"SELECT A FROM T WHERE X = {d 1} AND DELETED = 1", 31, false},
      {"SELECT A FROM T WHERE X = {d 1} FOR UPDATE OF A", 31, false},
      {"SELECT A FROM T WHERE X = {d 1} AND 'UPDATE' = A", 31, false},
      // After a comment opener nothing is taken for a literal.
      {"SELECT A FROM T -- ' ; DELETE FROM T '", 99, true},
      {"SELECT A FROM T /* ' */ ; DELETE FROM T /* ' */", 99, true},
      {"SELECT A FROM T -- a plain comment", 99, false},
  };
  qx::testing::UnderEachProcessLocale([&] {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.text);
      EXPECT_EQ(PassThroughMayChangeData(c.text, c.gave_up_at), c.changes);
    }
  });
}

}  // namespace
}  // namespace qx::translate
