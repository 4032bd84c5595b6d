/* The driver's SQL grammar. Every action writes through the translation
   context's writers; the host text is built later by replaying the stream. */
%code requires {
#include "driver/translate/grammar_support.h"
#include "driver/translate/translation_context.h"
}

%code {
#include "driver/translate/sql_parser.h"
#include "driver/translate/tokens.h"
#include "platform/text_case.h"

#include <string>

// The state stack holds 200 states; a statement that needs more is handled
// as a syntax error. The stack never grows.
#define YYINITDEPTH 200
#define YYMAXDEPTH 200

namespace {
using qx::translate::TranslationContext;
namespace g = qx::translate::grammar;

int yylex(g::SqlValue* value, TranslationContext& ctx);
void yyerror(TranslationContext& ctx, const char* message);
}  // namespace

#define E(text) ctx.EmitHostText(text)
#define P() ctx.PreferDRDAPath()
#define T(v) g::TextOf(v)
#define KIND(k) g::NoteKind(ctx, (k))
}

%define api.pure full
%define api.value.type {qx::translate::grammar::SqlValue}
%parse-param {qx::translate::TranslationContext& ctx}
%lex-param {qx::translate::TranslationContext& ctx}
%define parse.error simple
/* ALL and DISTINCT after SELECT or an aggregate's parenthesis, and CCSID
   after GRAPHIC(n): each is read as the longer construct. */
%expect 5

%token IDENTIFIER 258 INTEGER_LITERAL 259 LONG_INTEGER_LITERAL 260 DECIMAL_LITERAL 261
%token FLOAT_LITERAL 262 STRING_LITERAL 263 HEX_LITERAL 264 LIBRARY_QUALIFIER 265
%token TABLE_QUALIFIER 266 VENDOR_ESCAPE_OPEN 267 VENDOR_ESCAPE_CLOSE 268 POWER 269
%token INVALID_TEXT 270
%token K_ABS 300 K_ABSVAL 301 K_ACOS 302 K_ACTION 303 K_ADD 304 K_ALL 305 K_ALLOCATE 306
%token K_ALTER 307 K_AND 308 K_ANTILOG 309 K_ANY 310 K_AS 311 K_ASC 312 K_ASCII 313 K_ASIN 314
%token K_ASP 315 K_ATAN 316 K_ATAN2 317 K_ATANH 318 K_AUTHORIZATION 319 K_AVG 320 K_BETWEEN 321
%token K_BIGINT 322 K_BINARY 323 K_BIT 324 K_BOTH 325 K_BY 326 K_CALL 327 K_CASCADE 328
%token K_CASCADED 329 K_CCSID 330 K_CEILING 331 K_CHAR 332 K_CHARACTER 333 K_CHECK 334
%token K_CLIPBOARD 335 K_COALESCE 336 K_COLLECTION 337 K_CONCAT 338 K_CONSTRAINT 339 K_COS 340
%token K_COSH 341 K_COT 342 K_COUNT 343 K_CREATE 344 K_CURDATE 345 K_CURRENT 346 K_CURSOR 347
%token K_CURTIME 348 K_DATA 349 K_DATABASE 350 K_DATE 351 K_DAY 352 K_DAYOFMONTH 353
%token K_DAYOFWEEK 354 K_DAYOFYEAR 355 K_DAYS 356 K_DEC 357 K_DECIMAL 358 K_DECLARE 359
%token K_DEFAULT 360 K_DELETE 361 K_DESC 362 K_DICTIONARY 363 K_DIGITS 364 K_DISTINCT 365
%token K_DOUBLE 366 K_DOWNLOAD 367 K_DQ_CANCELREQUEST 368 K_DQ_CANCELREQUESTKEYED 369
%token K_DQ_CLEAR 370 K_DQ_CREATE 371 K_DQ_CREATEKEYED 372 K_DQ_DELETE 373 K_DQ_PUT 374
%token K_DQ_PUTKEYED 375 K_DQ_QUERY 376 K_DQ_RECEIVE 377 K_DQ_RECEIVEDATA 378
%token K_DQ_RECEIVEDATAKEYED 379 K_DQ_RECEIVEKEYED 380 K_DQ_RECEIVEREQUEST 381
%token K_DQ_RECEIVEREQUESTKEYED 382 K_DQ_SEND 383 K_DQ_SENDKEYED 384 K_DQ_SETMODE 385
%token K_DQ_STOP 386 K_DROP 387 K_ESCAPE 388 K_EUR 389 K_EXCEPTION 390 K_EXECUTE 391
%token K_EXISTS 392 K_EXP 393 K_FILE 394 K_FIRST 395 K_FLOAT 396 K_FLOOR 397 K_FN 398 K_FOR 399
%token K_FOREIGN 400 K_FROM 401 K_FULL 402 K_GRANT 403 K_GRAPHIC 404 K_GROUP 405 K_HAVING 406
%token K_HEX 407 K_HOUR 408 K_IN 409 K_INDEX 410 K_INNER 411 K_INSERT 412 K_INT 413
%token K_INTEGER 414 K_INTO 415 K_INVOKE 416 K_IS 417 K_ISNOT 418 K_ISO 419 K_JIS 420 K_JOIN 421
%token K_KEY 422 K_LAND 423 K_LCASE 424 K_LEADING 425 K_LEFT 426 K_LENGTH 427 K_LIKE 428
%token K_LN 429 K_LNOT 430 K_LOCATE 431 K_LOG 432 K_LONG 433 K_LOR 434 K_LTRIM 435 K_MAX 436
%token K_MICROSECOND 437 K_MICROSOFT 438 K_MIN 439 K_MINUTE 440 K_MIXED 441 K_MOD 442
%token K_MONTH 443 K_NO 444 K_NOT 445 K_NOW 446 K_NULL 447 K_NUMERIC 448 K_ODBC 449 K_OF 450
%token K_OJ 451 K_ON 452 K_ONLY 453 K_OPTION 454 K_OR 455 K_ORDER 456 K_OUTER 457 K_PACKAGE 458
%token K_PARTOUT 459 K_PGM 460 K_PI 461 K_PRECISION 462 K_PRIMARY 463 K_PRIVILEGES 464
%token K_PRODUCT 465 K_PROGRAM 466 K_PUBLIC 467 K_QUARTER 468 K_RAND 469 K_REAL 470
%token K_REFERENCES 471 K_REPEAT 472 K_REPLACE 473 K_RESTRICT 474 K_REVOKE 475 K_RIGHT 476
%token K_RRN 477 K_RTRIM 478 K_RUN 479 K_SBCS 480 K_SCHEMA 481 K_SECOND 482 K_SELECT 483
%token K_SERVER 484 K_SET 485 K_SIGN 486 K_SIN 487 K_SINH 488 K_SMALLINT 489 K_SOME 490
%token K_SQRT 491 K_STRIP 492 K_SUBMIT 493 K_SUBSTR 494 K_SUBSTRING 495 K_SUM 496 K_SYSTEM 497
%token K_TABLE 498 K_TAN 499 K_TANH 500 K_TIME 501 K_TIMESTAMP 502 K_TIMEZONE 503 K_TINYINT 504
%token K_TO 505 K_TRAILING 506 K_TRIM 507 K_TS 508 K_UCASE 509 K_UNION 510 K_UNIQUE 511
%token K_UPDATE 512 K_UPLOAD 513 K_USA 514 K_USER 515 K_USING 516 K_VALUE 517 K_VALUES 518
%token K_VARBINARY 519 K_VARCHAR 520 K_VARGRAPHIC 521 K_VARYING 522 K_VENDOR 523 K_VIEW 524
%token K_WEEK 525 K_WHERE 526 K_WITH 527 K_YEAR 528 K_ZONED 529

%%

/* ------------------------------------------------------------------ statements */

statement_text
  : statement_sequence
  | builtin_call
  | oj_escape { ctx.MarkTextOfNoStatement(); }
  | escape_value_sequence { ctx.MarkTextOfNoStatement(); }
  | call_statement
  ;

statement_sequence
  : statement
  | statement_sequence statement
  ;

statement
  : definition_statement
  | data_statement
  ;

data_statement
  : insert_statement
  | update_statement
  | delete_statement
  | cursor_declaration
  | query
  ;

/* Escapes alone show the literals as written (nothing runs them). */
escape_value_sequence
  : escape_value { ctx.PlainTypedValue($1.typed_at); }
  | escape_value_sequence escape_value { ctx.PlainTypedValue($2.typed_at); }
  ;

/* A statement's own table name: its parts are collected as operands and
   composed when complete. */
stmt_table
  : table_name { ctx.LowerOperand(); ctx.EmitQualifiedTableName(); }
  ;

