// RISPEL32 against a broken or hostile host (a scripted partner): a fetch
// reply that is cut, malformed, refused, silent, endless or too long is an
// error that lasts until the request ends, never a shorter result; every
// wait ends within the partner wait.
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "contract/rispel32.h"
#include "outside/rispel/transfer_wire.h"
#include "outside/testing/appc_test_partner.h"
#include "tests/outside/transfer_script.h"

namespace {

namespace fs = std::filesystem;
namespace wire = qx::transfer::wire;
using qx::outside::testing::AppcTestPartner;
using Then = AppcTestPartner::Then;
using qx::transfer::testing::Batch;
using qx::transfer::testing::Bytes;
using qx::transfer::testing::EndConversation;
using qx::transfer::testing::EndData;
using qx::transfer::testing::FetchRecord;
using qx::transfer::testing::kPassword;
using qx::transfer::testing::kUser;
using qx::transfer::testing::MakeWindowsDirectory;
using qx::transfer::testing::Message;
using qx::transfer::testing::PartnerSettings;
using qx::transfer::testing::Release;
using qx::transfer::testing::Row;
using qx::transfer::testing::StartQuery;
using qx::transfer::testing::StartReply;
using qx::transfer::testing::WriteRouterIni;

// A description as the host sends it (16-bit lengths big-endian).
wire::Description Field(uint8_t type, uint8_t byte1, uint8_t byte2, uint8_t flags = 0) {
  wire::Description d{};
  d[wire::kDescType] = type;
  d[1] = byte1;
  d[2] = byte2;
  for (size_t i = 0; i < wire::kDescNameWidth; ++i) d[wire::kDescName + i] = 0x40;
  d[wire::kDescName] = 0xC6;  // "F"
  d[wire::kDescFlagsReceived] = flags;
  d[wire::kDescFlags] = flags;
  return d;
}

Bytes StartReplyWith(const std::vector<wire::Description>& fields) {
  wire::MessageWriter w;
  w.U8(static_cast<uint8_t>(wire::Status::kOk));
  w.U32(7);
  w.U16(static_cast<uint16_t>(fields.size()));
  for (const wire::Description& d : fields) w.Raw(d.data(), d.size());
  return w.Take();
}

// Five fields: INTEGER, VARCHAR(3) (nullable), DECIMAL(5,2) (3 packed
// bytes), NUMERIC(3,2) (3 zoned digits), CHAR(2) (nullable).
const std::vector<wire::Description> kFiveFields = {
    Field(wire::kTypeBinary, 4, 0),
    Field(wire::kTypeCharacter, 0, 3, wire::kFlagVarying | wire::kFlagNullable),
    Field(wire::kTypePacked, 3, 2),
    Field(wire::kTypeZoned, 3, 2),
    Field(wire::kTypeCharacter, 0, 2, wire::kFlagNullable),
};
// Offsets of the five values, and of the null map.
constexpr size_t kVarcharAt = 4, kPackedAt = 9, kZonedAt = 12, kNullMapAt = 17;

// A record of the five fields: 7, "AB", 1.25, -1.25, "XY", all values.
Bytes FiveFieldRecord() {
  return {0,    0,    0,    7,    0,    2,    0xC1, 0xC2, 0x40, 0x00, 0x12,
          0x5C, 0xF1, 0xF2, 0xD5, 0xE7, 0xE8, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0};
}

class TransferFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = MakeWindowsDirectory("qx-transfer-faults");
    ASSERT_FALSE(dir_.empty());
    uint16_t port = partner_.Start();
    ASSERT_NE(port, 0);
    WriteRouterIni(dir_, port, 1);
  }
  void TearDown() override {
    EndConversation();
    partner_.Stop();
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // The host's records 1 and 2 are read, and the answer the partner sent
  // out of turn after them fails every later fetch, the request's message
  // saying so; the host saw `turns` requests.
  void ExpectOutOfTurnAfterTwoRows(size_t turns) {
    int32_t h = -1;
    ASSERT_EQ(StartQuery(h), kStfOk);
    Bytes record;
    ASSERT_EQ(FetchRecord(h, &record), kStfOk);
    EXPECT_EQ(record, Row(1));
    ASSERT_EQ(FetchRecord(h, &record), kStfOk);
    EXPECT_EQ(record, Row(2));
    // The copy has surely arrived by now.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(FetchRecord(h), kStfProtocolError);
    EXPECT_EQ(FetchRecord(h), kStfProtocolError);
    EXPECT_NE(Message(h).find("out of turn"), std::string::npos) << Message(h);
    EXPECT_EQ(partner_.Turns().size(), turns);
  }

  fs::path dir_;
  AppcTestPartner partner_{PartnerSettings()};
};

