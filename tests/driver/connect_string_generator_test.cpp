// Connection strings of random keyword order, letter case, braces, blanks,
// duplicates and spoils, driven through SQLDriverConnect and SQLBrowseConnect
// against the fake host and checked against a model of the ODBC rules: the
// first attribute of a name counts, braces keep ';' and '=', "}}" stands for
// one brace, an unreadable string is refused with "S1000", and the completed
// string read again gives the same settings. The seed is printed; set
// QX_CONNSTR_SEED to run one again.
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>
#include <random>

#include "driver/api/connection_string.h"
#include "shared/text.h"
#include "tests/driver/driver_fixture.h"

namespace qx::driver::testing {
namespace {

constexpr const char* kDataSources =
    "[DSN]\nDriver = QX400\nSDK = 0\nServer = sys1\nDatabase = MY LIB\nLastUser = last\n"
    "[OTHER]\nDriver = QX400\nSDK = 0\nServer = sys2\nDatabase = OTHER LIB\nLastUser = "
    "someone\n";

struct Section {
  const char* name;
  const char* last_user;
  const char* database;  // as the driver reads it: blanks removed
};
constexpr Section kSections[] = {{"DSN", "last", "MYLIB"}, {"OTHER", "someone", "OTHERLIB"}};

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// The settings a connection should end up with.
struct Settings {
  std::string dsn, user, password, database;
};

class Generator {
 public:
  explicit Generator(unsigned seed) : rng_(seed) {}

  int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
  bool Chance(int percent) { return Pick(100) < percent; }

