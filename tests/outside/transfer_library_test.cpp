// RISPEL32 against the simulated host over loopback: the calls, kinds and
// results its callers rely on, records served as they read them, refusals
// with their messages, sign-on per request, the end of the conversation and
// the upload.
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "contract/rispel32.h"
#include "tests/hostsim/host_client.h"

namespace {

using qx::hostsim::testing::HostProcess;
using qx::hostsim::testing::TempDir;

constexpr char kSystem[] = "HOSTSYS";
constexpr char kUser[] = "tester";
constexpr char kPassword[] = "Secret9";
constexpr uint32_t kCcsid = 37;

class TransferLibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(windir());
    std::ofstream(script()) << "CREATE COLLECTION UPL;\n"
                               "CREATE TABLE UPL.ORDERS (NUM INTEGER NOT NULL, "
                               "NOTE VARCHAR(8), AMOUNT DECIMAL(5,2), DAY DATE);\n"
                               "INSERT INTO UPL.ORDERS VALUES (1, 'old', 1.00, '2020-01-01');\n"
                               "GRANT SELECT, INSERT, DELETE ON UPL.ORDERS TO TESTER;\n";
    ASSERT_TRUE(host_.Start(dir_.path() + "/data", {"--sample", "--script", script(), "--user",
                                                    std::string("TESTER:") + kPassword}))
        << host_.ErrorOutput();
    std::ofstream(windir() + "/ROUTER.INI") << "[Locations]\n"
                                            << kSystem << "=127.0.0.1:" << host_.port() << "\n";
    setenv("QX400_WINDIR", windir().c_str(), 1);
  }
  void TearDown() override {
    int32_t none = -1;
    STF_Request(0, "", "", "", "", kStfEndConversation, "", 0, 0, &none);
  }

  std::string windir() const { return dir_.path() + "/windir"; }
  std::string script() const { return dir_.path() + "/upload.sql"; }

  int16_t Start(const std::string& text, int32_t& handle, const char* password = kPassword,
                const char* system = kSystem) {
    handle = -1;
    return STF_Request(1, "LU1", system, kUser, password, kStfStart, text.c_str(), kCcsid, 4096,
                       &handle);
  }
  void Close(int32_t handle) {
    STF_Request(1, "LU1", kSystem, kUser, kPassword, kStfEndData, "", kCcsid, 0, &handle);
    STF_Request(1, "LU1", kSystem, kUser, kPassword, kStfRelease, "", kCcsid, 0, &handle);
  }
  std::string Message(int32_t handle) {
    void* data = nullptr;
    uint16_t* length = nullptr;
    if (STF_Fetch(handle, kStfMessage, &data, &length) != kStfOk) return "";
    return std::string(static_cast<const char*>(data), *length);
  }
  std::string Ansi(int32_t handle, const uint8_t* p, size_t n) {
    std::string s(reinterpret_cast<const char*>(p), n);
    STF_EbcdicToAnsi(handle, s.data(), s.data(), static_cast<uint16_t>(n));
    return s;
  }

  TempDir dir_;
  HostProcess host_;
};

TEST_F(TransferLibraryTest, QueryDescriptionsAndRecordsAsTheDriverReadsThem) {
  int32_t h;
  ASSERT_EQ(Start(" OPTIONS  TIMFMT(ISO)  TIMSEP('.')  DATFMT(ISO)  DATSEP('-') ", h), kStfOk);
  ASSERT_EQ(Start("SELECT CUSNUM, LSTNAM, BALDUE FROM QIWS/QCUSTCDT WHERE CUSNUM = 110234", h),
            kStfOk);
  ASSERT_GT(h, 0);
  void* data = nullptr;
  uint16_t* length = nullptr;
  struct Expected {
    uint8_t type;
    const char* name;
    int length;  // signed byte for types 1, 3, 4; else 16-bit in machine order
    int scale;
  } expected[] = {{3, "CUSNUM", 6, 0}, {2, "LSTNAM", 8, 0}, {3, "BALDUE", 6, 2}};
  for (const Expected& e : expected) {
    ASSERT_EQ(STF_Fetch(h, kStfNextDescription, &data, &length), kStfOk) << e.name;
    ASSERT_EQ(*length, 35);
    const auto* d = static_cast<const uint8_t*>(data);
    EXPECT_EQ(d[0], e.type) << e.name;
    if (e.type == 2) {
      uint16_t l;
      std::memcpy(&l, d + 1, sizeof l);
      EXPECT_EQ(l, e.length) << e.name;
    } else {
      EXPECT_EQ(static_cast<int8_t>(d[1]), e.length) << e.name;
      EXPECT_EQ(static_cast<int8_t>(d[2]), e.scale) << e.name;
    }
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(d + 3), 30),
              std::string(e.name) + std::string(30 - std::strlen(e.name), ' '));
  }
  EXPECT_EQ(STF_Fetch(h, kStfNextDescription, &data, &length), kStfEndOfData);

  ASSERT_EQ(STF_Fetch(h, kStfNextRecord, &data, &length), kStfOk);
  auto* r = static_cast<uint8_t*>(data);
  ASSERT_EQ(length[0], 6 + 8 + 6 + 3);  // fields, then one null-map byte each
  EXPECT_EQ(std::vector<uint8_t>(r, r + 6),
            (std::vector<uint8_t>{0xF1, 0xF1, 0xF0, 0xF2, 0xF3, 0xF4}));
  EXPECT_EQ(std::vector<uint8_t>(r + 20, r + 23), (std::vector<uint8_t>(3, 0xF0)));
  // The driver converts text in place inside the record.
  ASSERT_EQ(STF_EbcdicToAnsi(h, r + 6, r + 6, 8), kStfOk);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(r + 6), 8), "Marlowe ");
  EXPECT_EQ(STF_Fetch(h, kStfNextRecord, &data, &length), kStfEndOfData);
  EXPECT_EQ(STF_Fetch(h, kStfNextRecord, &data, &length), kStfEndOfData);
  Close(h);
  EXPECT_EQ(STF_Fetch(h, kStfNextRecord, &data, &length), kStfUnknownHandle);
}

