// The rules of the environment test that need no host: the Database cut,
// the router choice, the host code page, the transfer result texts, and the
// guarded calls of a table whose libraries are missing.
#include <gtest/gtest.h>

#include "assistant/environment_test_dialog.h"
#include "assistant/secret_text.h"
#include "assistant/test_library_table.h"

namespace qx::assistant {
namespace {

TEST(EnvironmentTestParts, DatabaseValueIsCutToItsLibrary) {
  const struct {
    const char* database;
    const char* collection;
  } cases[] = {
      {"QIWS/QCUSTCDT", "QIWS"}, {"LIB.X,Y", "LIB"}, {"A,B/C", "A"}, {"ABC", "ABC"},
      {"/QIWS", "/QIWS"},        {"/A,B", "/A"},     {"", ""},       {"LIB,", "LIB"},
  };
  for (const auto& c : cases) EXPECT_EQ(CutDatabaseName(c.database), c.collection) << c.database;
}

TEST(EnvironmentTestParts, RouterValueChoosesTheRouterKind) {
  const struct {
    const char* router;
    const char* query_type;
    int index;
    std::uint16_t kind;
    const char* name;
  } cases[] = {
      {"1 - VL/Router", "", 1, 1, "Vorlane Router"},
      {"0 - MS SNA Server", "", 0, 2, "SNA Server"},
      {"4 - RUMBA Router", "", 4, 3, "RUMBA Router"},
      {"2 - Client Access", "", 2, 0, ""},
      {"3 - PC Support", "", 3, 0, ""},
      {"2 - Client Access", "3 - Remote SQL", 1, 1, "Vorlane Router"},
      {"", "3 - Remote SQL", 1, 1, "Vorlane Router"},
      {"", "0 - Automatic", -1, 0, ""},
      {"1 - vl/router", "", -1, 0, ""},  // the search is case-sensitive
      {"0 - MS SNA Server 4 - RUMBA Router", "", 4, 3, "RUMBA Router"},  // a later match wins
  };
  for (const auto& c : cases) {
    const int index = RouterIndexOf(c.router, c.query_type);
    EXPECT_EQ(index, c.index) << c.router << " / " << c.query_type;
    EXPECT_EQ(RouterKindOf(index), c.kind) << c.router;
    EXPECT_EQ(RouterNameOf(RouterKindOf(index)), c.name) << c.router;
  }
}

TEST(EnvironmentTestParts, HostCodePageIsTheDataSourcesOwn) {
  const struct {
    const char* value;
    std::uint16_t ccsid;
  } cases[] = {{"273", 273}, {"037", 37},  {" 500 - Belgian", 500}, {"", 37}, {"0", 37},
               {"x", 37},    {"99999", 37}};
  for (const auto& c : cases) EXPECT_EQ(HostCodePageOf(c.value), c.ccsid) << c.value;
}

TEST(EnvironmentTestParts, TransferResultCodesReadAsTheirTexts) {
  const struct {
    std::int16_t code;
    bool known;
    const char* text;
  } cases[] = {
      {0, true, "The previous operation was successful."},
      {4, true, "Invalid user ID or password"},
      {5, true, "Error in Transfer request."},
      {9, true, "No more data to fetch."},
      {256, true, "Invalid pointer to coversation."},
      // A host that cannot be reached or stays silent is told as such.
      {13, true, "The host could not be reached, or the conversation failed."},
      {14, true, "The host did not answer within the partner wait; the conversation was ended."},
      {12, false, "Undefined Transfer error"},
      {15, false, "Undefined Transfer error"},
      {-1, false, "Undefined Transfer error"},
      {kTransferCallMissing, false, "Undefined Transfer error"},
  };
  for (const auto& c : cases) {
    std::string text;
    EXPECT_EQ(CEnvironmentTestDialog::TransferErrorText(c.code, text), c.known) << c.code;
    EXPECT_EQ(text, c.text) << c.code;
  }
}

TEST(EnvironmentTestParts, GuardedCallsOfMissingLibrariesAnswerTheirFailureValues) {
  TestLibraryTable table;
  table.Bind(nullptr, nullptr);
  std::int32_t handle = 7;
  void* data = nullptr;
  std::uint16_t* length = nullptr;
  EXPECT_EQ(table.StfRequest(1, "", "SYS", "U", "P", 1, "SELECT", 37, 32767, &handle),
            kTransferCallMissing);
  EXPECT_EQ(kTransferCallMissing, -26215);
  EXPECT_EQ(table.StfFetch(handle, 3, &data, &length), kTransferCallMissing);
  EXPECT_EQ(table.DrdaConnect(1, "", "", "", "", "", "", "", "", "", "", &handle, 37, 0, 32767, 1),
            kDrdaCallMissing);
  EXPECT_EQ(table.DrdaPrepareSelect(handle, "SELECT", nullptr, nullptr), kDrdaCallMissing);
  EXPECT_EQ(table.DrdaSelect(handle, 1), kDrdaCallMissing);
  EXPECT_EQ(table.DrdaFetch(handle, 1, nullptr, nullptr), kDrdaCallMissing);
  EXPECT_EQ(table.DrdaClose(handle, 1, 1), kDrdaCallMissing);
  EXPECT_EQ(table.DrdaDisconnect(handle), kDrdaCallMissing);
  char message[8] = "unset";
  std::uint16_t size = sizeof message;
  EXPECT_EQ(table.DrdaErrorMsg(message, &size), kDrdaCallMissing);
  EXPECT_STREQ(message, "unset");
  EXPECT_EQ(handle, 7);  // nothing was called
  // The trace set-ups call nothing either.
  table.SetUpTransferTrace();
  table.SetUpDrdaTrace();
}

TEST(EnvironmentTestParts, SecretsLeaveNoCopyBehind) {
  // The caller's copy is overwritten when the secret takes it over, and the
  // secret's own bytes when it is wiped; both buffers stay allocated here, so
  // their old bytes can be looked at.
  std::string typed = "PASSWORD1";
  typed.reserve(64);
  const char* typed_bytes = typed.data();
  SecretText secret;
  secret.Assign(typed);
  EXPECT_TRUE(typed.empty());
  EXPECT_EQ(std::string(typed_bytes, 9), std::string(9, '\0'));
  EXPECT_EQ(secret.view(), "PASSWORD1");
  const char* kept = secret.data();
  secret.Wipe();
  EXPECT_TRUE(secret.empty());
  EXPECT_EQ(std::string(kept, 9), std::string(9, '\0'));
}

}  // namespace
}  // namespace qx::assistant