  std::string Cased(std::string_view keyword) {
    std::string out(keyword);
    for (char& c : out) {
      if (Chance(50)) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return out;
  }
  std::string Blanks() {
    return std::string(static_cast<std::size_t>(Pick(3) == 0 ? Pick(3) : 0), ' ');
  }

  // A value of letters, digits and the characters a reader may trip on.
  std::string Value() {
    static constexpr std::string_view kChars = "abcXYZ019 =;{}!-_.";
    std::string out;
    const int n = Pick(9);
    for (int i = 0; i < n; ++i)
      out.push_back(kChars[static_cast<std::size_t>(Pick(static_cast<int>(kChars.size())))]);
    return out;
  }

  // A library list by the host's name rules: one to three names, each
  // perhaps with a file after "." or "/", separated by ",".
  std::string LibraryList() {
    static constexpr const char* kNames[] = {"abc", "QIWS", "X9", "$L_1", "@Q#"};
    std::string out;
    const int n = 1 + Pick(3);
    for (int i = 0; i < n; ++i) {
      if (i > 0) out += ",";
      out += kNames[Pick(5)];
      if (Chance(30)) out += std::string(Chance(50) ? "." : "/") + kNames[Pick(5)];
    }
    return out;
  }

  // `value` written so that ODBC's rules read it back whole: bare when it
  // can be, else (or by chance) in braces with each '}' doubled.
  std::string Written(const std::string& value) {
    const bool must_brace = value.find(';') != std::string::npos ||
                            (!value.empty() && (value.front() == '{' || value.front() == ' '));
    if (!must_brace && !Chance(25)) return value;
    std::string out = Blanks() + "{";
    for (char c : value) {
      out.push_back(c);
      if (c == '}') out.push_back('}');
    }
    return out + "}" + Blanks();
  }

 private:
  std::mt19937 rng_;
};

struct Attribute {
  std::string keyword;  // upper case, as the model names it
  std::string value;
};

// What the driver should make of `attributes`, by the ODBC rules: the first
// attribute of a name counts, an empty or missing user id is the data
// source's LastUser, the library is DSQ's, else DATABASE's, else the data
// source's Database.
Settings Model(const std::vector<Attribute>& attributes) {
  auto first = [&](std::string_view keyword) -> std::optional<std::string> {
    for (const Attribute& a : attributes) {
      if (a.keyword == keyword) return a.value;
    }
    return std::nullopt;
  };
  Settings s;
  s.dsn = first("DSN").value_or("");
  const Section* section = nullptr;
  for (const Section& candidate : kSections) {
    if (s.dsn == candidate.name) section = &candidate;
  }
  s.user = first("UID").value_or("");
  if (s.user.empty() && section != nullptr) s.user = section->last_user;
  s.password = first("PWD").value_or("");
  s.database = first("DSQ").value_or("");
  if (s.database.empty()) s.database = first("DATABASE").value_or("");
  if (s.database.empty() && section != nullptr) s.database = section->database;
  return s;
}

enum class Spoil { kNone, kNeverClosed, kTextAfterBrace, kNulInside };

struct Drawn {
  std::string text;  // exactly the bytes handed over
  bool explicit_length = false;
  std::vector<Attribute> attributes;
  Spoil spoil = Spoil::kNone;
};

Drawn Draw(Generator& g) {
  static constexpr const char* kKnown[] = {"DSN", "UID", "PWD", "DSQ", "DATABASE"};
  static constexpr const char* kUnknown[] = {"APP", "XPWD", "PWDX", "UIDS", "DRIVER", "DB"};
  Drawn d;
  // The data source comes first or anywhere; a second DSN names the other one.
  std::vector<Attribute> attributes;
  const int count = 1 + g.Pick(7);
  for (int i = 0; i < count; ++i) {
    if (g.Chance(20)) {
      attributes.push_back({kUnknown[g.Pick(6)], g.Value()});
    } else {
      const std::string keyword = kKnown[1 + g.Pick(4)];
      const bool library = keyword == "DSQ" || keyword == "DATABASE";
      attributes.push_back({keyword, library && g.Chance(60) ? g.LibraryList() : g.Value()});
    }
  }
  const int dsn_count = 1 + (g.Chance(20) ? 1 : 0);
  for (int i = 0; i < dsn_count; ++i) {
    const auto at = attributes.begin() + g.Pick(static_cast<int>(attributes.size()) + 1);
    attributes.insert(at, Attribute{"DSN", kSections[g.Pick(2)].name});
  }
  for (std::size_t i = 0; i < attributes.size(); ++i) {
    const Attribute& a = attributes[i];
    if (g.Chance(10)) d.text += g.Chance(50) ? ";" : "junk;";  // no attribute
    d.text += g.Blanks() + g.Cased(a.keyword) + g.Blanks() + "=" + g.Blanks() + g.Written(a.value);
    // A bare value ending the string keeps its trailing blanks only if
    // nothing follows; the last ';' may be left out.
    if (i + 1 < attributes.size() || g.Chance(60)) d.text += ";";
  }
  d.attributes = attributes;
  switch (g.Pick(8)) {
    case 0:
      d.spoil = Spoil::kNeverClosed;
      if (!d.text.empty() && d.text.back() != ';') d.text += ";";
      d.text += g.Cased("PWD") + "={" + "abc";
      break;
    case 1: {
      d.spoil = Spoil::kTextAfterBrace;
      std::string spoiled = g.Cased("PWD") + "={ab}cd;";
      d.text.insert(0, spoiled);
      break;
    }
    case 2:
      d.spoil = Spoil::kNulInside;
      d.text.insert(static_cast<std::size_t>(g.Pick(static_cast<int>(d.text.size()) + 1)), 1, '\0');
      break;
    default:
      break;
  }
  d.explicit_length = d.spoil == Spoil::kNulInside || g.Chance(30);
  return d;
}

class ConnectStringGeneratorTest : public DriverTest {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    henv_ = NewEnv();
  }
  static unsigned Seed() {
    if (const char* text = std::getenv("QX_CONNSTR_SEED"))
      return static_cast<unsigned>(std::strtoul(text, nullptr, 10));
    return std::random_device{}();
  }
  // `text` with the bytes of a plausible other string after it, which an
  // explicit length must keep out.
  SQLRETURN Drive(SQLHDBC hdbc, const Drawn& d, std::string& out) {
    std::string buffer = d.text + (d.explicit_length ? ";DSN=OTHER;UID=EVIL;PWD=EVIL" : "");
    buffer.push_back('\0');
    SQLCHAR completed[512] = {};
    SQLSMALLINT length = -1;
    const SQLRETURN rc = SQLDriverConnect(
        hdbc, nullptr, reinterpret_cast<SQLCHAR*>(buffer.data()),
        d.explicit_length ? static_cast<SQLSMALLINT>(d.text.size()) : SQLSMALLINT{SQL_NTS},
        completed, sizeof completed, &length, SQL_DRIVER_NOPROMPT);
    out = reinterpret_cast<const char*>(completed);
    if (rc == SQL_SUCCESS) {
      EXPECT_EQ(length, static_cast<SQLSMALLINT>(out.size()));
    }
    return rc;
  }
  // What the connection reports about itself matches `want`.
  void ExpectSettings(SQLHDBC hdbc, const Settings& want, const std::string& out) {
    char name[128] = {};
    SQLSMALLINT name_length = 0;
    ASSERT_EQ(SQLGetInfo(hdbc, SQL_DATA_SOURCE_NAME, name, sizeof name, &name_length), SQL_SUCCESS);
    EXPECT_EQ(std::string(name), want.dsn);
    char qualifier[300] = {};
    ASSERT_EQ(SQLGetConnectOption(hdbc, SQL_CURRENT_QUALIFIER, qualifier), SQL_SUCCESS);
    EXPECT_EQ(std::string(qualifier), Upper(want.database));
    EXPECT_EQ(host_.last_user(), want.user);
    EXPECT_EQ(host_.last_password(), want.password);
    // The completed string: the four attributes in order, and read again
    // they give the settings the connection holds.
    EXPECT_TRUE(ConnectionStringIsWhole(out)) << out;
    const std::vector<ConnectionAttribute> parsed = ParseConnectionString(out);
    ASSERT_EQ(parsed.size(), 4u) << out;
    const std::pair<const char*, std::string> expected[] = {{"DSN", want.dsn},
                                                            {"UID", Upper(want.user)},
                                                            {"PWD", Upper(want.password)},
                                                            {"DATABASE", Upper(want.database)}};
    for (std::size_t i = 0; i < 4; ++i) {
      EXPECT_EQ(parsed[i].keyword, expected[i].first) << out;
      EXPECT_EQ(parsed[i].value, expected[i].second) << out;
    }
  }