TEST_F(TransferLibraryTest, RecordStaysValidUntilTheNextCallOnItsHandle) {
  int32_t a, b;
  ASSERT_EQ(Start("SELECT ROWNUM, LABEL FROM TESTLIB/BIGTABLE", a), kStfOk);
  ASSERT_EQ(Start("SELECT ROWNUM FROM TESTLIB/BIGTABLE", b), kStfOk);
  void* data = nullptr;
  uint16_t* length = nullptr;
  ASSERT_EQ(STF_Fetch(a, kStfNextRecord, &data, &length), kStfOk);
  auto* record = static_cast<uint8_t*>(data);
  std::vector<uint8_t> copy(record, record + length[0]);
  for (int i = 0; i < 3000; ++i) {  // several batches on the other handle
    void* other = nullptr;
    uint16_t* otherLength = nullptr;
    ASSERT_EQ(STF_Fetch(b, kStfNextRecord, &other, &otherLength), kStfOk) << i;
  }
  EXPECT_EQ(std::vector<uint8_t>(record, record + copy.size()), copy);
  EXPECT_EQ(length[0], copy.size());
  ASSERT_EQ(STF_Fetch(a, kStfNextRecord, &data, &length), kStfOk);
  EXPECT_EQ(static_cast<uint8_t*>(data)[3], 2);  // ROWNUM 2, big-endian
  Close(a);
  Close(b);
}

TEST_F(TransferLibraryTest, CatalogRecordsComeWithTheLengthsTheirReadersUse) {
  struct Case {
    const char* text;
    size_t length_index;
    uint16_t length;
    const char* starts;
  } cases[] = {
      {"EXTRACT TABLES ", 0, 4, "QIWS"},
      {"EXTRACT TABLES QIWS/", 0, 21, "QIWS/QCUSTCDT        "},
      {"EXTRACT TABLES QIWS/", 2, 75, "QIWS/QCUSTCDT"},
      {"EXTRACT TABLES(AUT) QIWS/", 3, 82, "QIWS/QCUSTCDT"},
      {"EXTRACT COLUMNS QIWS/QCUSTCDT", 6, 74, "CUSNUM    ZONED"},
  };
  for (const Case& c : cases) {
    int32_t h;
    ASSERT_EQ(Start(c.text, h), kStfOk) << c.text;
    void* data = nullptr;
    uint16_t* length = nullptr;
    EXPECT_EQ(STF_Fetch(h, kStfNextDescription, &data, &length), kStfEndOfData) << c.text;
    ASSERT_EQ(STF_Fetch(h, kStfNextRecord, &data, &length), kStfOk) << c.text;
    EXPECT_EQ(length[c.length_index], c.length) << c.text;
    EXPECT_EQ(Ansi(h, static_cast<uint8_t*>(data), std::strlen(c.starts)), c.starts) << c.text;
    Close(h);
  }
}