table_name
  : name_written
  | lib_q name_written
  | tab_q name_written
  | lib_q tab_q name_written
  ;

name_written : name { ctx.EmitNameText(T($1)); } ;

name
  : IDENTIFIER
  | letter
  ;

letter
  : 'A' | 'B' | 'C' | 'D' | 'E' | 'F' | 'G' | 'H' | 'I' | 'J' | 'K' | 'L' | 'M'
  | 'N' | 'O' | 'P' | 'Q' | 'R' | 'S' | 'T' | 'U' | 'V' | 'W' | 'X' | 'Y' | 'Z'
  ;

lib_q : LIBRARY_QUALIFIER { ctx.EmitLibraryQualifier(T($1)); } ;
tab_q : TABLE_QUALIFIER { ctx.EmitTableQualifier(T($1)); } ;

comma : ',' { ctx.AddPendingComma(); } ;
open_paren : '(' { $$.open_at = ctx.EmitParenthesis(1); } ;
close_paren : ')' { $$.open_at = ctx.EmitParenthesis(2); } ;

/* ------------------------------------------------------------------ insert */

insert_statement
  : insert_head stmt_table insert_rest
  ;

insert_head
  : K_INSERT K_INTO { E(" INSERT INTO "); P(); KIND(2); ctx.RaiseOperand(); }
  ;

insert_rest
  : open_paren column_list close_paren insert_source
  | insert_source
  ;

column_list
  : column_ref
  | column_list comma column_ref
  ;

insert_source
  : values_kw open_paren insert_values close_paren
  | query { KIND(2); }
  ;

values_kw : K_VALUES { E(" VALUES "); } ;

insert_values
  : insert_value
  | insert_values comma insert_value
  ;

insert_value
  : '?' { ctx.EmitParameterMarker(); P(); }
  | number
  | sign number
  | STRING_LITERAL { E(T($1)); }
  | HEX_LITERAL { ctx.EmitLexeme(T($1)); }
  /* A value for a column: the literal as the column reads it. */
  | datetime_escape { ctx.PlainTypedValue($1.typed_at); }
  | K_USER { E(" USER "); }
  | K_NULL { E(" NULL "); }
  ;

sign
  : '+' { E(" +"); P(); }
  | '-' { E(" -"); P(); }
  ;

number
  : INTEGER_LITERAL { ctx.EmitUnsignedNumber($1.integer); }
  | LONG_INTEGER_LITERAL { E(T($1)); }
  | DECIMAL_LITERAL { ctx.EmitLexeme(T($1)); }
  | FLOAT_LITERAL { ctx.EmitLexeme(T($1)); }
  ;

/* ------------------------------------------------------------------ update, delete */

update_statement
  : update_head stmt_table set_kw assignments update_where { P(); }
  ;

update_head : K_UPDATE { E(" UPDATE "); KIND(10); ctx.RaiseOperand(); } ;
set_kw : K_SET { E(" SET "); } ;

assignments
  : assignment
  | assignments comma assignment
  ;

assignment
  : column_ref assign_eq value_expr
  | column_ref assign_eq K_NULL { E(" NULL "); }
  ;

assign_eq : '=' { E(" = "); } ;

update_where
  : %empty
  | where_kw search_condition { ctx.EndCondition(); }
  | where_kw K_CURRENT K_OF name
      { E(" CURRENT OF "); ctx.EmitCursorName(T($4)); ctx.EndCondition(); }
  ;

delete_statement
  : delete_head stmt_table update_where { P(); }
  ;

delete_head : K_DELETE K_FROM { E(" DELETE FROM "); KIND(3); ctx.RaiseOperand(); } ;

/* ------------------------------------------------------------------ cursor, CALL */

cursor_declaration
  : declare_kw name K_CURSOR K_FOR { E("CURSOR FOR "); } query
  ;

declare_kw : K_DECLARE { E("DECLARE "); } ;

call_statement
  : call_head call_target call_args
  ;

call_head : K_CALL { E(" CALL "); P(); KIND(32); } ;

call_target
  : name_written
  | lib_q name_written
  ;

call_args
  : %empty
  | open_paren call_arg_list close_paren
  ;

call_arg_list
  : call_arg
  | call_arg_list comma call_arg
  ;

call_arg
  : plain_literal
  | K_NULL
  | '?' { ctx.EmitParameterMarker(); }
  ;

plain_literal
  : number
  | STRING_LITERAL { E(T($1)); }
  | HEX_LITERAL { ctx.EmitLexeme(T($1)); }
  | datetime_escape { ctx.PlainTypedValue($1.typed_at); }
  ;

/* ------------------------------------------------------------------ built-in procedures */

builtin_call
  : escape_open K_CALL procedure escape_close { P(); KIND(15); }
  ;

procedure
  : dq_call
  | invoke_call
  | submit_call
  | download_call
  | upload_call
  | escape_call_head call_target call_args
  ;

escape_call_head : %empty { E(" CALL "); } ;

dq_call
  : dq_open dq_args ')'
      {
        const g::BuiltinProcedure* b = g::FindBuiltinProcedure($1.token);
        if (b == nullptr || !g::ArgumentsFit(b->signature, T($2))) {
          qx::translate::ReportSyntaxError(ctx, "syntax error");
          YYABORT;
        }
        E(") ");
      }
  ;

dq_open
  : dq_word '('
      {
        const g::BuiltinProcedure* b = g::FindBuiltinProcedure($1.token);
        if (b != nullptr) {
          E(b->text);
          ctx.SetBuiltinProcedureId(b->number);
        }
        if ($1.token != qx::translate::tok::K_DQ_STOP) ctx.RaiseOperand();
        $$ = $1;
      }
  ;

dq_word
  : K_DQ_CANCELREQUEST | K_DQ_CANCELREQUESTKEYED | K_DQ_CLEAR | K_DQ_CREATE | K_DQ_CREATEKEYED
  | K_DQ_DELETE | K_DQ_PUT | K_DQ_PUTKEYED | K_DQ_QUERY | K_DQ_RECEIVE | K_DQ_RECEIVEDATA
  | K_DQ_RECEIVEDATAKEYED | K_DQ_RECEIVEKEYED | K_DQ_RECEIVEREQUEST | K_DQ_RECEIVEREQUESTKEYED
  | K_DQ_SEND | K_DQ_SENDKEYED | K_DQ_SETMODE | K_DQ_STOP
  ;

/* A built-in procedure is known from its opening parenthesis on, so any
   error in its arguments refuses the call rather than passing it to the host. */

/* The text of $$ records the argument classes read, for the signature. */
dq_args
  : %empty { $$.text = g::KeepText(""); }
  | dq_list
  | dq_setmode_comma dq_value { $$.text = g::KeepText("," + T($2)); }
  ;

dq_list
  : dq_queue { $$.text = g::KeepText("q"); }
  | dq_list comma dq_value { $$.text = g::KeepText(T($1) + T($3)); }
  ;

/* DQ_SETMODE's argument list begins with a comma; its number is written out
   like the other procedures' arguments. */
dq_setmode_comma : ',' { ctx.LowerOperand(); ctx.AddPendingComma(); } ;

dq_queue
  : table_name { ctx.LowerOperand(); ctx.EmitQualifiedTableName(); }
  | '?' { ctx.LowerOperand(); ctx.EmitParameterMarker(); }
  ;

dq_value
  : INTEGER_LITERAL { ctx.EmitUnsignedNumber($1.integer); $$.text = g::KeepText("n"); }
  | sign INTEGER_LITERAL { ctx.EmitUnsignedNumber($2.integer); $$.text = g::KeepText("n"); }
  | STRING_LITERAL { E(T($1)); $$.text = g::KeepText("s"); }
  | '?' { ctx.EmitParameterMarker(); $$.text = g::KeepText("?"); }
  ;

invoke_call
  : invoke_open table_name invoke_program_end invoke_tail ')'
      { E(" ) "); }
  ;

invoke_open : K_INVOKE '(' { E("INVOKE "); ctx.SetBuiltinProcedureId(20); E(" ( "); ctx.RaiseOperand(); } ;
invoke_program_end : %empty { ctx.LowerOperand(); ctx.EmitQualifiedTableName(); } ;

invoke_tail
  : comma invoke_first comma invoke_second
  | double_comma invoke_second
  | comma invoke_first comma
  | double_comma
  ;

double_comma : ',' ',' { E(" , , "); } ;

invoke_first
  : K_CLIPBOARD { E(" CLIPBOARD "); }
  | file_clause
  | STRING_LITERAL { E(T($1)); }
  ;

invoke_second
  : K_CLIPBOARD { E(" CLIPBOARD "); }
  | file_clause
  ;