TEST_F(TransferFaults, AFaultyFetchReplyFailsTheRequestUntilItEnds) {
  struct Case {
    const char* name;
    AppcTestPartner::Reply reply;
    Then then;
    int16_t code;
    const char* message;
  };
  Bytes good = Batch({Row(3), Row(4)}, 0);
  Bytes cut(good.begin(), good.begin() + static_cast<long>(good.size() / 2));
  Bytes trailing = good;
  trailing.push_back(0);
  wire::MessageWriter refusal;
  refusal.U8(static_cast<uint8_t>(wire::Status::kRefused));
  refusal.Text("SQL0901 System error.");
  Bytes pastEnd;
  {
    wire::MessageWriter w;
    w.U8(0);
    w.U16(1);
    w.PutRecord(wire::Record{{9}, Row(3)});  // a field ending past the record
    w.U8(0);
    pastEnd = w.Take();
  }
  // Five full records of garbage: longer than any fetch reply may be.
  AppcTestPartner::Reply flood(5, Bytes(65536, 0xF0));
  const Case cases[] = {
      {"a reply cut in the middle", {cut}, Then::kPassTurn, kStfProtocolError, "could not be read"},
      {"fewer records than counted",
       {Batch({Row(3), Row(4)}, 0, 3)},
       Then::kPassTurn,
       kStfProtocolError,
       "could not be read"},
      {"bytes after the last flag",
       {trailing},
       Then::kPassTurn,
       kStfProtocolError,
       "could not be read"},
      {"an empty batch that is not the last",
       {Batch({}, 0)},
       Then::kPassTurn,
       kStfProtocolError,
       "could not be read"},
      {"a record longer than its description",
       {Batch({Bytes(6, 0)}, 0)},
       Then::kPassTurn,
       kStfProtocolError,
       "could not be read"},
      {"a field length past the record",
       {pastEnd},
       Then::kPassTurn,
       kStfProtocolError,
       "could not be read"},
      {"a query record with field lengths",
       {[] {
         wire::MessageWriter w;
         w.U8(0);
         w.U16(1);
         w.PutRecord(wire::Record{{5}, Row(3)});
         w.U8(0);
         return w.Take();
       }()},
       Then::kPassTurn,
       kStfProtocolError,
       "could not be read"},
      {"a status the protocol lacks",
       {{0x42}},
       Then::kPassTurn,
       kStfProtocolError,
       "could not be read"},
      {"a refusal in the middle of the records",
       {refusal.Take()},
       Then::kPassTurn,
       kStfRefused,
       "SQL0901 System error."},
      {"the stream closes in the middle",
       {cut},
       Then::kHangUp,
       kStfConversationLost,
       "Conversation with the host was lost."},
      {"the host falls silent", {}, Then::kStall, kStfTimedOut, "sent nothing"},
      {"the host sends only empty records",
       {cut},
       Then::kEmptyRecords,
       kStfTimedOut,
       "did not come whole"},
      {"the host drips a byte at a time", {cut}, Then::kDrip, kStfTimedOut, "did not come whole"},
      {"a reply longer than a fetch may hold", flood, Then::kPassTurn, kStfProtocolError,
       "longer than"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    partner_.QueueReply({StartReply()});
    partner_.QueueReply({Batch({Row(1), Row(2)}, 0)});
    partner_.QueueReply(c.reply, c.then);
    int32_t h = -1;
    ASSERT_EQ(StartQuery(h), kStfOk);
    Bytes record;
    ASSERT_EQ(FetchRecord(h, &record), kStfOk);
    EXPECT_EQ(record, Row(1));
    ASSERT_EQ(FetchRecord(h), kStfOk);
    EXPECT_EQ(FetchRecord(h), c.code);
    // The rows that were not received never read as the end of the data.
    for (int again = 0; again < 3; ++again) EXPECT_EQ(FetchRecord(h), c.code);
    EXPECT_NE(Message(h).find(c.message), std::string::npos) << Message(h);
    EndData(h);
    Release(h);
    EXPECT_EQ(FetchRecord(h), kStfUnknownHandle);
    EndConversation();
  }
}

TEST_F(TransferFaults, AFaultyStartReplyOpensNothing) {
  struct Case {
    const char* name;
    Bytes reply;
  };
  Bytes start = StartReply();
  Bytes cut(start.begin(), start.begin() + 20);
  Bytes trailing = start;
  trailing.push_back(1);
  Bytes badRefusal = {static_cast<uint8_t>(wire::Status::kRefused), 0, 40, 'x'};
  // Descriptions that cannot be laid out or read: a length of no bytes or
  // a negative one, a decimal scale beyond its digits or below 0, a negative
  // scale of a binary field.
  auto described = [](wire::Description d) { return StartReplyWith({Field(1, 4, 0), d}); };
  for (const Case& c :
       {Case{"cut in a description", cut}, Case{"bytes after the last", trailing},
        Case{"a refusal whose message is cut", badRefusal}, Case{"an unknown status", {0x77}},
        Case{"a binary field of no bytes", described(Field(wire::kTypeBinary, 0, 0))},
        Case{"a binary field of length 80", described(Field(wire::kTypeBinary, 0x80, 0))},
        Case{"a binary field of length FF", described(Field(wire::kTypeBinary, 0xFF, 0))},
        Case{"a zoned field of no digits", described(Field(wire::kTypeZoned, 0, 0))},
        Case{"a packed field of length 80", described(Field(wire::kTypePacked, 0x80, 0))},
        Case{"a character field of no bytes", described(Field(wire::kTypeCharacter, 0, 0))},
        Case{"a varying field of no bytes",
             described(Field(wire::kTypeCharacter, 0, 0, wire::kFlagVarying))},
        Case{"a date of no bytes", described(Field(wire::kTypeDate, 0, 0))},
        Case{"a zoned scale above its digits", described(Field(wire::kTypeZoned, 7, 8))},
        Case{"a zoned scale of 127", described(Field(wire::kTypeZoned, 7, 127))},
        Case{"a negative zoned scale", described(Field(wire::kTypeZoned, 7, 0xFF))},
        Case{"a packed scale above its digits", described(Field(wire::kTypePacked, 6, 12))},
        Case{"a packed scale of 127", described(Field(wire::kTypePacked, 6, 127))},
        Case{"a negative packed scale", described(Field(wire::kTypePacked, 6, 0x80))},
        Case{"a negative binary scale", described(Field(wire::kTypeBinary, 4, 0xFE))},
        // A binary field holds 5 digits in 2 bytes, 10 in 4.
        Case{"a binary scale of 6 on 2 bytes", described(Field(wire::kTypeBinary, 2, 6))},
        Case{"a binary scale of 11 on 4 bytes", described(Field(wire::kTypeBinary, 4, 11))},
        Case{"a binary scale of 64", described(Field(wire::kTypeBinary, 4, 64))},
        Case{"a binary scale of 127", described(Field(wire::kTypeBinary, 4, 127))},
        // Flags of the form only; a length prefix only before character data
        // and bytes.
        Case{"a flag 20", described(Field(wire::kTypeCharacter, 0, 4, 0x20))},
        Case{"a flag 01", described(Field(wire::kTypeCharacter, 0, 4, 0x81))},
        Case{"a varying binary field",
             described(Field(wire::kTypeBinary, 4, 0, wire::kFlagVarying))},
        Case{"a varying packed field",
             described(Field(wire::kTypePacked, 3, 2, wire::kFlagVarying))},
        Case{"a varying zoned field", described(Field(wire::kTypeZoned, 3, 2, wire::kFlagVarying))},
        Case{"a varying date", described(Field(wire::kTypeDate, 0, 10, wire::kFlagVarying))},
        Case{"a binary field of 3 bytes", described(Field(wire::kTypeBinary, 3, 0))},
        Case{"a binary field of 8 bytes", described(Field(wire::kTypeBinary, 8, 0))},
        Case{"a date of 4 characters", described(Field(wire::kTypeDate, 0, 4))},
        Case{"a date of 9 characters", described(Field(wire::kTypeDate, 0, 9))},
        Case{"a time of 7 characters", described(Field(wire::kTypeTime, 0, 7))},
        Case{"a timestamp of 19 characters", described(Field(wire::kTypeTimestamp, 0, 19))},
        Case{"a type 9", described(Field(9, 0, 4))}, Case{"a type 10", described(Field(10, 0, 4))},
        Case{"a type 14", described(Field(14, 0, 4))},
        Case{"a type 16", described(Field(16, 0, 4))},
        Case{"a type FF", described(Field(0xFF, 0, 4))}}) {
    SCOPED_TRACE(c.name);
    partner_.QueueReply({c.reply});
    int32_t h = 12345;
    EXPECT_EQ(StartQuery(h), kStfProtocolError);
    EXPECT_EQ(h, -1);
    EXPECT_EQ(Message(-1), "The host's reply could not be read.");
  }
}

// Descriptions at the edges of what can be laid out open a request.
TEST_F(TransferFaults, DescriptionsAtTheirLimitsOpenARequest) {
  for (const wire::Description& d :
       {Field(wire::kTypeZoned, 7, 7),
        Field(wire::kTypeZoned, 1, 0),
        Field(wire::kTypePacked, 6, 11),
        Field(wire::kTypePacked, 1, 1),
        Field(wire::kTypeBinary, 2, 0),
        Field(wire::kTypeBinary, 4, 3),
        Field(wire::kTypeBinary, 2, 5),
        Field(wire::kTypeBinary, 4, 10),
        Field(wire::kTypeCharacter, 0, 4, wire::kFlagVarying | wire::kFlagNullable),
        Field(wire::kTypeBytes, 0, 4, wire::kFlagVarying),
        Field(wire::kTypeDate, 0, 10, wire::kFlagNullable),
        Field(wire::kTypeCharacter, 0x7F, 0xFF),
        Field(wire::kTypeTimestamp, 0, 26),
        Field(wire::kTypeDate, 0, 10),
        Field(wire::kTypeDate, 0, 5),
        Field(wire::kTypeDate, 0, 8),
        Field(wire::kTypeTime, 0, 8),
        Field(wire::kTypeTime, 0, 6),
        Field(wire::kTypeBytes, 0, 4),
        Field(wire::kTypeBytes5, 0, 4),
        Field(wire::kTypeBytes8, 0, 4),
        Field(wire::kTypeLongBytes, 0, 4)}) {
    SCOPED_TRACE(static_cast<int>(d[0]));
    partner_.QueueReply({StartReplyWith({d})});
    int32_t h = -1;
    ASSERT_EQ(StartQuery(h), kStfOk);
    EXPECT_GT(h, 0);
    Release(h);
  }
}

// A record that holds what its descriptions forbid (a null-map byte other
// than F0 and F1, a length prefix beyond its field, a decimal digit or sign
// that is none) fails the request as a reply that cannot be read: no record of its
// batch, nor any later one, is handed out. What they allow is read: every
// sign A to F, and a NULL whatever its value bytes hold.
TEST_F(TransferFaults, ARecordItsDescriptionsForbidFailsTheRequest) {
  struct Case {
    const char* name;
    size_t at;
    uint8_t byte;  // put at `at` (a length prefix: its low byte, high byte 0 unless set below)
    bool allowed;
    uint8_t high = 0x00;
  } cases[] = {
      {"a value as it is", kNullMapAt, 0xF0, true},
      {"a NULL", kNullMapAt + 1, 0xF1, true},
      {"a NULL whose bytes are no value", kNullMapAt + 4, 0xF1, true},
      // Only a field that may be NULL is: the INTEGER, packed and zoned
      // fields are NOT NULL.
      {"a NULL of the NOT NULL INTEGER", kNullMapAt, 0xF1, false},
      {"a NULL of the NOT NULL packed field", kNullMapAt + 2, 0xF1, false},
      {"a NULL of the NOT NULL zoned field", kNullMapAt + 3, 0xF1, false},
      {"null-map byte 00", kNullMapAt, 0x00, false},
      {"null-map byte F2", kNullMapAt + 2, 0xF2, false},
      {"null-map byte 40", kNullMapAt + 3, 0x40, false},
      {"null-map byte FF", kNullMapAt + 4, 0xFF, false},
      {"null-map byte F3", kNullMapAt + 1, 0xF3, false},
      {"a prefix of the field's length", kVarcharAt + 1, 3, true},
      {"a prefix of 4 on 3 bytes", kVarcharAt + 1, 4, false},
      {"a prefix of 7FFF", kVarcharAt + 1, 0xFF, false, 0x7F},
      {"a prefix of FFFF", kVarcharAt + 1, 0xFF, false, 0xFF},
      {"packed sign A", kPackedAt + 2, 0x5A, true},
      {"packed sign B", kPackedAt + 2, 0x5B, true},
      {"packed sign D", kPackedAt + 2, 0x5D, true},
      {"packed sign F", kPackedAt + 2, 0x5F, true},
      {"packed sign 9", kPackedAt + 2, 0x59, false},
      {"packed sign 0", kPackedAt + 2, 0x50, false},
      {"packed sign 3", kPackedAt + 2, 0x53, false},
      {"zoned zone C", kZonedAt + 2, 0xC5, true},
      {"zoned zone E", kZonedAt + 2, 0xE5, true},
      {"zoned zone F", kZonedAt + 2, 0xF5, true},
      {"zoned zone 7", kZonedAt + 2, 0x75, false},
      {"zoned zone 0", kZonedAt + 2, 0x05, false},
      {"zoned zone 9", kZonedAt + 2, 0x95, false},
      {"zoned zone 3", kZonedAt + 2, 0x35, false},
      // Digits are 0 to 9; a zoned digit before the sign is in the zone F.
      {"packed digits 99", kPackedAt + 1, 0x99, true},
      {"packed digit A", kPackedAt + 1, 0x1A, false},
      {"packed first digit C", kPackedAt, 0xC0, false},
      {"packed last digit B", kPackedAt + 2, 0xBC, false},
      {"zoned digit F9", kZonedAt + 1, 0xF9, true},
      {"zoned digit FA", kZonedAt + 1, 0xFA, false},
      {"zoned digit in zone C", kZonedAt, 0xC1, false},
      {"zoned digit in zone 4", kZonedAt, 0x41, false},
      {"zoned last digit A", kZonedAt + 2, 0xDA, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes bad = FiveFieldRecord();
    bad[c.at] = c.byte;
    if (c.at == kVarcharAt + 1) bad[kVarcharAt] = c.high;
    if (c.at == kNullMapAt + 4) bad[15] = 0x00;  // the CHAR's bytes: no characters
    partner_.QueueReply({StartReplyWith(kFiveFields)});
    partner_.QueueReply({Batch({FiveFieldRecord(), FiveFieldRecord()}, 0)});
    partner_.QueueReply({Batch({FiveFieldRecord(), bad, FiveFieldRecord()}, 1)});
    int32_t h = -1;
    ASSERT_EQ(StartQuery(h), kStfOk);
    Bytes record;
    ASSERT_EQ(FetchRecord(h, &record), kStfOk);
    EXPECT_EQ(record, FiveFieldRecord());
    ASSERT_EQ(FetchRecord(h), kStfOk);
    if (c.allowed) {
      EXPECT_EQ(FetchRecord(h), kStfOk);
      ASSERT_EQ(FetchRecord(h, &record), kStfOk);
      EXPECT_EQ(record, bad);
      EXPECT_EQ(FetchRecord(h), kStfOk);
      EXPECT_EQ(FetchRecord(h), kStfEndOfData);
    } else {
      for (int again = 0; again < 3; ++again) EXPECT_EQ(FetchRecord(h), kStfProtocolError);
      EXPECT_EQ(Message(h), "The host's reply could not be read.");
    }
    Release(h);
    EndConversation();
  }
}

// The null map of a record of many fields (read eight bytes at a time): at
// every field, F1 only where its description allows a NULL, F0 everywhere.
TEST_F(TransferFaults, EveryNullMapByteIsCheckedAgainstItsField) {
  constexpr size_t kFields = 19;
  std::vector<wire::Description> fields;
  for (size_t i = 0; i < kFields; ++i)
    fields.push_back(Field(wire::kTypeCharacter, 0, 1, i % 3 == 0 ? wire::kFlagNullable : 0));
  auto record = [&](size_t nullAt, uint8_t byte) {
    Bytes r(kFields, 0xC1);
    r.resize(2 * kFields, wire::kNullMapValue);
    if (nullAt < kFields) r[kFields + nullAt] = byte;
    return r;
  };
  for (size_t at = 0; at < kFields; ++at) {
    for (uint8_t byte : {wire::kNullMapNull, uint8_t{0xF2}, uint8_t{0x70}}) {
      SCOPED_TRACE(std::to_string(at) + " " + std::to_string(byte));
      const bool allowed = byte == wire::kNullMapNull && at % 3 == 0;
      partner_.QueueReply({StartReplyWith(fields)});
      partner_.QueueReply({Batch({record(kFields, 0), record(at, byte)}, 1)});
      int32_t h = -1;
      ASSERT_EQ(StartQuery(h), kStfOk);
      if (allowed) {
        EXPECT_EQ(FetchRecord(h), kStfOk);
        EXPECT_EQ(FetchRecord(h), kStfOk);
        EXPECT_EQ(FetchRecord(h), kStfEndOfData);
      } else {
        EXPECT_EQ(FetchRecord(h), kStfProtocolError);
      }
      Release(h);
      EndConversation();
    }
  }
}

// A host that sends a fetch reply twice: the copy waits in the stream when
// the next fetch is due and is refused before that fetch goes out, so no
// record is handed out twice; the request stays failed until it ends.
TEST_F(TransferFaults, AReplySentTwiceIsRefusedAsOutOfTurn) {
  partner_.QueueReply({StartReply()});
  partner_.QueueReply({Batch({Row(1), Row(2)}, 0)}, Then::kTwice);
  // The fetch never went out: the host saw the start and one fetch.
  ExpectOutOfTurnAfterTwoRows(2);
}

// A fetch reply is read whole whatever records carry it: a byte a record,
// or records of the largest payload that bring it to exactly the most a
// fetch reply may hold. One byte past that is refused.
TEST_F(TransferFaults, AFetchReplyIsReadWholeInAnyFramingUpToItsLimit) {
  // CHAR(16): a record is 16 bytes and its null-map byte, 20 bytes with its
  // framing, so that 13107 of them and the reply's 4 bytes of its own make
  // 262144 bytes, four records of 65536.
  constexpr size_t kLargestPayload = 65536, kMostFetchReply = 4 * kLargestPayload;
  constexpr size_t kRecords = (kMostFetchReply - 4) / 20;
  auto record = [](size_t n) {
    Bytes r(16, 0x40);
    for (size_t i = 0; i < 5; ++i) r[i] = static_cast<uint8_t>(0xF0 + (n / 10000 % 10 + i) % 10);
    r[15] = static_cast<uint8_t>(n);
    r.push_back(wire::kNullMapValue);
    return r;
  };
  std::vector<Bytes> rows;
  for (size_t n = 0; n < kRecords; ++n) rows.push_back(record(n));
  const Bytes full = Batch(rows, 1);
  ASSERT_EQ(full.size(), kMostFetchReply);
  auto pieces = [](const Bytes& reply, size_t each) {
    AppcTestPartner::Reply out;
    for (size_t at = 0; at < reply.size(); at += each)
      out.emplace_back(reply.begin() + static_cast<long>(at),
                       reply.begin() + static_cast<long>(std::min(reply.size(), at + each)));
    return out;
  };
  const Bytes small = Batch({record(1), record(2), record(3)}, 1);
  Bytes over = full;
  over.insert(over.end() - 1, 0x40);  // one byte more, in the last record
  struct Case {
    const char* name;
    AppcTestPartner::Reply reply;
    size_t records;  // read whole; 0: refused
  };
  const Case cases[] = {
      {"a byte a record", pieces(small, 1), 3},
      {"records of the largest payload, the most a reply holds", pieces(full, kLargestPayload),
       kRecords},
      {"one byte past the most a reply holds", pieces(over, kLargestPayload), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    partner_.QueueReply({StartReplyWith({Field(wire::kTypeCharacter, 0, 16)})});
    partner_.QueueReply(c.reply);
    int32_t h = -1;
    ASSERT_EQ(StartQuery(h), kStfOk);
    Bytes got;
    if (c.records == 0) {
      EXPECT_EQ(FetchRecord(h, &got), kStfProtocolError);
      EXPECT_NE(Message(h).find("longer than"), std::string::npos) << Message(h);
    } else {
      for (size_t n = 0; n < c.records; ++n) {
        ASSERT_EQ(FetchRecord(h, &got), kStfOk) << n;
        ASSERT_EQ(got, c.records == 3 ? record(n + 1) : record(n)) << n;
      }
      EXPECT_EQ(FetchRecord(h), kStfEndOfData);
    }
    EndConversation();
  }
}

// The host has no turn once the last batch is in: a reply it sends then (a
// copy of the last batch, or the answer a late copy displaced) fails the
// result where its records run out, never reads as the end of the data.
TEST_F(TransferFaults, AnAnswerAfterTheLastBatchFailsTheEndOfTheData) {
  partner_.QueueReply({StartReply()});
  partner_.QueueReply({Batch({Row(1)}, 0)});
  partner_.QueueReply({Batch({Row(2)}, 1)}, Then::kTwice);
  ExpectOutOfTurnAfterTwoRows(3);
}

// What the checks above must leave alone: a result whose last batch says so
// ends normally, and its end asks the host nothing more.
TEST_F(TransferFaults, AResultEndsNormallyAfterItsLastBatch) {
  partner_.QueueReply({StartReply()});
  partner_.QueueReply({Batch({Row(1)}, 0)});
  partner_.QueueReply({Batch({Row(2)}, 1)});
  int32_t h = -1;
  ASSERT_EQ(StartQuery(h), kStfOk);
  EXPECT_EQ(FetchRecord(h), kStfOk);
  EXPECT_EQ(FetchRecord(h), kStfOk);
  EXPECT_EQ(FetchRecord(h), kStfEndOfData);
  EXPECT_EQ(FetchRecord(h), kStfEndOfData);
  EXPECT_EQ(partner_.Turns().size(), 3u);
}

// The trace holds statement texts and user ids: it is created for its owner
// only (whatever the umask), inside the Windows directory, and a link planted
// in its place is never followed.
TEST_F(TransferFaults, TraceFileIsPrivateAndNeverFollowsALink) {
  const fs::path trace = dir_ / "TRANSFER.TRC";
  const fs::path victim = dir_ / "victim";
  std::ofstream(victim) << "keep";
  mode_t saved = ::umask(0);
  STF_Init(1, 1, "\\TRANSFER.TRC");
  int32_t h = -1;
  STF_Request(1, "LU1", "NOWHERE", kUser, kPassword, kStfStart, "SELECT 1", 37, 0, &h);
  ASSERT_TRUE(fs::is_regular_file(trace));
  EXPECT_EQ(fs::status(trace).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  fs::remove(trace);
  fs::create_symlink(victim, trace);
  STF_Request(1, "LU1", "NOWHERE", kUser, kPassword, kStfStart, "SELECT 2", 37, 0, &h);
  STF_Init(0, 0, "");
  ::umask(saved);
  std::ifstream in(victim);
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(content, "keep");
  EXPECT_TRUE(fs::is_symlink(trace));
}

// Each trace line is one record: on a full disk (a file-size limit) a line
// that does not fit is taken back whole, so the file holds whole lines only
// and the lines written once there is room again start lines of their own.
TEST_F(TransferFaults, ATraceLineThatDoesNotFitIsMissingWhole) {
  const fs::path trace = dir_ / "TRANSFER.TRC";
  const auto contents = [&trace] {
    std::ifstream in(trace, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  };
  const auto request = [](const char* text) {
    int32_t h = -1;
    STF_Request(1, "LU1", "NOWHERE", kUser, kPassword, kStfStart, text, 37, 0, &h);
  };
  STF_Init(1, 1, "\\TRANSFER.TRC");
  request("SELECT 1");
  const std::string before = contents();
  ASSERT_FALSE(before.empty());
  struct rlimit saved {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit limited = saved;
  limited.rlim_cur = static_cast<rlim_t>(before.size() + 20);  // less than any line
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
  request("SELECT 2");
  const std::string full = contents();
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &saved), 0);
  std::signal(SIGXFSZ, old_handler);
  request("SELECT 3");
  STF_Init(0, 0, "");
  EXPECT_EQ(full, before) << "a cut line was left in the file";
  const std::string after = contents();
  ASSERT_GT(after.size(), before.size());
  EXPECT_EQ(after.compare(0, before.size(), before), 0);
  // Every line whole: a time stamp, this process's id, its area, CR LF.
  const std::regex line_form("\\d\\d:\\d\\d:\\d\\d\\.\\d{3} " + std::to_string(::getpid()) +
                             " (XFER|APPC) [^\\r\\n]*");
  size_t at = 0;
  while (at < after.size()) {
    const size_t end = after.find("\r\n", at);
    ASSERT_NE(end, std::string::npos) << after.substr(at);
    EXPECT_TRUE(std::regex_match(after.substr(at, end - at), line_form))
        << after.substr(at, end - at);
    at = end + 2;
  }
  EXPECT_NE(after.find("SELECT 3"), std::string::npos);
  EXPECT_EQ(after.find("SELECT 2"), std::string::npos);
}

}  // namespace