TEST_F(TransferLibraryTest, SelectsOutsideTheTransferSubsetAreRefusedWithTheirMessage) {
  struct Case {
    const char* sql;
    const char* id;
  } cases[] = {
      {"SELECT DBL FROM TESTLIB/ALLTYPES", "WS2506"},
      {"SELECT SGL FROM TESTLIB/ALLTYPES", "WS2506"},
      {"SELECT ID FROM TESTLIB/ALLTYPES UNION SELECT ID FROM TESTLIB/ALLTYPES", "WS2553"},
      {"SELECT ID FROM TESTLIB/ALLTYPES WHERE ID IN (SELECT ROWNUM FROM TESTLIB/BIGTABLE)",
       "WS2560"},
  };
  for (const Case& c : cases) {
    int32_t h;
    EXPECT_EQ(Start(c.sql, h), kStfRefused) << c.sql;
    EXPECT_EQ(h, -1) << c.sql;
    EXPECT_NE(Message(h).find(c.id), std::string::npos) << c.sql;
  }
  // A refused request leaves the conversation usable.
  int32_t h;
  EXPECT_EQ(Start("SELECT ID FROM TESTLIB/ALLTYPES", h), kStfOk);
  Close(h);
}

TEST_F(TransferLibraryTest, BadPasswordIsRefusedAndNeverEchoed) {
  int32_t h;
  EXPECT_EQ(Start("EXTRACT TABLES ", h, "Wrong77"), kStfRefused);
  EXPECT_EQ(h, -1);
  std::string message = Message(h);
  EXPECT_NE(message.find("CPF22E2"), std::string::npos);
  EXPECT_EQ(message.find("Wrong77"), std::string::npos);
  // Signed on with the right password, a later request with a wrong one is
  // refused too: every request is checked.
  ASSERT_EQ(Start("EXTRACT TABLES ", h), kStfOk);
  Close(h);
  EXPECT_EQ(Start("EXTRACT TABLES ", h, "Wrong77"), kStfRefused);
}

TEST_F(TransferLibraryTest, RequestAfterTheConversationEnded) {
  int32_t h;
  ASSERT_EQ(Start("SELECT ROWNUM FROM TESTLIB/BIGTABLE", h), kStfOk);
  int32_t none = -1;
  ASSERT_EQ(STF_Request(0, "", "", "", "", kStfEndConversation, "", 0, 0, &none), kStfOk);
  void* data = nullptr;
  uint16_t* length = nullptr;
  EXPECT_EQ(STF_Fetch(h, kStfNextRecord, &data, &length), kStfUnknownHandle);
  EXPECT_EQ(STF_Request(1, "", kSystem, kUser, kPassword, kStfEndData, "", kCcsid, 0, &h),
            kStfUnknownHandle);
  // Ending again is harmless; a new request opens a new conversation.
  EXPECT_EQ(STF_Request(0, "", "", "", "", kStfEndConversation, "", 0, 0, &none), kStfOk);
  int32_t again;
  ASSERT_EQ(Start("SELECT ROWNUM FROM TESTLIB/BIGTABLE WHERE ROWNUM = 7", again), kStfOk);
  EXPECT_NE(again, h);
  ASSERT_EQ(STF_Fetch(again, kStfNextRecord, &data, &length), kStfOk);
  EXPECT_EQ(static_cast<uint8_t*>(data)[3], 7);
  Close(again);
}

TEST_F(TransferLibraryTest, RequestOfALostConversationIsNotServedByItsReplacement) {
  int32_t lost;
  ASSERT_EQ(Start("SELECT ROWNUM FROM TESTLIB/BIGTABLE WHERE ROWNUM = 1", lost), kStfOk);
  // The host goes away and comes back elsewhere; the next request opens a
  // new conversation, whose request handles start again on the host.
  host_.Stop();
  ASSERT_TRUE(host_.Start(dir_.path() + "/data", {"--user", std::string("TESTER:") + kPassword}));
  std::ofstream(windir() + "/ROUTER.INI") << "[Locations]\n"
                                          << kSystem << "=127.0.0.1:" << host_.port() << "\n";
  int32_t fresh;
  ASSERT_EQ(Start("SELECT ROWNUM FROM TESTLIB/BIGTABLE WHERE ROWNUM = 2", fresh), kStfOk);
  void* data = nullptr;
  uint16_t* length = nullptr;
  EXPECT_EQ(STF_Fetch(lost, kStfNextRecord, &data, &length), kStfConversationLost);
  ASSERT_EQ(STF_Fetch(fresh, kStfNextRecord, &data, &length), kStfOk);
  EXPECT_EQ(static_cast<uint8_t*>(data)[3], 2);
  Close(lost);
  Close(fresh);
}