file_clause
  : file_open STRING_LITERAL ')' { E(T($2)); E(" ) "); $$ = $2; }
  ;

file_open : K_FILE '(' { E(" FILE "); E(" ( "); } ;

submit_call
  : submit_open STRING_LITERAL ')' { E(" ( "); E(T($2)); E(" ) "); }
  ;

submit_open : K_SUBMIT '(' { E("SUBMIT "); ctx.SetBuiltinProcedureId(21); }
  ;

/* The query-definition file is the literal of the FILE clause as read here,
   never a text found later in the replayed statement. */
download_call
  : download_open file_clause ')'
      { E(" ) "); ctx.SetDownloadFile(T($2)); }
  ;

download_open : K_DOWNLOAD '(' { E("DOWNLOAD "); ctx.SetBuiltinProcedureId(23); E(" ( "); } ;

upload_call
  : upload_open file_clause comma file_clause upload_table_comma table_name ')'
      { ctx.LowerOperand(); ctx.EmitQualifiedTableName(); E(" ) "); }
  ;

upload_open : K_UPLOAD '(' { E("UPLOAD "); ctx.SetBuiltinProcedureId(22); E(" ( "); } ;
upload_table_comma : ',' { ctx.AddPendingComma(); ctx.RaiseOperand(); } ;

/* ------------------------------------------------------------------ queries */

query
  : query_spec
  | query union_kw query_spec { P(); }
  ;

/* The transfer function takes no UNION: the statement goes on the DRDA path
   even after a member part. */
union_kw
  : K_UNION { E(" UNION "); ctx.RequireDRDAPath(); }
  | K_UNION K_ALL { E(" UNION ALL "); ctx.RequireDRDAPath(); }
  ;

query_spec
  : select_head select_list from_kw from_body query_clauses
  ;

select_head
  : K_SELECT { E(" SELECT "); ctx.BeginSelectList(); KIND(1); }
  | K_SELECT K_ALL { E(" SELECT ALL "); ctx.BeginSelectList(); KIND(1); P(); }
  | K_SELECT K_DISTINCT { E(" SELECT DISTINCT "); ctx.BeginSelectList(); KIND(1); P(); }
  ;

select_list
  : select_item
  | select_list comma select_item
  ;

select_item
  : value_expr
  | value_expr select_alias { E(" "); P(); ctx.EmitNameText(T($2)); }
  | value_expr K_AS any_name { E(" AS "); P(); ctx.EmitNameText(T($3)); }
  | string_equals value_expr
  | '*' { E(" * "); }
  | tab_q '*' { E(" * "); }
  | lib_q tab_q '*' { E(" * "); }
  ;

string_equals : STRING_LITERAL '=' { E(T($1)); E(" = "); } ;

select_alias
  : name
  | kw_alias
  ;

alias_word
  : name
  | kw_alias
  | kw_b
  ;

from_kw : K_FROM { ctx.EndSelectList(); ctx.RaiseFromList(); E(" FROM "); } ;

from_body
  : table_list
  | oj_escape
  ;

/* Each clause's value counts the conditions it opened. */
query_clauses
  : %empty { ctx.LowerFromList(); }
  | clauses { for (std::uint32_t i = 0; i < $1.integer; ++i) ctx.EndCondition(); }
  ;

clauses
  : where_clause
  | where_clause clauses_1 { $$.integer = $1.integer + $2.integer; }
  | clauses_1
  ;

clauses_1
  : group_clause
  | group_clause clauses_2 { $$.integer = $1.integer + $2.integer; }
  | clauses_2
  ;

clauses_2
  : having_clause
  | having_clause clauses_3 { $$.integer = $1.integer + $2.integer; }
  | clauses_3
  ;

clauses_3
  : order_clause
  | order_clause for_update_clause { $$.integer = $1.integer; }
  | for_update_clause { $$.integer = 0; }
  ;

where_clause : where_kw search_condition { $$.integer = 1; } ;

where_kw
  : K_WHERE { ctx.LowerFromList(); E(" WHERE "); P(); ctx.BeginCondition(); }
  ;

/* GROUP BY, HAVING and ORDER BY open the condition unless one is already
   open; the value says whether. The keyword's action runs before the next
   word is read, so that word is read in the condition's context. */
group_clause : group_kw column_list ;
group_kw : K_GROUP K_BY { ctx.LowerFromList(); E(" GROUP BY "); P(); $$.integer = g::OpenClauseCondition(ctx); } ;

having_clause : having_kw search_condition ;
having_kw : K_HAVING { ctx.LowerFromList(); E(" HAVING "); P(); $$.integer = g::OpenClauseCondition(ctx); } ;

order_clause
  : order_kw sort_keys
  | order_kw positions
  ;
order_kw : K_ORDER K_BY { ctx.LowerFromList(); E(" ORDER BY "); P(); $$.integer = g::OpenClauseCondition(ctx); } ;

sort_keys
  : sort_key
  | sort_keys comma sort_key
  ;

sort_key
  : column_ref
  | column_ref direction
  ;

direction
  : K_ASC { E(" ASC "); }
  | K_DESC { E(" DESC "); }
  ;

positions
  : position
  | positions comma position
  ;

position
  : column_number
  | column_number direction
  ;

column_number : INTEGER_LITERAL { ctx.EmitColumnNumber(static_cast<std::int32_t>($1.integer)); } ;

/* The columns named here are columns, not tables, even when no other clause
   ended the FROM list. */
for_update_clause
  : for_update_kw column_list { P(); }
  ;
for_update_kw : K_FOR K_UPDATE K_OF { E(" FOR UPDATE OF "); P(); ctx.LowerFromList(); } ;

/* ------------------------------------------------------------------ FROM list */

table_list
  : table_ref
  | table_list list_comma table_ref
  ;

list_comma : ',' { E(" , "); } ;

table_ref
  : table
  | joined_table
  ;

table
  : table_core { ctx.EmitRepeatLastText(); }
  | table_core correlation
  ;

/* A member part is one record: the transfer path names the member, the
   DRDA path cannot (the replay leaves out *FIRST there, and refuses any
   other member). */
table_core
  : table_head
  | table_head member_part { ctx.EmitTextAction(qx::translate::MemberPartAction, T($2)); }
  | table_head member_part member_suffix
      { ctx.EmitTextAction(qx::translate::MemberPartAction, T($2) + T($3)); }
  ;

table_head
  : table_word { ctx.EmitNameText(T($1)); }
  | lib_q table_word { ctx.EmitNameText(T($2)); }
  | tab_q table_word { ctx.EmitNameText(T($2)); }
  | lib_q tab_q table_word { ctx.EmitNameText(T($3)); }
  ;

table_word
  : name
  | kw_alias
  | kw_a_only
  | kw_b
  ;

member_part
  : '(' member_body ')' { $$.text = g::KeepText("(" + T($2) + ")"); ctx.LockQueryPath(T($$)); }
  ;

member_body
  : member_name
  | member_first
  | member_name ',' member_only { $$.text = g::KeepText(T($1) + "," + T($3)); }
  | member_first ',' member_only { $$.text = g::KeepText(T($1) + "," + T($3)); }
  | member_name ',' member_name { $$.text = g::KeepText(T($1) + "," + T($3)); }
  | member_first ',' member_name { $$.text = g::KeepText(T($1) + "," + T($3)); }
  ;

member_name : name { $$.text = g::KeepText(qx::platform::Upper(T($1))); } ;
member_first : '*' K_FIRST { $$.text = g::KeepText("*FIRST"); } ;
member_only : '*' K_ONLY { $$.text = g::KeepText("*ONLY"); } ;

member_suffix
  : '*' K_PARTOUT { $$.text = g::KeepText("*PARTOUT"); }
  | '*' K_INNER { $$.text = g::KeepText("*INNER"); }
  ;

/* The correlation name's context is raised before its word is read, so a
   name after AS is always a plain name. */
correlation
  : correlation_start correlation_name { ctx.LowerCorrelationName(); P(); }
  ;

correlation_start : %empty { E(" "); ctx.RaiseCorrelationName(); } ;

correlation_name
  : K_AS name { ctx.EmitNameText(T($2)); }
  | alias_word { ctx.EmitNameText(T($1)); }
  ;

joined_table
  : table_ref join_kw table on_kw join_condition
      { if ($4.integer != 0) ctx.EndCondition(); P(); }
  | table_ref full_kw table { P(); }
  | open_paren joined_table close_paren { P(); }
  ;

join_kw
  : K_JOIN { E(" JOIN "); }
  | K_INNER K_JOIN { E(" JOIN "); }
  | K_LEFT K_JOIN { E(" LEFT "); E(" JOIN "); }
  | K_LEFT K_OUTER K_JOIN { E(" LEFT OUTER "); E(" JOIN "); }
  | K_EXCEPTION K_JOIN { E(" EXCEPTION "); E(" JOIN "); }
  ;

