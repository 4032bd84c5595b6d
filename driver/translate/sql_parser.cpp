// The statement parser: the grammar run over the lexer's tokens, writing the action stream.
#include "driver/translate/sql_parser.h"

#include <string>

#include "driver/translate/translate_messages.h"

namespace qx::translate {

void ReportSyntaxError(TranslationContext& ctx, std::string_view /*message*/) {
  TranslationTarget* target = ctx.target();
  const Translation* translation = ctx.translation();
  if (target == nullptr || ctx.stream() == nullptr || ctx.stream()->sealed) return;
  if (translation->has_host_statement && translation->builtin_procedure != 0) {
    // A built-in procedure call is never passed to the host as it stands.
    target->FailWithDetail(msg::kSyntaxError,
                           std::string(kSyntaxErrorTokenPrefix) + ctx.lexer().lexeme());
  }
  ctx.PassThrough();
}

void ParseAndTranslate(TranslationTarget& target, Translation& translation) {
  TranslateSQL(target, translation, ParseStatement);
}

}  // namespace qx::translate