TEST_F(TransferLibraryTest, ArgumentAndPartnerFailures) {
  int32_t h;
  EXPECT_EQ(Start("EXTRACT TABLES ", h, kPassword, "NOWHERE"), kStfUnknownSystem);
  EXPECT_EQ(STF_Request(1, "", kSystem, kUser, kPassword, kStfStart, "EXTRACT TABLES ", kCcsid, 0,
                        nullptr),
            kStfBadArgument);
  EXPECT_EQ(STF_Request(1, "", kSystem, kUser, kPassword, 3, "", kCcsid, 0, &h), kStfBadArgument);
  ASSERT_EQ(Start("EXTRACT TABLES ", h), kStfOk);
  EXPECT_EQ(STF_Fetch(h, kStfNextRecord, nullptr, nullptr), kStfBadArgument);
  void* data = nullptr;
  uint16_t* length = nullptr;
  EXPECT_EQ(STF_Fetch(h, 99, &data, &length), kStfBadArgument);
  EXPECT_EQ(STF_Send(h, nullptr, 4), kStfBadArgument);
  Close(h);
  EXPECT_EQ(STF_Fetch(777777, kStfNextRecord, &data, &length), kStfUnknownHandle);
}

TEST_F(TransferLibraryTest, UploadReplacesTheFileWithTheSentRecords) {
  int32_t h;
  ASSERT_EQ(Start("OPTIONS  DATFMT(ISO) ", h), kStfOk);
  ASSERT_EQ(Start("REPLACE NUM, NOTE, AMOUNT, DAY INTO UPL/ORDERS", h), kStfOk);
  void* data = nullptr;
  uint16_t* length = nullptr;
  std::vector<std::vector<uint8_t>> descriptions;
  while (STF_Fetch(h, kStfNextDescription, &data, &length) == kStfOk)
    descriptions.emplace_back(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + 35);
  ASSERT_EQ(descriptions.size(), 4u);
  EXPECT_EQ(descriptions[2][0], 4);
  EXPECT_EQ(descriptions[2][1], 5);  // a packed field's precision for the upload
  EXPECT_EQ(descriptions[1][34] & 0x40, 0x40);

  std::vector<uint8_t> record = {0, 0, 0, 42, 0, 3};
  std::string note = "new     ";
  std::vector<uint8_t> text(8);
  STF_ASCIIToEbcdic(h, text.data(), note.data(), 8);
  record.insert(record.end(), text.begin(), text.end());
  record.insert(record.end(), {0x12, 0x34, 0x5F});  // 123.45
  std::string day = "2024-02-29";
  std::vector<uint8_t> dayBytes(10);
  STF_ASCIIToEbcdic(h, dayBytes.data(), day.data(), 10);
  record.insert(record.end(), dayBytes.begin(), dayBytes.end());
  record.insert(record.end(), 4, 0xF0);
  EXPECT_EQ(STF_Send(h, record.data(), static_cast<uint16_t>(record.size())), kStfOk);
  EXPECT_EQ(STF_Send(h, record.data(), 5), kStfRefused);
  EXPECT_NE(Message(h).find("WS9010"), std::string::npos);
  EXPECT_EQ(STF_Request(1, "", kSystem, kUser, kPassword, kStfEndData, "", kCcsid, 0, &h), kStfOk);
  EXPECT_EQ(STF_Request(1, "", kSystem, kUser, kPassword, kStfCommit, "", kCcsid, 0, &h), kStfOk);

  int32_t q;
  ASSERT_EQ(Start("SELECT NUM, AMOUNT FROM UPL/ORDERS", q), kStfOk);
  ASSERT_EQ(STF_Fetch(q, kStfNextRecord, &data, &length), kStfOk);
  auto* r = static_cast<uint8_t*>(data);
  EXPECT_EQ(r[3], 42);
  EXPECT_EQ(std::vector<uint8_t>(r + 4, r + 7), (std::vector<uint8_t>{0x12, 0x34, 0x5F}));
  EXPECT_EQ(STF_Fetch(q, kStfNextRecord, &data, &length), kStfEndOfData);  // the old row is gone
  Close(q);
}

TEST_F(TransferLibraryTest, TraceRecordsCallsButNeverThePassword) {
  std::string trace = windir() + "/TRANSFER.TRC";
  STF_Init(1, 1, "\\TRANSFER.TRC");
  int32_t h;
  ASSERT_EQ(Start("EXTRACT TABLES ", h), kStfOk);
  Close(h);
  Start("EXTRACT TABLES ", h, "Wrong77");
  STF_Init(0, 0, "");
  std::ifstream in(trace);
  std::stringstream content;
  content << in.rdbuf();
  EXPECT_NE(content.str().find("STF_Request kind 1"), std::string::npos);
  EXPECT_NE(content.str().find("ATTACH"), std::string::npos);
  EXPECT_EQ(content.str().find(kPassword), std::string::npos);
  EXPECT_EQ(content.str().find("Wrong77"), std::string::npos);
}

}  // namespace