full_kw : K_FULL { E(" CROSS JOIN "); } ;

on_kw : K_ON { E(" ON "); $$.integer = g::OpenClauseCondition(ctx); } ;

join_condition
  : comparison
  | join_condition and_kw comparison
  | open_paren join_condition close_paren
  ;

oj_escape
  : escape_open K_OJ table_list escape_close { P(); }
  ;

/* ------------------------------------------------------------------ conditions */

search_condition
  : boolean_term
  | search_condition or_kw boolean_term
  ;

boolean_term
  : boolean_factor
  | boolean_term and_kw boolean_factor
  ;

or_kw : K_OR { ctx.EmitPredicate(2); } ;
and_kw : K_AND { ctx.EmitPredicate(1); } ;
not_kw : K_NOT { ctx.EmitPredicate(3); } ;

boolean_factor
  : predicate
  | not_kw predicate
  | open_paren search_condition close_paren
  | not_kw open_paren search_condition close_paren
  ;

predicate
  : comparison
  | between_predicate
  | like_predicate
  | in_predicate
  | quantified_predicate
  | exists_predicate
  | null_predicate
  ;

comparison : value_expr comparison_op value_expr { g::CompareWithColumn(ctx, $1, $3); } ;

comparison_op
  : '=' { ctx.EmitPredicate(4); }
  | '<' { ctx.EmitPredicate(8); }
  | '<' '=' { ctx.EmitPredicate(9); }
  | '>' { ctx.EmitPredicate(6); }
  | '>' '=' { ctx.EmitPredicate(7); }
  | '<' '>' { ctx.EmitPredicate(5); }
  ;

between_predicate
  : value_expr between_kw value_expr and_kw value_expr
      {
        g::CompareWithColumn(ctx, $1, $3);
        g::CompareWithColumn(ctx, $1, $5);
      }
  ;

between_kw
  : K_BETWEEN { ctx.EmitPredicate(10); }
  | K_NOT K_BETWEEN { ctx.EmitPredicate(3); ctx.EmitPredicate(10); P(); }
  ;

like_predicate
  : value_expr like_kw value_expr
  | value_expr like_kw value_expr escape_kw value_expr
  ;

like_kw
  : K_LIKE { ctx.EmitPredicate(11); }
  | K_NOT K_LIKE { ctx.EmitPredicate(3); ctx.EmitPredicate(11); P(); }
  ;

escape_kw : K_ESCAPE { E(" ESCAPE "); } ;

in_predicate
  : value_expr in_kw open_paren in_list close_paren
      {
        ctx.EndBlankCommas();
        if ($1.column) ctx.PlainListTypedValues();
      }
  | value_expr in_kw closed_subquery { ctx.EndBlankCommas(); P(); }
  ;

in_kw
  : K_IN { ctx.EmitPredicate(12); ctx.BeginBlankCommas(); ctx.BeginListTypedValues(); }
  | K_NOT K_IN
      {
        ctx.EmitPredicate(3);
        ctx.EmitPredicate(12);
        ctx.BeginBlankCommas();
        ctx.BeginListTypedValues();
        P();
      }
  ;

in_list
  : in_member
  | in_list comma in_member
  ;

in_member
  : value_expr
      {
        if ($1.bracketed) ctx.MarkListMemberBrackets($1.open_at, $1.close_at);
        ctx.NoteListTypedValue($1.typed_at);
      }
  ;

/* A query inside a condition is read outside the condition's context. */
closed_subquery
  : subquery_open query ')' { ctx.BeginCondition(); ctx.EmitParenthesis(2); }
  ;

/* The transfer function takes no subquery: the statement goes on the DRDA
   path even after a member part. */
subquery_open : '(' { ctx.EmitParenthesis(1); ctx.EndCondition(); ctx.RequireDRDAPath(); } ;

quantified_predicate
  : value_expr comparison_op closed_subquery { P(); }
  | value_expr comparison_op quantifier closed_subquery
  ;

quantifier
  : K_ALL { E(" ALL "); P(); }
  | K_ANY { E(" ANY "); P(); }
  | K_SOME { E(" SOME "); P(); }
  ;

/* Like the other subqueries, the query of EXISTS is read outside the
   condition, so its FROM list keeps its tables' libraries. */
exists_predicate
  : exists_kw closed_subquery { P(); }
  ;

exists_kw : K_EXISTS { ctx.EmitPredicate(13); } ;

null_predicate
  : value_expr K_IS K_NULL { E(" IS NULL "); }
  | value_expr '=' K_NULL { E(" IS NULL "); }
  | value_expr K_IS K_NOT K_NULL { ctx.EmitIsNotNull(); }
  | value_expr '<' '>' K_NULL { ctx.EmitIsNotNull(); }
  | value_expr K_ISNOT K_NULL { ctx.EmitIsNotNull(); }
  ;

/* ------------------------------------------------------------------ expressions */

value_expr
  : term
  | value_expr add_op term { g::MarkCompound($$); }
  ;

/* A blank on both sides: in an IN list on the transfer path, where blanks
   separate the members, "A -5" would read as two of them. */
add_op
  : '+' { E(" + "); P(); }
  | '-' { E(" - "); P(); }
  ;

term
  : factor
  | term mul_op factor { g::MarkCompound($$); }
  ;

mul_op
  : '*' { E(" * "); P(); }
  | '/' { E(" / "); P(); }
  | POWER { E("**"); P(); }
  | '|' '|' { E(" CONCAT "); P(); }
  | K_CONCAT { E(" CONCAT "); P(); }
  ;

factor
  : primary
  | sign primary { g::MarkCompound($$); }
  ;

primary
  : column_ref
  | '?' { ctx.EmitParameterMarker(); P(); }
  | literal
  | escape_value
  | scalar_function { g::MarkCompound($$); }
  | aggregate_function { g::MarkCompound($$); }
  | open_paren value_expr close_paren
      { $$.bracketed = true; $$.open_at = $1.open_at; $$.close_at = $3.open_at; }
  ;

literal
  : number { if (ctx.InColumnItems()) P(); }
  | STRING_LITERAL { E(T($1)); if (ctx.InColumnItems()) P(); }
  | HEX_LITERAL { ctx.EmitLexeme(T($1)); if (ctx.InColumnItems()) P(); }
  ;

column_ref
  : any_name { ctx.EmitNameText(T($1)); $$.column = true; }
  | lib_q any_name { ctx.EmitNameText(T($2)); $$.column = true; }
  | tab_q any_name { ctx.EmitNameText(T($2)); $$.column = true; }
  | lib_q tab_q any_name { ctx.EmitNameText(T($3)); $$.column = true; }
  ;

any_name
  : name
  | kw_alias
  | kw_a_only
  | kw_b
  ;

/* ------------------------------------------------------------------ escape clauses */

escape_open
  : '{'
  | VENDOR_ESCAPE_OPEN K_VENDOR '(' K_MICROSOFT ')' ',' K_PRODUCT '(' K_ODBC ')'
  ;

escape_close
  : '}'
  | VENDOR_ESCAPE_CLOSE
  ;

escape_value
  : escape_open K_FN scalar_function escape_close { g::MarkCompound($$); P(); }
  | datetime_escape
  ;

/* Each is a value of its type (DATE('...'), TIME, TIMESTAMP), written as
   the plain literal where it is compared with a column (CompareWithColumn). */
datetime_escape
  : escape_open 'D' STRING_LITERAL escape_close
      { $$.typed_at = ctx.EmitTypedValue(1, T($3)); P(); }
  | escape_open 'T' STRING_LITERAL escape_close
      { $$.typed_at = ctx.EmitTypedValue(2, g::ConvertTimeEscape(T($3))); P(); }
  | escape_open K_TS STRING_LITERAL escape_close
      { $$.typed_at = ctx.EmitTypedValue(3, g::ConvertTimestampEscape(T($3))); P(); }
  | escape_open 'D' date_parts escape_close
      { $$.typed_at = ctx.EmitTypedValue(1, "'" + T($3) + "'"); P(); }
  | escape_open 'T' time_parts escape_close
      { $$.typed_at = ctx.EmitTypedValue(2, "'" + T($3) + "'"); P(); }
  | escape_open K_TS date_parts time_parts escape_close
      { $$.typed_at = ctx.EmitTypedValue(3, "'" + T($3) + "-" + T($4) + "'"); P(); }
  ;

/* Unquoted date and time parts: a year of four digits, the other parts of
   two; the seconds may carry a fraction (six or nine characters with its
   point). The host forms are yyyy-mm-dd and hh.mm.ss[.f]. */
