#include "driver/translate/sql_parser.h"

#include "driver/translate/translate_messages.h"

#include <string>

namespace qx::translate {

void ReportSyntaxError(TranslationContext& ctx, std::string_view /*message*/) {
  TranslationTarget* target = ctx.target();
  if (target == nullptr || ctx.stream() == nullptr || ctx.stream()->sealed) return;
  if (target->HasHostStatement() && target->BuiltinProcedure() != 0) {
    // A built-in procedure call is never passed to the host as it stands.
    target->FailWithDetail(msg::kSyntaxError,
                           std::string(kSyntaxErrorTokenPrefix) + ctx.lexer().lexeme());
  }
  ctx.PassThrough();
}

void ParseAndTranslate(TranslationTarget& target) { TranslateSQL(target, ParseStatement); }

}  // namespace qx::translate
