// Token codes that the lexer hands to the statement parser.
// Single-character tokens (the delimiters, ".", and the letters "A".."Z" that
// stand alone as words) are their own character codes; every named token has
// a fixed number from 258 up, so that the grammar can declare the same
// numbers and the lexer and parser never disagree.
#pragma once

namespace qx::translate {

// Every keyword, spelled as the upper-case word it stands for. The grammar
// declares its keyword tokens from this same list (K_<word>).
#define QX_SQL_KEYWORDS(X)                                                                                                    \
  X(ABS)                                                                                                                      \
  X(ABSVAL) X(ACOS) X(ACTION) X(ADD) X(ALL) X(ALLOCATE) X(ALTER) X(AND) X(ANTILOG) X(ANY) X(AS) X(                            \
      ASC) X(ASCII) X(ASIN) X(ASP) X(ATAN) X(ATAN2) X(ATANH) X(AUTHORIZATION) X(AVG) X(BETWEEN)                               \
      X(BIGINT) X(BINARY) X(BIT) X(BOTH) X(BY) X(CALL) X(CASCADE) X(CASCADED) X(CCSID) X(                                     \
          CEILING) X(CHAR) X(CHARACTER) X(CHECK) X(CLIPBOARD) X(COALESCE) X(COLLECTION) X(CONCAT)                             \
          X(CONSTRAINT) X(COS) X(COSH) X(COT) X(COUNT) X(CREATE) X(CURDATE) X(CURRENT) X(CURSOR) X(                           \
              CURTIME) X(DATA) X(DATABASE) X(DATE) X(DAY) X(DAYOFMONTH) X(DAYOFWEEK) X(DAYOFYEAR) X(DAYS) X(DEC)              \
              X(DECIMAL) X(DECLARE) X(DEFAULT) X(DELETE) X(DESC) X(DICTIONARY) X(DIGITS) X(DISTINCT) X(                       \
                  DOUBLE) X(DOWNLOAD) X(DQ_CANCELREQUEST) X(DQ_CANCELREQUESTKEYED) X(DQ_CLEAR) X(DQ_CREATE) X(DQ_CREATEKEYED) \
                  X(DQ_DELETE) X(DQ_PUT) X(DQ_PUTKEYED) X(DQ_QUERY) X(DQ_RECEIVE) X(                                          \
                      DQ_RECEIVEDATA) X(DQ_RECEIVEDATAKEYED) X(DQ_RECEIVEKEYED) X(DQ_RECEIVEREQUEST)                          \
                      X(DQ_RECEIVEREQUESTKEYED) X(DQ_SEND) X(DQ_SENDKEYED) X(DQ_SETMODE) X(DQ_STOP) X(DROP) X(                \
                          ESCAPE) X(EUR) X(EXCEPTION) X(EXECUTE) X(EXISTS) X(EXP) X(FILE) X(FIRST) X(FLOAT)                   \
                          X(FLOOR) X(FN) X(FOR) X(FOREIGN) X(FROM) X(FULL) X(GRANT) X(GRAPHIC) X(                             \
                              GROUP) X(HAVING) X(HEX) X(HOUR) X(IN) X(INDEX)                                                  \
                              X(INNER) X(INSERT) X(INT) X(INTEGER) X(INTO) X(INVOKE) X(IS) X(ISNOT) X(                        \
                                  ISO) X(JIS) X(JOIN) X(KEY) X(LAND) X(LCASE)                                                 \
                                  X(LEADING) X(LEFT) X(LENGTH) X(LIKE) X(LN) X(LNOT) X(LOCATE) X(                             \
                                      LOG) X(LONG) X(LOR) X(LTRIM) X(MAX) X(MICROSECOND) X(MICROSOFT)                         \
                                      X(MIN) X(MINUTE) X(MIXED) X(MOD) X(MONTH) X(                                            \
                                          NO) X(NOT) X(NOW) X(NULL)                                                           \
                                          X(NUMERIC) X(ODBC) X(OF) X(OJ) X(ON) X(ONLY) X(OPTION) X(OR) X(                     \
                                              ORDER) X(OUTER) X(PACKAGE) X(PARTOUT) X(PGM)                                    \
                                              X(PI) X(PRECISION) X(PRIMARY) X(                                                \
                                                  PRIVILEGES) X(PRODUCT) X(PROGRAM) X(PUBLIC)                                 \
                                                  X(QUARTER) X(RAND) X(REAL) X(REFERENCES) X(                                 \
                                                      REPEAT) X(REPLACE) X(RESTRICT)                                          \
                                                      X(REVOKE) X(RIGHT) X(RRN) X(RTRIM) X(                                   \
                                                          RUN) X(SBCS) X(SCHEMA) X(SECOND) X(SELECT)                          \
                                                          X(SERVER) X(SET) X(SIGN) X(                                         \
                                                              SIN) X(SINH) X(SMALLINT) X(SOME) X(SQRT)                        \
                                                              X(STRIP) X(SUBMIT) X(SUBSTR) X(SUBSTRING) X(                    \
                                                                  SUM) X(SYSTEM) X(TABLE)                                     \
                                                                  X(TAN) X(TANH) X(TIME) X(                                   \
                                                                      TIMESTAMP) X(TIMEZONE) X(TINYINT)                       \
                                                                      X(TO) X(TRAILING) X(TRIM) X(                            \
                                                                          TS) X(UCASE) X(UNION) X(UNIQUE)                     \
                                                                          X(UPDATE) X(                                        \
                                                                              UPLOAD) X(USA) X(USER)                          \
                                                                              X(USING) X(VALUE) X(                            \
                                                                                  VALUES) X(VARBINARY)                        \
                                                                                  X(VARCHAR) X(                               \
                                                                                      VARGRAPHIC) X(VARYING)                  \
                                                                                      X(VENDOR) X(                            \
                                                                                          VIEW) X(WEEK)                       \
                                                                                          X(WHERE) X(                         \
                                                                                              WITH)                           \
                                                                                              X(YEAR)                         \
                                                                                                  X(ZONED)

namespace tok {
// Token codes are plain ints in three bands: single-character tokens keep their own character
// codes, the token classes run from 258 to 270, and keywords start at 300. The gap leaves room for
// 29 more classes (271 to 299). A class numbered 300 or more would share a keyword's value, which
// the enum allows without complaint.
enum Token : int {
  kEndOfInput = 0,
  // Token classes.
  IDENTIFIER = 258,
  // Each class after IDENTIFIER takes the next number: INTEGER_LITERAL is 259, and so on up to
  // INVALID_TEXT at 270. Inserting a class in this run renumbers every class after it, so the
  // grammar's declared numbers must follow the same order.
  INTEGER_LITERAL,
  LONG_INTEGER_LITERAL,
  DECIMAL_LITERAL,
  FLOAT_LITERAL,
  STRING_LITERAL,
  HEX_LITERAL,
  LIBRARY_QUALIFIER,
  TABLE_QUALIFIER,
  VENDOR_ESCAPE_OPEN,   // --(*
  VENDOR_ESCAPE_CLOSE,  // *)--
  POWER,                // **
  // Text the lexer cannot read (an unknown character, a malformed number or
  // host literal, an over-long word). No rule accepts it, so the statement is
  // refused by the grammar rather than silently cut short at that point.
  INVALID_TEXT,
  // Keywords follow from 300, in the order of the list.
  kFirstKeyword = 300,
// Each X(word) in the keyword list becomes the enumerator K_word, so SELECT's token is K_SELECT.
#define QX_KEYWORD_ENUM(word) K_##word,
  // kKeywordBase is 299 and stands just before the expansion. Enum counting therefore gives the
  // first listed word, K_ABS, the value 300 (kFirstKeyword). Each later word is one more: K_ABSVAL
  // is 301 and K_ACOS is 302.
  kKeywordBase = kFirstKeyword - 1,
  // Adding or removing a word anywhere but the end shifts the code of every word after it.
  // kAfterLastKeyword falls one past K_ZONED, so keyword codes run from kFirstKeyword up to, but
  // not including, kAfterLastKeyword. Their count is the difference between the two.
  QX_SQL_KEYWORDS(QX_KEYWORD_ENUM)
#undef QX_KEYWORD_ENUM
      kAfterLastKeyword
};
}  // namespace tok

}  // namespace qx::translate