date_parts
  : INTEGER_LITERAL '-' INTEGER_LITERAL '-' INTEGER_LITERAL
      {
        if (T($1).size() != 4 || T($3).size() != 2 || T($5).size() != 2) {
          qx::translate::ReportSyntaxError(ctx, "syntax error");
          YYABORT;
        }
        $$.text = g::KeepText(T($1) + "-" + T($3) + "-" + T($5));
      }
  ;

time_parts
  : INTEGER_LITERAL ':' INTEGER_LITERAL ':' seconds
      {
        if (T($1).size() != 2 || T($3).size() != 2) {
          qx::translate::ReportSyntaxError(ctx, "syntax error");
          YYABORT;
        }
        $$.text = g::KeepText(T($1) + "." + T($3) + "." + T($5));
      }
  ;

seconds
  : INTEGER_LITERAL
      {
        if (T($1).size() != 2) { qx::translate::ReportSyntaxError(ctx, "syntax error"); YYABORT; }
      }
  | DECIMAL_LITERAL
      {
        if (T($1).size() != 6 && T($1).size() != 9) {
          qx::translate::ReportSyntaxError(ctx, "syntax error");
          YYABORT;
        }
      }
  ;

/* ------------------------------------------------------------------ scalar functions */

scalar_function
  : simple_open value_expr ')'
      {
        if ($1.integer != 0) E(" ,T ) ");
        ctx.EmitParenthesis(2);
        const g::SimpleFunction* f = g::FindSimpleFunction($1.token);
        if (f != nullptr && f->prefers_drda) P();
      }
  | unsupported_open suppressed_args ')' { ctx.LowerSuppress(); P(); }
  | unsupported_open ')' { ctx.LowerSuppress(); P(); }
  | K_PI '(' ')' { E(" 3.1415926535897936"); P(); }
  | K_CONCAT '(' value_expr concat_comma value_expr ')' { P(); }
  | ltrim_open value_expr ')' { E(",L"); ctx.EmitParenthesis(2); P(); }
  | rtrim_open value_expr ')' { E(" ,T "); E(") "); P(); }
  | substr_open value_expr arg_comma value_expr arg_comma value_expr ')' { E(") "); P(); }
  | substr_open value_expr arg_comma value_expr ')' { E(") "); P(); }
  | substr_open value_expr blank_number blank_number ')' { E(") "); }
  | char_open value_expr ')' { ctx.EmitParenthesis(2); P(); }
  | char_open value_expr arg_comma date_form ')' { ctx.EmitParenthesis(2); P(); }
  | char_open value_expr date_form ')' { ctx.EmitParenthesis(2); }
  | logic_open function_args ')' { E(") "); P(); }
  | strip_open value_expr ')' { E(") "); P(); }
  | strip_open value_expr arg_comma strip_how ')' { E(") "); P(); }
  | strip_open value_expr arg_comma STRING_LITERAL ')' { E(T($4)); E(") "); P(); }
  | strip_open value_expr arg_comma strip_how arg_comma STRING_LITERAL ')'
      { E(T($6)); E(") "); P(); }
  | varchar_open value_expr comma value_expr ')' { ctx.EmitParenthesis(2); P(); }
  | mod_open value_expr arg_comma value_expr ')' { E(") "); P(); }
  | decimal_open value_expr ')' { E(") "); P(); }
  | decimal_open value_expr arg_comma number ')' { E(") "); P(); }
  | decimal_open value_expr arg_comma number arg_comma number ')' { E(") "); P(); }
  | rrn_open table_name ')' { ctx.LowerOperand(); ctx.EmitQualifiedTableName(); E(") "); }
  /* In brackets of their own: 2 * DAYOFWEEK(d) is not 2 * MOD (...) + 1. */
  | K_DAYOFWEEK '(' { E(" (MOD (DAYS ("); } value_expr ')' { E(" ),7)+1) "); P(); }
  | K_QUARTER '(' { E(" (INTEGER (MONTH ("); } value_expr ')' { E(" )+2)/3) "); P(); }
  | rewrite1_open value_expr ')'
      {
        ctx.CloseArgument();
        if ($1.token == qx::translate::tok::K_WEEK) {
          g::RewriteWeekFunction(ctx);
        } else {
          g::RewriteDayOfYearFunction(ctx);
        }
        P();
      }
  | rewrite2_open value_expr rewrite_comma value_expr ')'
      {
        ctx.CloseArgument();
        if ($1.token == qx::translate::tok::K_REPEAT) {
          g::RewriteRepeatFunction(ctx);
        } else if ($1.token == qx::translate::tok::K_LEFT) {
          g::RewriteLeftFunction(ctx);
        } else {
          g::RewriteRightFunction(ctx);
        }
        P();
      }
  | insert_open value_expr rewrite_comma value_expr rewrite_comma value_expr rewrite_comma
        value_expr ')'
      { ctx.CloseArgument(); g::RewriteInsertFunction(ctx); P(); }
  | K_CURDATE '(' ')' { E(" CURRENT DATE "); P(); }
  | K_CURTIME '(' ')' { E(" CURRENT TIME "); P(); }
  | K_NOW '(' ')' { E(" CURRENT TIMESTAMP "); P(); }
  | K_USER '(' ')' { E(" USER "); P(); }
  | K_CURRENT K_DATE { E(" CURRENT DATE "); P(); }
  | K_CURRENT K_TIME { E(" CURRENT TIME "); P(); }
  | K_CURRENT K_TIMESTAMP { E(" CURRENT TIMESTAMP "); P(); }
  | K_CURRENT K_TIMEZONE { E(" CURRENT TIMEZONE "); P(); }
  | K_CURRENT K_SERVER { E(" CURRENT SERVER "); P(); }
  | K_CURRENT '(' K_DATE ')' { E(" CURRENT(DATE) "); }
  | K_CURRENT '(' K_TIME ')' { E(" CURRENT(TIME) "); }
  | K_CURRENT '(' K_TIMESTAMP ')' { E(" CURRENT(TIMESTAMP) "); }
  | K_CURRENT '(' K_TIMEZONE ')' { E(" CURRENT(TIMEZONE) "); }
  | K_TIMESTAMP '(' name name ')'
      {
        E(" TIMESTAMP ");
        ctx.EmitParenthesis(1);
        ctx.EmitNameText(T($3));
        E("  ");
        ctx.EmitNameText(T($4));
        ctx.EmitParenthesis(2);
      }
  ;

function_args
  : value_expr
  | function_args comma value_expr
  ;

/* The arguments of a function written as a fixed text: their commas write
   nothing either. */
suppressed_args
  : value_expr
  | suppressed_args ',' value_expr
  ;

/* {fn LENGTH(s)} is ODBC's LENGTH, without trailing blanks; LENGTH(s)
   written plainly is the host's. The value's integer says which. */
simple_open
  : simple_word '('
      {
        const g::SimpleFunction* f = g::FindSimpleFunction($1.token);
        if (f != nullptr) E(f->host_name);
        ctx.EmitParenthesis(1);
        $$ = $1;
        $$.integer = $1.token == qx::translate::tok::K_LENGTH && $1.after_fn ? 1 : 0;
        if ($$.integer != 0) E(" STRIP (");
      }
  ;

simple_word
  : K_ABS | K_ACOS | K_ASIN | K_ATAN | K_COS | K_COT | K_EXP | K_SIN | K_SQRT | K_TAN | K_LOG
  | K_ABSVAL | K_ANTILOG | K_ATANH | K_COSH | K_LN | K_SINH | K_TANH | K_FLOAT | K_INTEGER
  | K_LENGTH | K_SECOND | K_MINUTE | K_MONTH | K_YEAR | K_DAYOFMONTH | K_DAY | K_DAYS
  | K_MICROSECOND | K_UCASE | K_DIGITS | K_HEX | K_LNOT | K_VALUE | K_DATE | K_TIME | K_HOUR
  ;

/* ODBC functions without a host translation: the statement is refused at
   the function's name. */
unsupported_open
  : unsupported_word '(' { g::RefuseUntranslatableFunction(ctx, $1.token); }
  ;

unsupported_word
  : K_ASCII | K_LOCATE | K_LCASE | K_REPLACE | K_ATAN2 | K_CEILING | K_FLOOR | K_RAND | K_SIGN
  ;

concat_comma : ',' { E(" CONCAT "); } ;
arg_comma : ',' { E(" , "); } ;

ltrim_open : K_LTRIM '(' { E(" STRIP "); ctx.EmitParenthesis(1); } ;
rtrim_open : K_RTRIM '(' { E(" STRIP ("); } ;