  SQLHENV henv_ = nullptr;
};

TEST_F(ConnectStringGeneratorTest, DriverConnectReadsAsTheModelSays) {
  const unsigned seed = Seed();
  std::cout << "QX_CONNSTR_SEED=" << seed << "\n";
  Generator g(seed);
  for (int round = 0; round < 300 && !HasFailure(); ++round) {
    const Drawn d = Draw(g);
    SCOPED_TRACE("round " + std::to_string(round) + ": " +
                 std::string(d.text.data(), d.text.size()));
    WriteFile("user-odbc.ini", kDataSources);
    SQLHDBC hdbc = NewConnection(henv_);
    const int connects = host_.connects();
    std::string out;
    const SQLRETURN rc = Drive(hdbc, d, out);
    if (d.spoil != Spoil::kNone) {
      EXPECT_EQ(rc, SQL_ERROR);
      EXPECT_EQ(ErrorOf(nullptr, hdbc, nullptr).state, "S1000");
      EXPECT_EQ(host_.connects(), connects);
      if (g.Chance(30)) {
        // SQLBrowseConnect refuses it the same way.
        std::string buffer = d.text;
        SQLCHAR request[256] = {};
        SQLSMALLINT length = 0;
        EXPECT_EQ(SQLBrowseConnect(hdbc, reinterpret_cast<SQLCHAR*>(buffer.data()),
                                   static_cast<SQLSMALLINT>(buffer.size()), request, sizeof request,
                                   &length),
                  SQL_ERROR);
        EXPECT_EQ(ErrorOf(nullptr, hdbc, nullptr).state, "S1000");
      }
    } else if (const Settings want = Model(d.attributes);
               !qx::shared::IsHostLibraryList(want.database)) {
      // A library list that is not host library names is refused before the
      // sign-on: it would be written into every query's text.
      EXPECT_EQ(rc, SQL_ERROR);
      EXPECT_EQ(ErrorOf(nullptr, hdbc, nullptr).state, "08001");
      EXPECT_EQ(host_.connects(), connects);
    } else {
      ASSERT_EQ(rc, SQL_SUCCESS) << ErrorOf(nullptr, hdbc, nullptr).state;
      ExpectSettings(hdbc, want, out);
      EXPECT_EQ(SQLDisconnect(hdbc), SQL_SUCCESS);
      // The completed string, handed back on a fresh connection, signs on
      // with the same settings (in the upper case the first one stored).
      EXPECT_EQ(SQLFreeConnect(hdbc), SQL_SUCCESS);
      hdbc = NewConnection(henv_);
      WriteFile("user-odbc.ini", kDataSources);
      Drawn again;
      again.text = out;
      std::string out_again;
      ASSERT_EQ(Drive(hdbc, again, out_again), SQL_SUCCESS) << out;
      Settings upper{want.dsn, Upper(want.user), Upper(want.password), Upper(want.database)};
      ExpectSettings(hdbc, upper, out_again);
      EXPECT_EQ(out_again, out);
      EXPECT_EQ(SQLDisconnect(hdbc), SQL_SUCCESS);
    }
    EXPECT_EQ(SQLFreeConnect(hdbc), SQL_SUCCESS);
  }
}

}  // namespace
}  // namespace qx::driver::testing
