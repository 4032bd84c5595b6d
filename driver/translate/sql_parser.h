// The statement parser: the driver's SQL grammar run over the lexer's
// tokens, its actions writing the translated statement into the stream.
#pragma once

#include <string_view>

#include "driver/translate/translation_context.h"
#include "driver/translate/translation_target.h"

namespace qx::translate {

// Parses the context's current statement: 0 when it was accepted, 1 when
// the parse was abandoned at a syntax error or a full state stack (the
// statement then went through whole, or a built-in procedure call failed
// with 37000 through the target).
int ParseStatement(TranslationContext& ctx);

// A statement the grammar does not accept. A built-in procedure call fails
// with 37000 naming the last word or number read (through the target, which
// throws); any other statement is passed through whole to the DRDA path.
void ReportSyntaxError(TranslationContext& ctx, std::string_view message);

// What the statement calls to translate its SQL text: a new stream, the
// parse, the condition rewrite and the first replay (see TranslateSQL).
void ParseAndTranslate(TranslationTarget& target, Translation& translation);

}  // namespace qx::translate