substr_open
  : K_SUBSTR '(' { E(" SUBSTR ("); }
  | K_SUBSTRING '(' { E(" SUBSTR ("); }
  ;

blank_number : INTEGER_LITERAL { E(" "); ctx.EmitUnsignedNumber($1.integer); } ;

/* {fn CHAR(code)} is ODBC's character of a code, which the host has no
   function for: refused. CHAR(x) written plainly is the host's cast. */
char_open
  : K_CHAR '('
      {
        if ($1.after_fn) g::RefuseStatement(ctx, "CHAR");
        E("CHAR ");
        ctx.EmitParenthesis(1);
      }
  ;

date_form
  : K_ISO { E(" ISO "); }
  | K_USA { E(" USA "); }
  | K_EUR { E(" EUR "); }
  | K_JIS { E(" JIS "); }
  ;

logic_open
  : K_LAND '(' { E("LAND ("); }
  | K_LOR '(' { E("LOR  ("); }
  ;

strip_open : K_STRIP '(' { E(" STRIP ("); } ;

strip_how
  : K_BOTH { E(" BOTH "); }
  | 'B' { E(" B "); }
  | K_LEADING { E(" LEADING "); }
  | 'L' { E(" L "); }
  | K_TRAILING { E(" TRAILING "); }
  | 'T' { E(" T "); }
  ;

varchar_open : K_VARCHAR '(' { E(" VARCHAR "); ctx.EmitParenthesis(1); } ;
mod_open : K_MOD '(' { E(" MOD ("); } ;

decimal_open
  : K_DECIMAL '(' { E(" DECIMAL ("); }
  | K_ZONED '(' { E(" ZONED ("); }
  ;

rrn_open : K_RRN '(' { E(" RRN ("); ctx.RaiseOperand(); } ;

/* Functions rewritten into host expressions collect their arguments, one
   per argument, as the records they write. */
rewrite1_open
  : K_DAYOFYEAR '(' { ctx.OpenArgument(); $$ = $1; }
  | K_WEEK '(' { ctx.OpenArgument(); $$ = $1; }
  ;

rewrite2_open
  : K_REPEAT '(' { ctx.OpenArgument(); $$ = $1; }
  | K_RIGHT '(' { ctx.OpenArgument(); $$ = $1; }
  | K_LEFT '(' { ctx.OpenArgument(); $$ = $1; }
  ;

insert_open : K_INSERT '(' { ctx.OpenArgument(); } ;

rewrite_comma : ',' { ctx.CloseArgument(); ctx.OpenArgument(); } ;

aggregate_function
  : count_open '*' ')' { E(" *) "); }
  | count_open value_expr ')' { E(") "); }
  | aggregate_open value_expr ')' { E(") "); }
  ;

count_open : K_COUNT '(' { E(" COUNT ( "); } ;

aggregate_open
  : aggregate_word '(' { E(g::KeywordNameText($1.token) + "( "); }
  | aggregate_word '(' K_ALL { E(g::KeywordNameText($1.token) + "( ALL "); P(); }
  | aggregate_word '(' K_DISTINCT { E(g::KeywordNameText($1.token) + "( DISTINCT "); P(); }
  ;

aggregate_word : K_AVG | K_MAX | K_MIN | K_SUM ;

/* ------------------------------------------------------------------ data definition */

definition_statement
  : create_table
  | alter_table
  | drop_table
  | create_view
  | drop_view
  | create_index
  | drop_index
  | create_collection
  | drop_collection
  | grant_statement
  | revoke_statement
  ;

create_table
  : create_table_head stmt_table table_open table_elements ')' { ctx.EmitCloseParenthesisAction(); }
  ;

create_table_head
  : K_CREATE K_TABLE { ctx.EmitCreateTableAction(); P(); KIND(4); ctx.RaiseOperand(); }
  ;

table_open : '(' { ctx.EmitParenthesis(1); } ;

table_elements
  : table_element
  | table_elements comma table_element
  ;

table_element
  : column_definition
  | table_constraint
  ;

column_definition
  : name_written data_type
  | name_written data_type column_options
  ;

column_options
  : column_option
  | column_options column_option
  ;

column_option
  : K_FOR name { ctx.EmitNameText(T($2)); }
  | subtype
  | K_NOT K_NULL { E(" NOT NULL"); }
  | K_DEFAULT
  | default_kw default_value { ctx.LowerSuppress(); }
  | K_WITH K_DEFAULT
  | K_WITH K_DEFAULT default_value
  | K_UNIQUE
  | K_PRIMARY K_KEY
  | references
  | constraint_kw name_written K_UNIQUE
  | constraint_kw name_written K_PRIMARY K_KEY
  | constraint_kw name_written references
  ;

default_kw : K_DEFAULT { ctx.RaiseSuppress(); } ;

/* A default value: literals are written, NULL and USER write nothing. */
default_value
  : number
  | sign number
  | STRING_LITERAL { E(T($1)); }
  | HEX_LITERAL { ctx.EmitLexeme(T($1)); }
  | K_NULL
  | K_USER
  ;

table_constraint
  : unique_kw column_group
  | primary_kw column_group
  | foreign_kw column_group references
  | constraint_kw name_written unique_kw column_group
  | constraint_kw name_written primary_kw column_group
  | constraint_kw name_written foreign_kw column_group references
  | name_written foreign_kw column_group references
  ;

constraint_kw : K_CONSTRAINT { E(" CONSTRAINT "); } ;
unique_kw : K_UNIQUE { E(" UNIQUE "); } ;
primary_kw : K_PRIMARY K_KEY { E(" PRIMARY KEY "); } ;
foreign_kw : K_FOREIGN K_KEY { E(" FOREIGN KEY "); } ;

column_group : group_open group_names ')' { E(" ) "); } ;
group_open : '(' { E(" ( "); } ;

group_names
  : name_written
  | group_names comma name_written
  ;

references
  : references_kw reference_table reference_rules
  | references_kw reference_table column_group reference_rules
  ;

references_kw : K_REFERENCES { E(" REFERENCES "); } ;

reference_table
  : name_written
  | lib_q name_written
  ;

reference_rules
  : reference_rule
  | reference_rules reference_rule
  ;

reference_rule
  : K_ON K_DELETE K_NO K_ACTION { E(" ON DELETE NO ACTION "); }
  | K_ON K_DELETE K_RESTRICT { E(" ON DELETE RESTRICT "); }
  | K_ON K_DELETE K_CASCADE { E(" ON DELETE CASCADE "); }
  | K_ON K_DELETE K_SET K_NULL { E(" ON DELETE SET NULL "); }
  | K_ON K_DELETE K_SET K_DEFAULT { E(" ON DELETE SET DEFAULT "); }
  | K_ON K_UPDATE K_NO K_ACTION { E(" ON UPDATE NO ACTION "); }
  | K_ON K_UPDATE K_RESTRICT { E(" ON UPDATE RESTRICT "); }
  ;

