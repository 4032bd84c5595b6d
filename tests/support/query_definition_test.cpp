// DOWNLOAD query definitions: how a definition file's lines become a SELECT,
// how the file is named in the statement, and what DownloadFile writes into
// the caller's buffer (never more than it holds).
#include "support/query_definition.h"

#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <optional>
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
        AssemblyCase{"ShortAndUnknownLinesAreSkipped",
                     "FROM T\r\n" + Line("SELECTED", "X") + Line("SELECT", "Y") + Line("FROM", "Z"),
                     "SELECT Y FROM Z"},
        AssemblyCase{"NoKeywordLineAppendsNothing", "just a note\r\nnothing to see here\r\n", ""},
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
      {"DOWNLOAD (FILE 'it''s.def')", "it"},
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
  ASSERT_GT(AssembleDefinition(file).size() + 1, static_cast<std::size_t>(capacity));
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
  // A zero byte would end a C text of the file there: the query would run
  // without its second condition, or without its whole WHERE section.
  const auto cut_condition =
      Write("cut-condition.qry", Line("SELECT", "A") + Line("FROM", "T") +
                                     Line("WHERE", std::string("B > 1000\0 AND C = 0", 19)));
  const auto cut_from =
      Write("cut-from.qry",
            Line("SELECT", "A") + Line("FROM", std::string("T\0", 2)) + Line("WHERE", "B > 1"));
  const auto zero_first = Write("zero-first.qry", std::string(1, '\0') + Line("SELECT", "A"));
  struct Case {
    const char* what;
    std::string statement;
  } const cases[] = {
      {"missing file", Statement(dir / "missing.qry")},
      {"a directory", Statement(dir)},
      {"a pipe (would block)", Statement(fifo)},
      {"an empty file", Statement(empty)},
      {"a zero byte inside a condition", Statement(cut_condition)},
      {"a zero byte in the FROM line", Statement(cut_from)},
      {"a zero byte first", Statement(zero_first)},
      {"no name", "DOWNLOAD ( FILE ( ) )"},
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

}  // namespace
}  // namespace qx::support
