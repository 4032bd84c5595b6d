// Catalog arguments and the request texts built from them: escapes,
// qualifier cuts, the table a call is about, host-name rules, and the exact
// texts (with quotes doubled, literal wildcards escaped and invalid names
// refused before anything is sent).
#include "driver/host/catalog_names.h"

#include <optional>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/platform/process_locale.h"

namespace qx::driver {
namespace {

// One character per position of the literal flags: 'L' where the character came from an escape,
// '.' where it kept its wildcard meaning. For example, "emp\\_%" gives "...L.".
std::string Flags(const CatalogName& name) {
  std::string out;
  for (char c : name.literal) out += c != 0 ? 'L' : '.';
  return out;
}

// A backslash is dropped and makes the next character literal. A doubled backslash leaves one
// literal backslash, a backslash at the very end leaves nothing, and letters come out upper-cased.
TEST(CatalogArguments, EscapesBecomeLiteralCharacters) {
  struct Case {
    const char* given;
    const char* text;
    const char* flags;
  };
  const Case cases[] = {
      {"emp\\_%", "EMP_%", "...L."},
      {"a\\\\b", "A\\B", ".L."},
      {"tail\\", "TAIL", "...."},
      {"\\%", "%", "L"},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given);
    const CatalogName name = NormaliseName(c.given);
    EXPECT_EQ(name.text, c.text);
    EXPECT_EQ(Flags(name), c.flags);
  }
  // IsAll holds only for a lone unescaped percent. EndsWithWildcard reads the flag of the last
  // character, and HasLiteralWildcard needs an escaped percent or underscore left in the text.
  EXPECT_TRUE(NormaliseName("%").IsAll());
  EXPECT_FALSE(NormaliseName("\\%").IsAll());
  EXPECT_TRUE(NormaliseName("A%").EndsWithWildcard());
  EXPECT_FALSE(NormaliseName("A\\%").EndsWithWildcard());
  EXPECT_TRUE(NormaliseName("A\\_").HasLiteralWildcard());
  EXPECT_FALSE(NormaliseName("A_").HasLiteralWildcard());
}

// The upper-casing must give the host's names whatever process locale UnderEachProcessLocale runs
// the body under, for plain names, patterns and escapes alike.
TEST(CatalogArguments, LowerCaseNamesAreTheHostsNamesInEveryProcessLocale) {
  qx::testing::UnderEachProcessLocale([] {
    EXPECT_EQ(NormaliseName("qiws").text, "QIWS");
    EXPECT_EQ(NormaliseName("testlib").text, "TESTLIB");
    EXPECT_EQ(NormaliseName("qcust%").text, "QCUST%");
    EXPECT_EQ(NormaliseName("init\\_city").text, "INIT_CITY");
    // The arguments are qualifier, owner, table, user and database list. The owner QIWS is not the
    // user QUSER, so it names the library.
    const CatalogScope scope = ResolveCatalogScope(NormaliseName(""), NormaliseName("qiws"),
                                                   NormaliseName("qcustcdt"), "QUSER", "QIWS");
    EXPECT_EQ(scope.library, "QIWS");
    EXPECT_EQ(scope.name.text, "QCUSTCDT");
  });
}

// SQL_NTS reads up to the terminator and a positive length takes that many bytes, so 7 gives
// TESTLIB. A negative length or a null pointer gives an empty text.
TEST(CatalogArguments, ArgumentTextHonoursItsLength) {
  const auto* text = reinterpret_cast<const SQLCHAR*>("TESTLIB,QIWS");
  EXPECT_EQ(ArgumentText(text, SQL_NTS), "TESTLIB,QIWS");
  EXPECT_EQ(ArgumentText(text, 7), "TESTLIB");
  EXPECT_EQ(ArgumentText(text, -5), "");
  EXPECT_EQ(ArgumentText(nullptr, SQL_NTS), "");
}

// The cases show a dot taking the lead over a comma. "A.B,C" cuts at its dot, ",FIRST.SECOND"
// keeps its leading comma and cuts at the dot, and a dot at the very start leaves ".LEADING,X"
// uncut.
TEST(CatalogArguments, QualifierCut) {
  struct Case {
    const char* given;
    const char* cut;
  };
  const Case cases[] = {
      {"LIB1,LIB2", "LIB1"},        {"LIB.FILE", "LIB"},         {"A.B,C", "A"},
      {".LEADING,X", ".LEADING,X"}, {",FIRST.SECOND", ",FIRST"}, {"ALONE", "ALONE"},
  };
  for (const Case& c : cases) EXPECT_EQ(CutQualifier(c.given), c.cut) << c.given;
}

// Each case runs with user QUSER and database list "SALES,QGPL". The library comes from the owner
// unless the owner is the user's own name or "%", then from the qualifier, then from the list's
// first library, SALES.
TEST(CatalogArguments, ScopeOfASingleTableCall) {
  struct Case {
    const char* what;
    const char* qualifier;
    const char* owner;
    const char* table;
    const char* library;
    const char* name;
  };
  const Case cases[] = {
      {"the owner names the library", "", "TESTLIB", "ORDERS", "TESTLIB", "ORDERS"},
      {"the user's own name is no library: the qualifier", "QIWS", "QUSER", "T", "QIWS", "T"},
      {"the user's own name without a qualifier: the database list", "", "QUSER", "T", "SALES",
       "T"},
      {"owner % takes the qualifier", "QIWS", "%", "T", "QIWS", "T"},
      {"a dotted table name splits", "", "", "LIB.FILE", "LIB", "FILE"},
      {"a leading dot does not split", "", "", ".FILE", "SALES", ".FILE"},
      {"the library is cut to its first part", "A/B", "", "T", "A", "T"},
      {"nothing given: the database list's first library", "", "", "T", "SALES", "T"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const CatalogScope scope =
        ResolveCatalogScope(NormaliseName(c.qualifier), NormaliseName(c.owner),
                            NormaliseName(c.table), "QUSER", "SALES,QGPL");
    EXPECT_EQ(scope.library, c.library);
    EXPECT_EQ(scope.name.text, c.name);
  }
}

// A system name holds one to ten upper-case letters, digits, $, #, @ or _. Eleven characters, a
// blank, a quote or a lower-case letter are refused.
TEST(HostNames, OnlyValidNamesAndPatternsWherePatternsAreAllowed) {
  EXPECT_TRUE(IsSystemName("TESTLIB"));
  EXPECT_TRUE(IsSystemName("$A#B@C_1"));
  EXPECT_FALSE(IsSystemName(""));
  EXPECT_FALSE(IsSystemName("ELEVENCHARS"));
  EXPECT_FALSE(IsSystemName("A B"));
  EXPECT_FALSE(IsSystemName("LIB'"));
  EXPECT_FALSE(IsSystemName("lower"));

  struct Case {
    const char* operand;
    bool pattern;
    bool valid;
  };
  // An operand has at most one slash, with something before it. The '*' and '%' characters pass
  // only when pattern is true, while a blank, ';' or ')' never pass, and a part of eleven
  // characters is refused.
  const Case cases[] = {
      {"", false, true},          {"LIB/", false, true},
      {"LIB/FILE", false, true},  {"FILE", false, true},
      {"LIB/F*", false, false},   {"LIB/F*", true, true},
      {"F%", true, true},         {"%", true, true},
      {"/FILE", false, false},    {"A/B/C", false, false},
      {"LIB/FI LE", true, false}, {"LIB;X/F", false, false},
      {"LIB/F)", true, false},    {"LIB/ELEVENCHARS", false, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(IsExtractOperand(c.operand, c.pattern), c.valid)
        << c.operand << (c.pattern ? " (pattern)" : "");
}

TEST(CatalogTexts, TablesOfALibrary) {
  const std::string select = "SELECT DBXLFI, DBXLIB, DBXATR, DBXTXT FROM QSYS/QADBXDIC WHERE ";
  struct Case {
    const char* item;
    std::int16_t release;
    std::optional<std::string> text;
  };
  // Releases 4 and 7 get a SELECT on QSYS/QADBXDIC that keeps only the library, cut at a slash or
  // dot, with each quote doubled. Releases 0, 2 and 3 get EXTRACT, where LIB.FILE becomes LIB/FILE
  // and a bare library gains a slash. A blank or double quote gives no text.
  const Case cases[] = {
      {"TESTLIB", 7, select + "DBXLIB='TESTLIB'"},
      {"LIB/FILE", 7, select + "DBXLIB='LIB'"},
      {"LIB.FILE/X", 4, select + "DBXLIB='LIB'"},
      {"X' OR '1'='1", 7, select + "DBXLIB='X'' OR ''1''=''1'"},
      {"TESTLIB", 2, "EXTRACT TABLES TESTLIB/"},
      {"LIB.FILE", 3, "EXTRACT TABLES LIB/FILE"},
      {"LIB/FILE", 0, "EXTRACT TABLES LIB/FILE"},
      {"X OR 1", 2, std::nullopt},
      {"LIB/A\"B", 2, std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(TablesOfLibraryText(c.item, c.release), c.text) << c.item << " " << c.release;
}

// The SELECT uses '=' for a name without wildcards and LIKE otherwise. ESCAPE '\\' is added only
// when a literal wildcard stays in the LIKE text, and an empty library drops the DBXLIB condition.
// So A\% becomes the exact name A%.
TEST(CatalogTexts, TablesOfAName) {
  const std::string select = "SELECT DBXLFI, DBXLIB, DBXATR, DBXTXT FROM QSYS/QADBXDIC WHERE ";
  struct Case {
    const char* what;
    const char* library;
    const char* name;
    std::int16_t release;
    std::optional<std::string> text;
  };
  // Below release 4 the name goes through ExtractablePattern and its final unescaped percent
  // becomes '*', so ORD% gives ORD*. A literal percent, a blank or a second slash cannot be
  // carried and give no text.
  const Case cases[] = {
      {"exact name", "TESTLIB", "ORDERS", 7, select + "DBXLFI='ORDERS' AND DBXLIB='TESTLIB'"},
      {"pattern", "TESTLIB", "ORD%", 7, select + "DBXLFI LIKE 'ORD%' AND DBXLIB='TESTLIB'"},
      {"pattern in any library", "", "ORD%", 5, select + "DBXLFI LIKE 'ORD%'"},
      {"an escaped underscore stays literal", "TESTLIB", "A\\_B%", 7,
       select + "DBXLFI LIKE 'A\\_B%' ESCAPE '\\' AND DBXLIB='TESTLIB'"},
      {"an escaped final percent is no pattern", "", "A\\%", 7, select + "DBXLFI='A%'"},
      {"a quote in a name is doubled", "L", "O'BRIEN", 7,
       select + "DBXLFI='O''BRIEN' AND DBXLIB='L'"},
      {"extract: pattern becomes *", "TESTLIB", "ORD%", 2, "EXTRACT TABLES TESTLIB/ORD*"},
      {"extract: % alone lists the library", "TESTLIB", "%", 2, "EXTRACT TABLES TESTLIB/"},
      {"extract: without a library", "", "ORD%", 2, "EXTRACT TABLES ORD*"},
      {"extract: exact name", "TESTLIB", "ORDERS", 3, "EXTRACT TABLES TESTLIB/ORDERS"},
      {"extract: an escaped percent is refused", "TESTLIB", "A\\%", 2, std::nullopt},
      {"extract: blanks are refused", "TESTLIB", "A B", 2, std::nullopt},
      {"extract: a request separator is refused", "TESTLIB", "X/Y/Z", 2, std::nullopt},
      // "_" and a "%" before the end are wildcards too: the newer request
      // carries them; the extract request asks for the widest name it can
      // carry, and the caller matches the rows.
      {"an underscore is a wildcard", "TESTLIB", "QCUST_DT", 7,
       select + "DBXLFI LIKE 'QCUST_DT' AND DBXLIB='TESTLIB'"},
      {"a percent inside", "", "Q%T", 7, select + "DBXLFI LIKE 'Q%T'"},
      {"extract: up to the underscore", "QIWS", "QCUST_DT", 2, "EXTRACT TABLES QIWS/QCUST*"},
      {"extract: a final underscore", "QIWS", "QCUSTCD_", 2, "EXTRACT TABLES QIWS/QCUSTCD*"},
      {"extract: a leading percent lists the library", "QIWS", "%CDT", 2, "EXTRACT TABLES QIWS/"},
      {"extract: a percent inside", "", "Q%T", 2, "EXTRACT TABLES Q*"},
      {"extract: an escaped underscore is part of the name", "QIWS", "A\\_B", 2,
       "EXTRACT TABLES QIWS/A_B"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(TablesOfNameText(c.library, NormaliseName(c.name), c.release), c.text);
  }
}

// The arguments are library, name, database list, release and where the shown library goes.
// Releases 7 and 4 select from QSYS/QADBILFI, and release 2 sends EXTRACT COLUMNS.
TEST(CatalogTexts, ColumnsOfATable) {
  const std::string select =
      "SELECT DBILFL, DBITYP, DBIILN, DBINLN, DBINSC, DBIRDX, DBINUL, DBITXT, DBIPOS FROM "
      "QSYS/QADBILFI WHERE DBILIB = '";
  // `shown`: the library the result's qualifier and owner name, the one the
  // columns are read from (none when that is no library name).
  std::string shown;
  EXPECT_EQ(ColumnsText("TESTLIB", NormaliseName("ORDERS"), "QIWS", 7, &shown),
            select + "TESTLIB' AND DBILFI = 'ORDERS' ORDER BY DBIPOS");
  EXPECT_EQ(shown, "TESTLIB");
  shown.clear();
  // With no library, the name LIB/F'X splits at its slash into library LIB and file F'X, and the
  // file's quote is doubled.
  EXPECT_EQ(ColumnsText("", NormaliseName("LIB/F'X"), "QIWS", 7, &shown),
            select + "LIB' AND DBILFI = 'F''X' ORDER BY DBIPOS");
  EXPECT_EQ(shown, "LIB");
  shown.clear();
  // With no library anywhere, the list text A,B itself becomes the DBILIB value. The shown library
  // stays empty because A,B is no library name.
  EXPECT_EQ(ColumnsText("", NormaliseName("F"), "A,B", 4, &shown),
            select + "A,B' AND DBILFI = 'F' ORDER BY DBIPOS");
  EXPECT_TRUE(shown.empty());
  EXPECT_EQ(ColumnsText("QIWS", NormaliseName("QCUSTCDT"), "", 2, &shown),
            "EXTRACT COLUMNS QIWS/QCUSTCDT");
  EXPECT_EQ(shown, "QIWS");
  EXPECT_EQ(ColumnsText("", NormaliseName("QCUSTCDT"), "", 2, nullptr), "EXTRACT COLUMNS QCUSTCDT");
  EXPECT_EQ(ColumnsText("QIWS", NormaliseName("A%"), "", 2, nullptr), std::nullopt);
  EXPECT_EQ(ColumnsText("QI WS", NormaliseName("T"), "", 2, nullptr), std::nullopt);
}

// ODBC search patterns: "%" any run of characters, "_" any one, an escaped
// wildcard itself.
TEST(CatalogPatterns, WhatAPatternMatches) {
  struct Case {
    const char* pattern;  // as the application gives it
    const char* name;
    bool matches;
  };
  // NormaliseName upper-cases the pattern but the name is left as given, so test% matches TESTLIB.
  // A percent may match nothing (ORD% matches ORD), an underscore needs exactly one character, and
  // an empty pattern matches only an empty name.
  const Case cases[] = {
      {"ORDERS", "ORDERS", true},
      {"ORD%", "ORDERS", true},
      {"ORD%", "ORD", true},
      {"ORD%", "XORDERS", false},
      {"ORDER_", "ORDERS", true},
      {"ORDER_", "ORDER", false},
      {"ORDER_", "ORDERSX", false},
      {"O%S", "ORDERS", true},
      {"O%S", "ORDERX", false},
      {"%", "", true},
      {"%", "ANY", true},
      {"_", "", false},
      {"%S%S", "ORDERS", false},
      {"%R%S", "ORDERS", true},
      {"A\\_B", "A_B", true},
      {"A\\_B", "AXB", false},
      {"A\\%", "A%", true},
      {"A\\%", "AB", false},
      {"%%", "X", true},
      {"_%_", "AB", true},
      {"_%_", "A", false},
      {"test%", "TESTLIB", true},
      {"", "", true},
      {"", "A", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " ~ " + c.name);
    EXPECT_EQ(NormaliseName(c.pattern).Matches(c.name), c.matches);
  }
  EXPECT_TRUE(NormaliseName("ORD%").HasWildcard());
  EXPECT_TRUE(NormaliseName("A_B").HasWildcard());
  EXPECT_FALSE(NormaliseName("A\\_B").HasWildcard());
  EXPECT_FALSE(NormaliseName("ORDERS").HasWildcard());
}

// Beyond the table: random patterns and names over a small alphabet, each
// answer the one of the pattern as a regular expression.
TEST(CatalogPatterns, MatchesAgreesWithARegularExpressionModel) {
  // A fixed seed makes the 4000 rounds the same on each run. Patterns may hold backslashes, a lone
  // trailing one included, while names draw only on "AB%_", so literal wildcards inside names are
  // tried too.
  std::mt19937 random(20240551);
  const std::string alphabet = "AB%_\\";
  for (int round = 0; round < 4000; ++round) {
    std::string pattern;
    for (int n = random() % 7; n > 0; --n) pattern += alphabet[random() % alphabet.size()];
    std::string name;
    for (int n = random() % 6; n > 0; --n) name += "AB%_"[random() % 4];
    const CatalogName normalised = NormaliseName(pattern);
    std::string model;
    // An unescaped percent becomes .* and an unescaped underscore becomes a dot. Every other
    // character becomes a one-character bracket class, with a backslash doubled there so the
    // regular expression reads it as itself.
    for (std::size_t i = 0; i < normalised.text.size(); ++i) {
      const char c = normalised.text[i];
      if (normalised.literal[i] == 0 && c == '%') {
        model += ".*";
      } else if (normalised.literal[i] == 0 && c == '_') {
        model += '.';
      } else {
        model += std::string("[") + (c == '\\' ? "\\\\" : std::string(1, c)) + "]";
      }
    }
    SCOPED_TRACE(pattern + " ~ " + name);
    EXPECT_EQ(normalised.Matches(name), std::regex_match(name, std::regex(model)));
  }
}

// A plain library is compared with '=', while one marked as a pattern and the table are compared
// with LIKE. Each LIKE gets its own ESCAPE clause only when it carries a literal wildcard, and
// rows come ordered by library, file and position.
TEST(CatalogTexts, ColumnsOverPatterns) {
  const std::string select =
      "SELECT DBILFL, DBITYP, DBIILN, DBINLN, DBINSC, DBIRDX, DBINUL, DBITXT, DBIPOS, DBILIB, "
      "DBILFI FROM QSYS/QADBILFI WHERE ";
  const std::string order = " ORDER BY DBILIB, DBILFI, DBIPOS";
  struct Case {
    const char* library;
    bool library_pattern;
    const char* table;
    std::string text;
  };
  // TESTLI_ gets a percent appended, giving TESTLI_%, while TEST% already ends in one and is left
  // as it is.
  const Case cases[] = {
      {"TESTLIB", false, "ORD%", select + "DBILIB = 'TESTLIB' AND DBILFI LIKE 'ORD%'" + order},
      {"TESTLIB", false, "ORDER_", select + "DBILIB = 'TESTLIB' AND DBILFI LIKE 'ORDER_'" + order},
      // A library is a CHAR field, blank-padded on the host: a final "%"
      // lets the padding through.
      {"TEST%", true, "%", select + "DBILIB LIKE 'TEST%' AND DBILFI LIKE '%'" + order},
      {"TESTLI_", true, "%", select + "DBILIB LIKE 'TESTLI_%' AND DBILFI LIKE '%'" + order},
      {"T'X", false, "A\\_%",
       select + "DBILIB = 'T''X' AND DBILFI LIKE 'A\\_%' ESCAPE '\\'" + order},
      {"L\\_%", true, "O'%",
       select + "DBILIB LIKE 'L\\_%' ESCAPE '\\' AND DBILFI LIKE 'O''%'" + order},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.table);
    EXPECT_EQ(
        ColumnsOfPatternText(NormaliseName(c.library), c.library_pattern, NormaliseName(c.table)),
        c.text);
  }
}

// A pattern without a library: the tables of the data source's libraries,
// in one request, a name of a later library hidden by the same name in an
// earlier one.
TEST(CatalogTexts, ColumnsAlongALibraryList) {
  // The libraries go into one IN list in the order given, each quote doubled. The table's LIKE
  // follows, with ESCAPE only for a literal wildcard.
  const std::string select =
      "SELECT DBILFL, DBITYP, DBIILN, DBINLN, DBINSC, DBIRDX, DBINUL, DBITXT, DBIPOS, DBILIB, "
      "DBILFI FROM QSYS/QADBILFI WHERE ";
  const std::string order = " ORDER BY DBILIB, DBILFI, DBIPOS";
  struct Case {
    std::vector<std::string> libraries;
    const char* table;
    std::string text;
  };
  const Case cases[] = {
      {{"QIWS", "AUDLIB"},
       "EVER%",
       select + "DBILIB IN ('QIWS', 'AUDLIB') AND DBILFI LIKE 'EVER%'"},
      {{"TESTLIB"}, "%", select + "DBILIB IN ('TESTLIB') AND DBILFI LIKE '%'"},
      {{"A'B", "C"},
       "X\\_%",
       select + "DBILIB IN ('A''B', 'C') AND DBILFI LIKE 'X\\_%' ESCAPE '\\'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.table);
    EXPECT_EQ(ColumnsOfLibrariesText(c.libraries, NormaliseName(c.table)), c.text + order);
  }
  // The records each request lets through: the patterns, and the library
  // each name is read from.
  struct Admission {
    const char* library;
    const char* table;
    bool admitted;
  };
  // along pairs each name with the one library it is read from. AUDLIB/EVERY passes, but
  // AUDLIB/EVERYONE fails because EVERYONE is read from QIWS. QIWS/EVERMORE fails because EVERMORE
  // is not in the list, although it fits EVER%.
  const ColumnPatterns along{
      {}, NormaliseName("EVER%"), {{"EVERY", "AUDLIB"}, {"EVERYONE", "QIWS"}}};
  const ColumnPatterns one{NormaliseName("Q%"), NormaliseName("EVER%")};
  const Admission admissions[] = {
      {"AUDLIB", "EVERY", true},     {"ZZLIB", "EVERY", false},  {"QIWS", "EVERYONE", true},
      {"AUDLIB", "EVERYONE", false}, {"AUDLIB", "EVENT", false}, {"QIWS", "EVERMORE", false},
  };
  for (const Admission& a : admissions) {
    SCOPED_TRACE(std::string(a.library) + "/" + a.table);
    EXPECT_EQ(along.Admits(a.library, a.table), a.admitted);
    EXPECT_EQ(one.Admits(a.library, a.table),
              std::string(a.library).starts_with("Q") && std::string(a.table).starts_with("EVER"));
  }
}

// A library pattern other than a lone percent adds a LIKE on DBXLIB after the name's condition. A
// percent is appended unless one ends it already, so _IWS gives _IWS%.
TEST(CatalogTexts, TablesOverALibraryPattern) {
  const std::string select = "SELECT DBXLFI, DBXLIB, DBXATR, DBXTXT FROM QSYS/QADBXDIC WHERE ";
  struct Case {
    const char* library;
    const char* name;
    std::string text;
  };
  const Case cases[] = {
      // "%" alone restricts no library.
      {"%", "QCUSTCDT", select + "DBXLFI='QCUSTCDT'"},
      {"%", "%", select + "DBXLFI LIKE '%'"},
      // The library is a CHAR field, blank-padded on the host.
      {"Q%", "QCUST%", select + "DBXLFI LIKE 'QCUST%' AND DBXLIB LIKE 'Q%'"},
      {"_IWS", "QCUSTCDT", select + "DBXLFI='QCUSTCDT' AND DBXLIB LIKE '_IWS%'"},
      {"Q\\_%", "O'%", select + "DBXLFI LIKE 'O''%' AND DBXLIB LIKE 'Q\\_%' ESCAPE '\\'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.library) + " " + c.name);
    EXPECT_EQ(TablesOfPatternText(NormaliseName(c.library), NormaliseName(c.name)), c.text);
  }
}

// The text is kept up to the first unescaped wildcard and ended with one unescaped percent, so Q%T
// gives Q% and %CDT gives %. A name without wildcards stays whole. Escaped characters keep their
// literal flag, so A\%% gives A%% with flags .L..
TEST(CatalogPatterns, WhatAnExtractRequestCanCarry) {
  struct Case {
    const char* pattern;
    const char* widest;
    const char* flags;
  };
  const Case cases[] = {
      {"QCUSTCDT", "QCUSTCDT", "........"},
      {"QCUST%", "QCUST%", "......"},
      {"QCUST_DT", "QCUST%", "......"},
      {"QCUSTCD_", "QCUSTCD%", "........"},
      {"%CDT", "%", "."},
      {"Q%T", "Q%", ".."},
      {"%", "%", "."},
      {"A\\_B%", "A_B%", ".L.."},
      {"A\\%%", "A%%", ".L."},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    const CatalogName pattern = NormaliseName(c.pattern);
    const CatalogName widest = ExtractablePattern(pattern);
    EXPECT_EQ(widest.text, c.widest);
    EXPECT_EQ(Flags(widest), c.flags);
    // Whatever the pattern matches, the widest name matches as well.
    for (const char* name : {"QCUSTCDT", "QCUSTCDX", "QCUST", "A_B", "A%", "A%X", "XCDT"}) {
      if (pattern.Matches(name)) {
        EXPECT_TRUE(widest.Matches(name)) << name;
      }
    }
  }
}

// Release 7 finds unique indexes by DBXUNQ, and release 2 by DBXNKF > 0 with DBXIDV. The
// dependents text adds DBFRDP at release 7 but not at release 1, and the IN lists handed in are
// copied as given.
TEST(CatalogTexts, IndexCatalogPrivilegesAndSpecialColumns) {
  EXPECT_EQ(IndexProbeText("L'X"),
            "SELECT DBFFIL, DBXFIL, DBXUNQ FROM   QSYS/QADBXDIC, QSYS/QADBLDEP WHERE  DBFLDP = "
            "DBXLIB  AND DBFFDP = DBXFIL  AND DBXUNQ ISNOT NULL  AND (DBXLIB = 'L''X') ");
  EXPECT_EQ(IndexFilesText("TESTLIB", 7),
            "SELECT DBXFIL, DBXUNQ FROM QSYS/QADBXDIC WHERE DBXUNQ ISNOT NULL AND (DBXLIB = "
            "'TESTLIB') ");
  EXPECT_EQ(IndexFilesText("TESTLIB", 2),
            "SELECT DBXFIL, DBXIDV FROM QSYS/QADBXDIC WHERE (DBXNKF > 0) AND (DBXLIB = "
            "'TESTLIB') ");
  EXPECT_EQ(IndexDependentsText("TESTLIB", 7),
            "SELECT DBFFIL, DBFFDP, DBFRDP FROM QSYS/QADBLDEP WHERE DBFLIB = 'TESTLIB'");
  EXPECT_EQ(IndexDependentsText("TESTLIB", 1),
            "SELECT DBFFIL, DBFFDP FROM QSYS/QADBLDEP WHERE DBFLIB = 'TESTLIB'");
  EXPECT_EQ(IndexKeysText("TESTLIB"),
            "SELECT DBKFIL,DBKFMT,DBKFLD,DBKPOS,DBKORD FROM QSYS/QADBKATR WHERE DBKLIB='TESTLIB'");
  EXPECT_EQ(IndexUniqueText("TESTLIB", "(2, 7)"),
            "SELECT Q30IFI, Q30DKA FROM TESTLIB/QIDCTP30 WHERE Q30IFI IN (2, 7)");
  EXPECT_EQ(IndexFieldsText("TESTLIB", "(2)"),
            "SELECT Q51IFI, Q10DEN, Q51RSQ, Q51KVO FROM TESTLIB/QIDCTP51, TESTLIB/QIDCTP10 "
            "WHERE Q51IDI = Q10IDI AND (Q51IFI IN (2)) ");
  // A library that reaches a FROM clause must be a host name.
  EXPECT_EQ(IndexUniqueText("QSYS/QADBXDIC WHERE 1=1 --", "(2)"), std::nullopt);
  EXPECT_EQ(IndexFieldsText("A B", "(2)"), std::nullopt);
  // An empty library adds nothing after EXTRACT TABLES(AUT) and a library with a blank is refused.
  // SpecialColumnsText needs both a library and an exact name.
  EXPECT_EQ(PrivilegesText("TESTLIB"), "EXTRACT TABLES(AUT) TESTLIB/");
  EXPECT_EQ(PrivilegesText(""), "EXTRACT TABLES(AUT) ");
  EXPECT_EQ(PrivilegesText("TEST LIB"), std::nullopt);
  EXPECT_EQ(SpecialColumnsText("TESTLIB", "ORDERS"), "EXTRACT COLUMNS TESTLIB/ORDERS");
  EXPECT_EQ(SpecialColumnsText("TESTLIB", "ORD%"), std::nullopt);
  EXPECT_EQ(SpecialColumnsText("", "ORDERS"), std::nullopt);
}

}  // namespace
}  // namespace qx::driver