/* Column data types in the host's spelling. */
data_type
  : K_INT { E(" INT "); }
  | K_INTEGER { E(" INTEGER "); }
  | K_SMALLINT { E(" SMALLINT "); }
  | K_FLOAT { E(" FLOAT "); }
  | K_REAL { E(" REAL "); }
  | K_CHAR { E(" CHAR "); }
  | K_CHARACTER { E(" CHARACTER "); }
  | K_DATE { E(" DATE "); }
  | K_TIME { E(" TIME "); }
  | K_TIMESTAMP { E(" TIMESTAMP "); }
  | K_DOUBLE K_PRECISION { E(" DOUBLE PRECISION "); }
  | K_BIGINT { E(" DECIMAL (19,0) "); }
  | K_TINYINT { E(" DECIMAL (3,0) "); }
  | K_BIT { E(" DECIMAL (1,0) "); }
  | K_NUMERIC '(' INTEGER_LITERAL ',' INTEGER_LITERAL ')'
      { E(" NUMERIC ("); ctx.EmitUnsignedNumber($3.integer); E(","); ctx.EmitUnsignedNumber($5.integer); E(") "); }
  | K_NUMERIC '(' INTEGER_LITERAL ')'
      { E(" NUMERIC ("); ctx.EmitUnsignedNumber($3.integer); E(") "); }
  | K_DECIMAL '(' INTEGER_LITERAL ',' INTEGER_LITERAL ')'
      { E(" DECIMAL ("); ctx.EmitUnsignedNumber($3.integer); E(","); ctx.EmitUnsignedNumber($5.integer); E(") "); }
  | K_DECIMAL '(' INTEGER_LITERAL ')'
      { E(" DECIMAL ("); ctx.EmitUnsignedNumber($3.integer); E(") "); }
  | K_DEC '(' INTEGER_LITERAL ',' INTEGER_LITERAL ')'
      { E(" DEC ("); ctx.EmitUnsignedNumber($3.integer); E(","); ctx.EmitUnsignedNumber($5.integer); E(") "); }
  | K_DEC '(' INTEGER_LITERAL ')'
      { E(" DECIMAL ("); ctx.EmitUnsignedNumber($3.integer); E(") "); }
  | K_FLOAT '(' INTEGER_LITERAL ')'
      {
        if (ctx.IsTransferAllowed()) {
          E(" DECIMAL (31, 7) ");
        } else {
          E(" FLOAT ("); ctx.EmitUnsignedNumber($3.integer); E(") ");
        }
      }
  | K_CHARACTER '(' INTEGER_LITERAL ')'
      { E(" CHARACTER ("); ctx.EmitUnsignedNumber($3.integer); E(") "); }
  | K_CHAR '(' INTEGER_LITERAL ')'
      { E(" CHAR ("); ctx.EmitUnsignedNumber($3.integer); E(") "); }
  | varchar_word '(' INTEGER_LITERAL ')'
      { E(" VARCHAR ("); ctx.EmitUnsignedNumber($3.integer); E(") "); }
  | K_BINARY { E(" CHAR FOR BIT DATA "); }
  | K_BINARY '(' INTEGER_LITERAL ')'
      { E(" CHAR ("); ctx.EmitUnsignedNumber($3.integer); E(") FOR BIT DATA "); }
  | varbinary_word '(' INTEGER_LITERAL ')'
      { E(" VARCHAR ("); ctx.EmitUnsignedNumber($3.integer); E(") FOR BIT DATA "); }
  | K_LONG K_VARBINARY
      { E(ctx.IsTransferAllowed() ? " VARCHAR (3000) FOR BIT DATA " : " VARCHAR (30000) FOR BIT DATA "); }
  | K_LONG K_BINARY K_VARYING
      { E(ctx.IsTransferAllowed() ? " VARCHAR (3000) FOR BIT DATA " : " VARCHAR (30000) FOR BIT DATA "); }
  | K_LONG K_VARCHAR { E(ctx.IsTransferAllowed() ? " VARCHAR (3000) " : " VARCHAR (30000) "); }
  | K_GRAPHIC { E(" GRAPHIC"); }
  | K_GRAPHIC '(' INTEGER_LITERAL ')'
      { E(" GRAPHIC ("); ctx.EmitUnsignedNumber($3.integer); E(") "); }
  | K_GRAPHIC '(' INTEGER_LITERAL ')' ccsid
  | K_VARGRAPHIC '(' INTEGER_LITERAL ')'
      { E(" VARGRAPHIC ("); ctx.EmitUnsignedNumber($3.integer); E(") "); }
  ;

varchar_word
  : K_CHARACTER K_VARYING
  | K_CHAR K_VARYING
  | K_VARCHAR
  ;

varbinary_word
  : K_VARBINARY
  | K_BINARY K_VARYING
  ;

subtype
  : K_FOR K_BIT K_DATA { E(" FOR BIT DATA "); }
  | K_FOR K_SBCS K_DATA { E(" FOR SBCS DATA "); }
  | K_FOR K_MIXED K_DATA { E(" FOR MIXED DATA "); }
  | ccsid
  | K_ALLOCATE '(' INTEGER_LITERAL ')'
      { E(" ALLOCATE ("); ctx.EmitUnsignedNumber($3.integer); E(") "); }
  ;

ccsid : K_CCSID INTEGER_LITERAL { E(" CCSID "); ctx.EmitUnsignedNumber($2.integer); } ;

alter_table
  : alter_head stmt_table alter_action
  ;

alter_head : K_ALTER K_TABLE { E(" ALTER TABLE "); P(); KIND(30); ctx.RaiseOperand(); } ;

alter_action
  : K_DROP K_FOREIGN K_KEY { E(" DROP FOREIGN KEY "); } constraint_ref
  | K_DROP K_UNIQUE { E(" DROP UNIQUE "); } constraint_ref
  | K_DROP K_CONSTRAINT { E(" DROP CONSTRAINT "); } constraint_ref
  | K_DROP K_PRIMARY K_KEY { E(" DROP PRIMARY KEY "); }
  | add_kw table_constraint
  | table_constraint
  ;

add_kw : K_ADD { E(" ADD "); } ;

constraint_ref
  : name_written
  | lib_q name_written
  | tab_q name_written
  | lib_q tab_q name_written
  ;

drop_table
  : drop_table_head stmt_table drop_behaviour
  ;

drop_table_head : K_DROP K_TABLE { ctx.EmitDropTableAction(); P(); KIND(7); ctx.RaiseOperand(); } ;

drop_behaviour
  : %empty
  | K_RESTRICT
  | K_CASCADE
  ;

create_view
  : create_view_head stmt_table view_columns as_kw query check_option { KIND(5); }
  ;

create_view_head : K_CREATE K_VIEW { E(" CREATE VIEW "); P(); KIND(5); ctx.RaiseOperand(); } ;
as_kw : K_AS { E(" AS "); } ;

view_columns
  : %empty
  | open_paren view_column_list close_paren
  ;

view_column_list
  : view_column
  | view_column_list comma view_column
  ;

view_column
  : name_written
  | name_written K_FOR name { ctx.EmitNameText(T($3)); }
  ;

check_option
  : %empty
  | K_WITH K_CHECK K_OPTION { E(" WITH CHECK OPTION "); }
  | K_WITH K_CASCADED K_CHECK K_OPTION { E(" WITH CASCADED CHECK OPTION "); }
  ;

drop_view
  : drop_view_head stmt_table drop_behaviour
  ;

drop_view_head : K_DROP K_VIEW { E(" DROP VIEW "); P(); KIND(8); ctx.RaiseOperand(); } ;

create_index
  : create_index_head stmt_table index_on_kw stmt_table open_paren index_keys close_paren
  ;

create_index_head
  : K_CREATE K_INDEX { E(" CREATE INDEX "); P(); KIND(6); ctx.RaiseOperand(); }
  | K_CREATE K_UNIQUE K_INDEX { E(" CREATE UNIQUE INDEX "); P(); KIND(6); ctx.RaiseOperand(); }
  | K_CREATE K_UNIQUE K_WHERE K_NOT K_NULL K_INDEX
      { E(" CREATE UNIQUE WHERE NOT NULL INDEX "); P(); KIND(6); ctx.RaiseOperand(); }
  ;

index_on_kw : K_ON { E(" ON "); ctx.RaiseOperand(); } ;

index_keys
  : sort_key
  | index_keys comma sort_key
  ;

drop_index
  : K_DROP K_INDEX { E(" DROP INDEX "); P(); KIND(9); ctx.RaiseOperand(); } stmt_table
  ;

create_collection
  : collection_head name_written collection_tail
  ;

collection_head
  : K_CREATE K_COLLECTION { E(" CREATE COLLECTION "); P(); KIND(11); }
  | K_CREATE K_DATABASE { E(" CREATE DATABASE "); P(); KIND(11); }
  ;

collection_tail
  : %empty
  | in_asp
  | data_dictionary
  | in_asp data_dictionary
  ;

in_asp : K_IN K_ASP INTEGER_LITERAL { E(" IN ASP "); ctx.EmitUnsignedNumber($3.integer); } ;
data_dictionary : K_WITH K_DATA K_DICTIONARY { E(" WITH DATA DICTIONARY "); } ;

drop_collection
  : K_DROP K_COLLECTION { E(" DROP COLLECTION "); P(); KIND(12); } name_written
  | K_DROP K_DATABASE { E(" DROP DATABASE "); P(); KIND(12); } name_written
  ;

/* ------------------------------------------------------------------ authorization */

grant_statement
  : grant_head objects grant_to
  | grant_head program_kw objects grant_to
  ;

grant_head
  : K_GRANT K_ON { E(" GRANT ON "); KIND(13); }
  | K_GRANT K_ON K_TABLE { E(" GRANT ON TABLE "); KIND(13); }
  | grant_kw grant_privileges K_ON { E(" ON "); KIND(13); }
  | grant_kw grant_privileges K_ON K_TABLE { E(" ON "); E(" TABLE "); KIND(13); }
  ;

grant_kw : K_GRANT { E(" GRANT "); } ;

program_kw
  : K_ON K_PACKAGE { E(" ON PACKAGE "); }
  | K_ON K_PROGRAM { E(" ON PROGRAM "); }
  ;

grant_privileges
  : grant_privilege
  | grant_privileges comma grant_privilege
  ;

grant_privilege
  : privilege
  | K_ALL { E(" ALL "); }
  | K_ALL K_PRIVILEGES { E(" ALL PRIVILEGES "); }
  ;

