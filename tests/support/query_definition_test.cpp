// DOWNLOAD query definitions: how a definition file's lines become a SELECT,
// how the file is named in the statement, and what DownloadFile writes into
// the caller's buffer (never more than it holds).
#include "support/query_definition.h"

#include <sys/stat.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/telsar32.h"
#include "tests/platform/test_environment.h"

namespace qx::support {
namespace {

using qx::platform::testing::SandboxDirectory;
using qx::platform::testing::WriteWholeFile;

struct AssemblyCase {
  const char* name;
  std::string file;
  std::string select;
};

std::string Line(const char* keyword, const std::string& text) {
  std::string line = keyword;
  line.resize(12, ' ');
  return line + text + "\r\n";
}

class Assembly : public ::testing::TestWithParam<AssemblyCase> {};

TEST_P(Assembly, FileBecomesItsSelect) {
  const AssemblyCase& c = GetParam();
  const auto path = SandboxDirectory() / (std::string(c.name) + ".qry");
  WriteWholeFile(path, c.file);
  char out[4096] = {};
  const std::string statement = "DOWNLOAD ( FILE ( '" + path.string() + "' ) )";
  ASSERT_EQ(DownloadFile(statement.c_str(), out, sizeof out), 1);
  EXPECT_EQ(std::string(out), c.select);
}

const std::string kExampleHead = Line("SELECT", "A.CUSNUM, A.LSTNAM,") +
                                 Line("SELECT", " B.ORDNUM") +
                                 Line("FROM", "QGPL/CUSTOMER A, QGPL/ORDERS B");

INSTANTIATE_TEST_SUITE_P(
    QueryDefinitions, Assembly,
    ::testing::Values(
        AssemblyCase{"JoinAndWhere",
                     kExampleHead + Line("JOIN BY", "A.CUSNUM = B.CUSNUM") +
                         Line("WHERE", "B.AMOUNT > 100") + Line("ORDER BY", "A.LSTNAM"),
                     "SELECT A.CUSNUM, A.LSTNAM, B.ORDNUM FROM QGPL/CUSTOMER A, QGPL/ORDERS B "
                     "WHERE A.CUSNUM = B.CUSNUM AND (B.AMOUNT > 100)  ORDER BY A.LSTNAM"},
        AssemblyCase{"WhereWithoutJoin",
                     kExampleHead + Line("WHERE", "B.AMOUNT > 100") + Line("ORDER BY", "A.LSTNAM"),
                     "SELECT A.CUSNUM, A.LSTNAM, B.ORDNUM FROM QGPL/CUSTOMER A, QGPL/ORDERS B "
                     "WHERE B.AMOUNT > 100 ORDER BY A.LSTNAM"},
        AssemblyCase{"JoinWithoutWhere",
                     Line("SELECT", "*") + Line("FROM", "L/A, L/B") + Line("JOIN BY", "A.K = B.K"),
                     "SELECT * FROM L/A, L/B WHERE A.K = B.K"},
        AssemblyCase{"GroupHavingAndLowerCaseKeywords",
                     Line("select", "CITY, COUNT(*)") + Line("from", "QIWS/QCUSTCDT") +
                         Line("Group By", "CITY") + Line("having", "COUNT(*) > 1"),
                     "SELECT CITY, COUNT(*) FROM QIWS/QCUSTCDT GROUP BY CITY HAVING COUNT(*) > 1"},
        AssemblyCase{"BareKeywordOpensItsSection",
                     Line("SELECT", "X") + Line("FROM", "T") + "ORDER BY    ",
                     "SELECT X FROM T ORDER BY "},
        AssemblyCase{"LastLineWithoutBreakAndBlankLines",
                     "\n\r\n" + Line("SELECT", "A") + "\r\r\n\n" + "FROM        T  ",
                     "SELECT A FROM T  "},
        AssemblyCase{"TabsAndBlanksInTheClauseTextStay",
                     Line("SELECT", "\tA ,  B\t") + Line("FROM", " T"),
                     "SELECT \tA ,  B\t FROM  T"},
        // Lines between a section's first and last line are emitted whatever
        // their section: interleaved sections repeat text.
        AssemblyCase{"InterleavedSectionsRepeatText",
                     Line("SELECT", "A ") + Line("FROM", "T ") + Line("SELECT", "B"),
                     "SELECT A T B FROM T "}),
    [](const ::testing::TestParamInfo<AssemblyCase>& info) {
      return std::string(info.param.name);
    });

TEST(QueryDefinitionFileName, FirstFileThenTheApostrophesFiveCharactersOn) {
  struct Case {
    const char* statement;
    std::optional<std::string> name;
  } const cases[] = {
      {"DOWNLOAD ( FILE ( 'Q1.QRY' ) )", "Q1.QRY"},
      {"DOWNLOAD (FILE 'q.def')", "q.def"},
      // The first FILE counts, even inside a word; the scan starts after it.
      {"DOWNLOAD (PROFILES, FILE 'x.def')", "x.def"},
      // The apostrophe right behind FILE is skipped: the closing one opens.
      {"DOWNLOAD (FILE'a.def' 'b.def')", " "},
      {"DOWNLOAD (FILE'a.def')", std::nullopt},
      {"DOWNLOAD (file 'a.def')", std::nullopt},
      {"DOWNLOAD (FILE 'unterminated)", std::nullopt},
      {"DOWNLOAD (FILE", std::nullopt},
      {"FILE", std::nullopt},
      // The name is a literal: a doubled apostrophe is one apostrophe of it.
      {"DOWNLOAD (FILE 'it''s.def')", "it's.def"},
      {"DOWNLOAD (FILE '''x.def')", "'x.def"},
      {"DOWNLOAD (FILE 'x''''y.def')", "x''y.def"},
      {"DOWNLOAD (FILE 'x.def''')", "x.def'"},
      {"DOWNLOAD (FILE 'x.def'' )", std::nullopt},
      {"DOWNLOAD (FILE '')", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(DefinitionFileName(c.statement), c.name) << c.statement;
}

class DownloadFileBuffer : public ::testing::Test {
 protected:
  std::string Statement(const std::filesystem::path& path) {
    return "DOWNLOAD ( FILE ( '" + path.string() + "' ) )";
  }
  std::filesystem::path Write(const char* name, const std::string& text) {
    const auto path = SandboxDirectory() / name;
    WriteWholeFile(path, text);
    return path;
  }
};

TEST_F(DownloadFileBuffer, FileMustBeShorterThanTheCapacity) {
  constexpr int kCapacity = 64;
  for (int size : {kCapacity - 1, kCapacity}) {
    std::string file = "SELECT      ";
    file.resize(static_cast<std::size_t>(size), 'A');
    const auto path = Write("sized.qry", file);
    char out[kCapacity] = {};
    const int result = DownloadFile(Statement(path).c_str(), out, kCapacity);
    EXPECT_EQ(result, size < kCapacity ? 1 : 0) << size;
    EXPECT_EQ(std::string(out), size < kCapacity ? "SELECT " + file.substr(12) : "") << size;
  }
}

TEST_F(DownloadFileBuffer, AppendsOnlyWhatFitsTheRoomLeft) {
  // The file (30 bytes) fits a capacity of 40; the room left after the text
  // already in the buffer decides.
  const std::string select = "SELECT X FROM T";
  const auto path = Write("small.qry", Line("SELECT", "X") + Line("FROM", "T"));
  constexpr int kCapacity = 40;
  struct Case {
    std::size_t existing;
    bool fits;
  } const cases[] = {
      {0, true},
      {2, true},
      {kCapacity - select.size() - 1, true},  // exactly, with its terminator
      {kCapacity - select.size(), false},     // one byte short
      {kCapacity - 1, false},
  };
  for (const Case& c : cases) {
    char out[64];
    std::memset(out, '#', sizeof out);
    const std::string existing(c.existing, '<');
    std::memcpy(out, existing.c_str(), existing.size() + 1);
    const std::string before(out, sizeof out);
    EXPECT_EQ(DownloadFile(Statement(path).c_str(), out, kCapacity), c.fits ? 1 : 0) << c.existing;
    if (c.fits) {
      EXPECT_EQ(std::string(out), existing + select);
    } else {
      EXPECT_EQ(std::string(out, sizeof out), before)
          << "a result that does not fit writes nothing";
    }
  }
  // A buffer without a terminator within its capacity has no room at all.
  char full[kCapacity];
  std::memset(full, '<', sizeof full);
  EXPECT_EQ(DownloadFile(Statement(path).c_str(), full, kCapacity), 0);
  EXPECT_EQ(std::string(full, sizeof full), std::string(kCapacity, '<'));
}

TEST_F(DownloadFileBuffer, RepeatedTextThatOutgrowsTheBufferGivesZero) {
  // A file shorter than the buffer whose interleaved sections emit each line
  // twice: the text would not fit, and nothing is written.
  std::string file;
  for (int i = 0; i < 4; ++i)
    file += Line("SELECT", std::string(40, 'S')) + Line("FROM", std::string(40, 'F'));
  const auto path = Write("interleaved.qry", file);
  const int capacity = static_cast<int>(file.size()) + 1;
  ASSERT_GT(AssembleDefinition(file).select.size() + 1, static_cast<std::size_t>(capacity));
  std::vector<char> out(static_cast<std::size_t>(capacity), '\0');
  EXPECT_EQ(DownloadFile(Statement(path).c_str(), out.data(), capacity), 0);
  EXPECT_EQ(out[0], '\0');
}

TEST_F(DownloadFileBuffer, FilesThatCannotBeReadGiveZero) {
  const auto dir = SandboxDirectory() / "unreadable";
  std::filesystem::create_directories(dir);
  const auto fifo = dir / "pipe.qry";
  std::filesystem::remove(fifo);
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const auto empty = Write("empty.qry", "");
  const auto breaks_only = Write("breaks-only.qry", "\r\n\n\r");
  struct Case {
    const char* what;
    std::string statement;
  } const cases[] = {
      {"missing file", Statement(dir / "missing.qry")},  {"a directory", Statement(dir)},
      {"a pipe (would block)", Statement(fifo)},         {"an empty file", Statement(empty)},
      {"nothing but line ends", Statement(breaks_only)}, {"no name", "DOWNLOAD ( FILE ( ) )"},
  };
  for (const Case& c : cases) {
    char out[64] = "kept";
    EXPECT_EQ(DownloadFile(c.statement.c_str(), out, sizeof out), 0) << c.what;
    EXPECT_STREQ(out, "kept") << c.what;
  }
  char out[8] = {};
  const auto path = Write("fine.qry", Line("SELECT", "1"));
  EXPECT_EQ(DownloadFile(nullptr, out, sizeof out), 0);
  EXPECT_EQ(DownloadFile(Statement(path).c_str(), nullptr, 8), 0);
  EXPECT_EQ(DownloadFile(Statement(path).c_str(), out, 0), 0);
}

// A line the reader does not understand is refused by its number, counted
// as an editor counts lines (CR LF, LF and a lone CR each end one): the
// query never runs without it, and the caller's buffer is left as it was.
TEST_F(DownloadFileBuffer, LinesThatAreNoKeywordLineAreRefusedByTheirNumber) {
  const std::string head = Line("SELECT", "CUSNUM, LSTNAM") + Line("FROM", "QIWS/QCUSTCDT");
  struct Case {
    const char* what;
    std::string file;
    int line;
  } const cases[] = {
      {"a continuation line under WHERE",
       head + Line("WHERE", "BALDUE > 1000") + "            AND CUSNUM = 0\r\n", 4},
      {"WHERE without its padding", head + "WHERE BALDUE > 1000\r\n", 3},
      {"WHERE and a tab", head + "WHERE\tBALDUE > 1000\r\n", 3},
      {"a keyword alone, unpadded", head + "ORDER BY\r\n", 3},
      {"a keyword misspelt", head + Line("WHER", "BALDUE > 1000"), 3},
      {"JOIN BY with two blanks", head + "JOIN  BY    A = B\r\n", 3},
      {"a line of blanks", head + "   \r\n", 3},
      {"a note first", "just a note\r\n" + head, 1},
      {"empty lines count", "\r\n\n\r" + head + "\r\n" + "FROM T\r\n", 7},
      {"a lone CR ends a line", Line("SELECT", "A").substr(0, 13) + "\r" + "B\r\n", 2},
      {"LF CR ends two", Line("SELECT", "A").substr(0, 13) + "\n\rFROM T\n", 3},
      {"the last line without a break", head + "WHERE", 3},
      // A zero byte would end a C text of the file there: the query would
      // run without its second condition, or without its whole WHERE.
      {"a zero byte inside a condition",
       head + Line("WHERE", std::string("B > 1000\0 AND C = 0", 19)), 3},
      {"a zero byte in the FROM line",
       Line("SELECT", "A") + Line("FROM", std::string("T\0", 2)) + Line("WHERE", "B > 1"), 2},
      {"a zero byte first", std::string(1, '\0') + Line("SELECT", "A"), 1},
      {"a zero byte after the last line", head + std::string(1, '\0'), 3},
  };
  for (const Case& c : cases) {
    const auto path = Write("refused.qry", c.file);
    char out[256] = "kept";
    EXPECT_EQ(DownloadFile(Statement(path).c_str(), out, sizeof out), -c.line) << c.what;
    EXPECT_STREQ(out, "kept") << c.what;
  }
}

// ---------------------------------------------------------------- generated definitions

// Generated definition files: sections of keyword lines (keywords in any
// letter case, clause texts with blanks and tabs), empty lines and every kind
// of line end, and now and then a line the reader must refuse (a keyword not
// padded to 12, a tab after it, an indented continuation, a zero byte). Each
// is read through DownloadFile under a generated name (apostrophes doubled
// in the statement, as the driver passes a literal) against a model: the
// SELECT the sections give, or the number of the first refused line.
TEST_F(DownloadFileBuffer, GeneratedDefinitionsGiveTheModelsSelectOrTheFirstBadLine) {
  static const char* const kKeywords[] = {"SELECT",   "FROM",   "JOIN BY", "WHERE",
                                          "GROUP BY", "HAVING", "ORDER BY"};
  static const char* const kOpenings[] = {"SELECT ",    " FROM ",   " WHERE ",   " WHERE ",
                                          " GROUP BY ", " HAVING ", " ORDER BY "};
  static const char* const kEnds[] = {"\r\n", "\n", "\r", "\r\n\r\n", "\n\n", "\n\r"};
  std::vector<unsigned> seeds;
  if (const char* chosen = std::getenv("QX_DEFINITION_SEED")) {
    seeds.push_back(static_cast<unsigned>(std::atol(chosen)));
  } else {
    for (unsigned seed = 1; seed <= 300; ++seed) seeds.push_back(seed);
  }
  std::size_t selects = 0, refusals = 0;
  for (const unsigned seed : seeds) {
    std::mt19937 rng(seed);
    const auto pick = [&](std::size_t count) { return static_cast<std::size_t>(rng() % count); };
    const auto clause = [&] {
      static const char kChars[] = "ABCXYZ019 ,.=<>()'*\t";
      std::string text;
      for (std::size_t i = pick(12); i > 0; --i) text += kChars[pick(sizeof kChars - 1)];
      return text;
    };
    std::string file;
    std::vector<std::string> texts[7];
    std::size_t refused = 0;
    std::size_t number = 1;
    for (int section = 0; section < 7; ++section) {
      if (section > 1 && pick(2) == 0) continue;
      for (std::size_t n = 1 + pick(3); n > 0; --n) {
        std::string keyword = kKeywords[section];
        for (char& c : keyword)
          if (pick(3) == 0) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        const std::string text = clause();
        std::string line = keyword + std::string(12 - keyword.size(), ' ') + text;
        bool bad = true;
        switch (pick(25)) {
          case 0:  // not padded (the text never makes up the padding)
            line = keyword + " X" + text;
            break;
          case 1:  // a tab after it
            line = keyword + "\t" + text;
            break;
          case 2:  // an indented continuation
            line = std::string(12, ' ') + "AND " + text;
            break;
          case 3:  // a zero byte
            line.insert(pick(line.size() + 1), 1, '\0');
            break;
          case 4:  // the keyword alone, unpadded
            line = keyword;
            break;
          default:
            bad = false;
            texts[section].push_back(text);
        }
        if (bad && refused == 0) refused = number;
        const std::string end = kEnds[pick(std::size(kEnds))];
        file += line + end;
        for (std::size_t i = 0; i < end.size(); ++i)
          if (end[i] == '\n' || i + 1 == end.size() || end[i + 1] != '\n') ++number;
      }
    }
    std::string select;
    for (int section = 0; section < 7; ++section) {
      if (texts[section].empty()) continue;
      const bool and_where = section == 3 && !texts[2].empty();
      select += and_where ? " AND (" : kOpenings[section];
      for (const std::string& t : texts[section]) select += t;
      if (and_where) select += ") ";
    }
    std::string name = "gen";
    for (std::size_t i = pick(4); i > 0; --i) name += pick(2) == 0 ? "'" : " x";
    name += ".qry";
    std::string literal;
    for (char c : name) literal += c == '\'' ? std::string("''") : std::string(1, c);
    const auto path = Write(name.c_str(), file);
    const std::string statement =
        "DOWNLOAD (FILE '" + (SandboxDirectory() / literal).string() + "')";
    std::string shown;
    for (char c : file)
      shown += c == '\r'   ? std::string("\\r")
               : c == '\0' ? std::string("\\0")
               : c == '\n' ? std::string("\\n\n")
                           : std::string(1, c);
    SCOPED_TRACE("QX_DEFINITION_SEED=" + std::to_string(seed) + " " + name + "\n" + shown);
    char out[4096] = {};
    const int result = DownloadFile(statement.c_str(), out, sizeof out);
    if (refused != 0) {
      ASSERT_EQ(result, -static_cast<int>(refused));
      ASSERT_STREQ(out, "");
      ++refusals;
    } else {
      ASSERT_EQ(result, 1);
      ASSERT_EQ(std::string(out), select);
      ++selects;
    }
    std::filesystem::remove(path);
  }
  if (seeds.size() > 1) {
    EXPECT_GT(selects, 40u);
    EXPECT_GT(refusals, 40u);
  }
}

}  // namespace
}  // namespace qx::support
