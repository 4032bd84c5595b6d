// The statement parser: the grammar run over the lexer's tokens, writing the action stream.
#include "driver/translate/sql_parser.h"

#include <string>

#include "driver/translate/pass_through_check.h"
#include "driver/translate/translate_messages.h"
#include "platform/text_case.h"

namespace qx::translate {

using qx::platform::Upper;

void ReportSyntaxError(TranslationContext& ctx, std::string_view /*message*/) {
  TranslationTarget* target = ctx.target();
  const Translation* translation = ctx.translation();
  if (target == nullptr || ctx.stream() == nullptr || ctx.stream()->sealed) return;
  if (translation->has_host_statement && translation->builtin_procedure != 0) {
    // A built-in procedure call is never passed to the host as it stands.
    target->FailWithDetail(msg::kSyntaxError,
                           std::string(kSyntaxErrorTokenPrefix) + ctx.lexer().lexeme());
  }
  // An fn escape of a function this driver does not know: the host would
  // read the escape no better.
  if (ctx.lexer().token_follows_fn()) {
    target->FailWithDetail(msg::kSyntaxError,
                           std::string(kSyntaxErrorTokenPrefix) + Upper(ctx.ErrorTokenText()));
  }
  // A text of no kind the grammar knows is a syntax error, unless it could
  // change data (then it is refused as read-only when it would run). Nothing
  // of it reaches the host either way.
  if (translation->kind == kKindNone && !PassThroughMayChangeData(ctx.HostReadableText(), 0)) {
    target->FailWithDetail(msg::kSyntaxError,
                           std::string(kSyntaxErrorTokenPrefix) + ctx.ErrorTokenText());
  }
  ctx.PassThrough();
}

void ParseAndTranslate(TranslationTarget& target, Translation& translation) {
  TranslateSQL(target, translation, ParseStatement);
}

}  // namespace qx::translate
