// Statements translated per second over the grammar's case table: each
// statement is parsed, its condition rewritten and its stream replayed once,
// as SQLPrepare does. Run by hand; no test runs it.
//
//   qx_translate_bench [SECONDS]   (default 2)
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "driver/translate/sql_parser.h"
#include "testing/translate/fake_target.h"
#include "testing/translate/grammar_cases.h"

namespace {

using namespace qx::translate;
using namespace qx::translate::testing;

SQLINTEGER kSeven = 7;

// Translates every case once; returns how many statements went through.
std::size_t TranslateTable() {
  std::size_t count = 0;
  for (const GrammarCase& c : kGrammarCases) {
    FakeTarget target;
    target.sql = c.sql;
    target.facts.database = "LIB";
    target.facts.user_id = "JONES";
    target.facts.profile_query_type = kPathAutomatic;
    target.cursors["C1"] = 3;
    target.download_select = "SELECT * FROM LIB.Q";
    ParameterBinding seven;
    seven.c_type = SQL_C_LONG;
    seven.sql_type = SQL_INTEGER;
    seven.value = &kSeven;
    target.bindings.assign(4, seven);
    try {
      ParseAndTranslate(target);
    } catch (const FailError&) {
    }
    ++count;
  }
  return count;
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 2.0;
  using Clock = std::chrono::steady_clock;
  TranslateTable();  // warm-up: keyword table, allocator
  std::size_t statements = 0;
  const Clock::time_point start = Clock::now();
  double elapsed = 0;
  do {
    statements += TranslateTable();
    elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  } while (elapsed < seconds);
  std::printf(
      "%zu statements (%zu in the table) in %.2f s: %.0f statements translated per second\n",
      statements, std::size(kGrammarCases), elapsed, static_cast<double>(statements) / elapsed);
  return 0;
}
