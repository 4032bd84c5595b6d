// The identities of action-stream records. Each names one output action,
// spelled for the statement's query path when the stream is replayed.
#pragma once

#include <cstdint>

namespace qx::translate {

enum ActionCode : std::uint32_t {
  kNoAction = 0,  // what a reader gives at the end of the stream
  StartAction = 1,
  NoOpAction,
  HostTextAction,
  ColumnNameAction,
  LibraryQualifierAction,
  CorrelationQualifierAction,
  FromTableAction,
  RepeatLastTextAction,
  ListCommaAction,
  BlankCommasOnAction,
  BlankCommasOffAction,
  OpenBracketAction,
  CloseBracketAction,
  CloseParenthesisAction,
  CreateTableAction,
  DropTableAction,
  ConditionStartAction,
  ConditionEndAction,
  AndAction,
  OrAction,
  EqualsAction,
  NotEqualsAction,
  IsNotNullAction,
  ParameterMarkerAction,
  ColumnNumberAction,
  // A FROM-list table's member part, "(MBR)" or "(*FIRST)" with what follows
  // it: the transfer path names members, the DRDA path cannot.
  MemberPartAction,
  // A date, time or timestamp escape's literal as a value of its type: the
  // flag names the type (1 DATE, 2 TIME, 3 TIMESTAMP) and the records write
  // " DATE(" before the literal and ") " after it; flag 0 writes the literal
  // alone, as a string, where the escape is compared with a column.
  TypedValueAction,
  TypedValueEndAction,
  kActionCodeEnd
};

enum class OperandKind : std::uint8_t { kNone, kText, kFlag, kNumber };

// The operand layout that follows an identity; kNone for unknown identities.
OperandKind OperandKindOf(std::uint32_t code);

// The action's name, for tools and test messages ("?" when unknown).
const char* ActionName(std::uint32_t code);

}  // namespace qx::translate