privilege
  : K_ALTER { E(" ALTER "); }
  | K_DELETE { E(" DELETE "); }
  | K_INDEX { E(" INDEX "); }
  | K_INSERT { E(" INSERT "); }
  | K_REFERENCES { E(" REFERENCES "); }
  | K_SELECT { E(" SELECT "); }
  | K_UPDATE { E(" UPDATE "); }
  | K_EXECUTE { E(" EXECUTE "); }
  | K_RUN { E(" RUN "); }
  ;

objects
  : object
  | objects comma object
  ;

object
  : lib_q name_written
  | name { ctx.EmitObjectName(T($1)); }
  ;

grant_to
  : to_kw grantees grant_option
  | K_TO K_PUBLIC { E(" TO PUBLIC "); } grant_option
  ;

to_kw : K_TO { E(" TO "); } ;

grantees
  : name_written
  | grantees comma name_written
  ;

grant_option
  : %empty
  | K_WITH K_GRANT K_OPTION { E(" WITH GRANT OPTION "); }
  ;

revoke_statement
  : revoke_head revoke_on objects revoke_from
  | revoke_head program_kw objects revoke_from
  ;

revoke_head
  : revoke_kw revoke_privileges { KIND(14); }
  | K_REVOKE K_ALL { E(" REVOKE ALL "); KIND(14); }
  | K_REVOKE K_ALL K_PRIVILEGES { E(" REVOKE ALL PRIVILEGES "); KIND(14); }
  ;

revoke_kw : K_REVOKE { E(" REVOKE "); } ;

revoke_privileges
  : privilege
  | revoke_privileges comma privilege
  ;

revoke_on
  : K_ON { E(" ON "); }
  | K_ON K_TABLE { E(" ON TABLE "); }
  ;

revoke_from
  : from_kw_revoke grantees
  | K_FROM K_PUBLIC { E(" FROM PUBLIC"); }
  ;

from_kw_revoke : K_FROM { E(" FROM "); } ;

/* ------------------------------------------------------------------ keywords as names */

kw_alias:
      K_ACTION | K_ADD | K_ALLOCATE | K_AND | K_ANY | K_ASC | K_AUTHORIZATION | K_BIGINT
    | K_BIT | K_CALL | K_CASCADE | K_CASCADED | K_CHARACTER | K_CHECK | K_COALESCE
    | K_CONSTRAINT | K_DEFAULT | K_DEC | K_DESC | K_DOUBLE | K_ESCAPE | K_EXECUTE | K_EXISTS
    | K_FIRST | K_FOREIGN | K_INDEX | K_INT | K_INTO | K_IS | K_ISNOT | K_KEY
    | K_LIKE | K_NO | K_NUMERIC | K_OF | K_ONLY | K_OPTION | K_OR | K_OUTER | K_PRECISION
    | K_PRIMARY | K_PRIVILEGES | K_REAL | K_REFERENCES | K_RESTRICT | K_SCHEMA | K_SET
    | K_SMALLINT | K_SOME | K_TABLE | K_TINYINT | K_TO | K_TRIM | K_UNIQUE | K_USING | K_VALUES
    | K_VARYING | K_VIEW | K_DATA | K_CCSID | K_SBCS | K_MIXED | K_GRAPHIC | K_VARGRAPHIC
    | K_SYSTEM | K_COLLECTION | K_DATABASE | K_CURSOR | K_PARTOUT | K_DQ_CANCELREQUEST
    | K_DQ_CANCELREQUESTKEYED | K_DQ_CLEAR | K_DQ_CREATE | K_DQ_CREATEKEYED | K_DQ_DELETE
    | K_DQ_PUT | K_DQ_PUTKEYED | K_DQ_QUERY | K_DQ_RECEIVE | K_DQ_RECEIVEDATA
    | K_DQ_RECEIVEDATAKEYED | K_DQ_RECEIVEKEYED | K_DQ_RECEIVEREQUEST
    | K_DQ_RECEIVEREQUESTKEYED | K_DQ_SEND | K_DQ_SENDKEYED | K_DQ_SETMODE | K_DQ_STOP
    | K_INVOKE | K_CLIPBOARD | K_PGM | K_SUBMIT | K_FILE | K_DOWNLOAD | K_UPLOAD | K_VENDOR
    | K_MICROSOFT | K_PRODUCT | K_ODBC | K_OJ | K_PACKAGE | K_RUN | K_PROGRAM | K_ASP
    | K_DICTIONARY | K_BINARY | K_VARBINARY | K_LONG | K_TS | K_FN
  ;
kw_a_only:
      K_ALTER | K_AS | K_BETWEEN | K_BY | K_CREATE | K_DELETE | K_DROP | K_EXCEPTION | K_FOR
    | K_FROM | K_FULL | K_GRANT | K_GROUP | K_HAVING | K_IN | K_JOIN | K_ON | K_ORDER
    | K_REVOKE | K_UNION | K_WHERE | K_WITH | K_DECLARE
  ;
kw_b:
      K_ALL | K_ASCII | K_AVG | K_BOTH | K_CHAR | K_COUNT | K_CURRENT | K_DATE | K_DAY | K_DAYS
    | K_DECIMAL | K_DIGITS | K_DISTINCT | K_FLOAT | K_HOUR | K_HEX | K_INTEGER | K_LAND
    | K_LCASE | K_LEADING | K_LOCATE | K_LNOT | K_LOR | K_MAX | K_MICROSECOND | K_MIN
    | K_MINUTE | K_MONTH | K_REPLACE | K_RIGHT | K_SECOND | K_SERVER | K_STRIP | K_SUBSTRING
    | K_SUBSTR | K_SUM | K_TIME | K_TIMEZONE | K_TIMESTAMP | K_TRAILING | K_USER | K_VALUE
    | K_VARCHAR | K_YEAR | K_LENGTH | K_ABS | K_ACOS | K_ASIN | K_ATAN | K_ATAN2 | K_CEILING
    | K_COS | K_COT | K_EXP | K_FLOOR | K_LOG | K_MOD | K_PI | K_RAND | K_SIGN | K_SIN | K_SQRT
    | K_TAN | K_ABSVAL | K_ANTILOG | K_ATANH | K_COSH | K_LN | K_SINH | K_TANH | K_ZONED
    | K_NOW | K_CURTIME | K_CURDATE | K_DAYOFMONTH | K_DAYOFWEEK | K_DAYOFYEAR | K_QUARTER
    | K_WEEK | K_ISO | K_USA | K_EUR | K_JIS | K_REPEAT | K_LTRIM | K_RTRIM | K_UCASE | K_RRN
  ;

%%

namespace {

int yylex(g::SqlValue* value, TranslationContext& ctx) {
  namespace tok = qx::translate::tok;
  qx::translate::TokenValue read;
  int token = ctx.lexer().ReadToken(read);
  if (token < 0) token = 0;
  value->token = token;
  value->integer = read.integer;
  value->after_fn = ctx.lexer().token_follows_fn();
  value->bracketed = false;
  value->open_at = TranslationContext::kNoRecord;
  value->close_at = TranslationContext::kNoRecord;
  value->typed_at = TranslationContext::kNoRecord;
  value->column = false;
  std::string text;
  if (token >= tok::kFirstKeyword && token < tok::kAfterLastKeyword) {
    text = g::KeywordNameText(token);
  } else if (token == tok::INTEGER_LITERAL || token == tok::DECIMAL_LITERAL ||
             token == tok::FLOAT_LITERAL || token == tok::HEX_LITERAL) {
    text = ctx.lexer().lexeme();
  } else {
    text = read.text;
  }
  value->text = g::KeepText(std::move(text));
  return token;
}

// The engine reports a new syntax error, or a full state stack.
void yyerror(TranslationContext& ctx, const char* message) {
  qx::translate::ReportSyntaxError(ctx, message);
}

// The grammar's token numbers are the lexer's.
#define QX_CHECK_KEYWORD(word) \
  static_assert(static_cast<int>(K_##word) == qx::translate::tok::K_##word, #word);
QX_SQL_KEYWORDS(QX_CHECK_KEYWORD)
#undef QX_CHECK_KEYWORD
static_assert(static_cast<int>(IDENTIFIER) == qx::translate::tok::IDENTIFIER);
static_assert(static_cast<int>(INVALID_TEXT) == qx::translate::tok::INVALID_TEXT);

}  // namespace

namespace qx::translate {

int ParseStatement(TranslationContext& ctx) {
  grammar::ClearTexts();
  const int result = yyparse(ctx);
  grammar::ClearTexts();
  return result == 0 ? 0 : 1;
}

}  // namespace qx::translate
