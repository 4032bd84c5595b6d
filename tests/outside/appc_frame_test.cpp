// The framed records of a conversation over TCP.
#include "outside/router/appc_frame.h"

#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace qx::outside::appc {
namespace {

using namespace std::chrono_literals;

AttachRequest SampleAttach() {
  AttachRequest a;
  a.conversation_type = 0;
  a.sync_level = 0;
  a.security = 2;
  a.location = "HOSTSYS";
  a.tp_name = std::string("\x07\xF6\xC4\xC2", 4);
  a.mode_name = "QPCSUPP";
  a.user_id = "USER";
  a.password = "PW";
  a.pip = {1, 2, 3};
  return a;
}

// Rebuilds the Frame a reader would produce from an encoded record: byte 0 is the type, byte 1 the
// flags, and the payload is everything past kHeaderSize. The length bytes are not checked, so only
// whole records should be passed in.
Frame AsFrame(const std::vector<uint8_t>& record) {
  Frame f;
  f.type = static_cast<FrameType>(record[0]);
  f.flags = record[1];
  f.payload.assign(record.begin() + kHeaderSize, record.end());
  return f;
}

TEST(AppcFrame, LengthIsBackFilled) {
  std::vector<uint8_t> record = EncodeData("abcde", 5, kFlagSendIndication);
  ASSERT_EQ(record.size(), kHeaderSize + 5);
  EXPECT_EQ(record[0], static_cast<uint8_t>(FrameType::kData));
  EXPECT_EQ(record[1], kFlagSendIndication);
  // Bytes 2 to 5 carry the payload length, most significant byte first: a 5-byte payload gives 0,
  // 0, 0, 5.
  EXPECT_EQ((std::vector<uint8_t>(record.begin() + 2, record.begin() + 6)),
            (std::vector<uint8_t>{0, 0, 0, 5}));
}

TEST(AppcFrame, AttachRoundTripsAndEveryTruncationIsRefused) {
  std::vector<uint8_t> record = EncodeAttach(SampleAttach());
  std::optional<AttachRequest> back = DecodeAttach(AsFrame(record));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->tp_name, SampleAttach().tp_name);
  EXPECT_EQ(back->user_id, "USER");
  EXPECT_EQ(back->password, "PW");
  EXPECT_EQ(back->pip, (std::vector<uint8_t>{1, 2, 3}));
  Frame full = AsFrame(record);
  // Every strict prefix of the payload, from empty up to one byte short, must be refused, so the
  // decoder has to check the room left before reading each field.
  for (size_t cut = 0; cut < full.payload.size(); ++cut) {
    Frame f = full;
    f.payload.resize(cut);
    EXPECT_FALSE(DecodeAttach(f)) << "cut at " << cut;
  }
  // One surplus trailing byte is refused as well, so a payload is accepted only when the decoder
  // uses it exactly.
  Frame longer = full;
  longer.payload.push_back(0);
  EXPECT_FALSE(DecodeAttach(longer));
}

class AppcFrameStream : public ::testing::Test {
 protected:
  // A connected stream pair: the tests write into fds[0] and ReadFrame reads from fds[1].
  void SetUp() override { ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0); }
  void TearDown() override {
    ::close(fds[0]);
    ::close(fds[1]);
  }
  void Write(const std::vector<uint8_t>& bytes) {
    ASSERT_EQ(::write(fds[0], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  int fds[2];
};

TEST_F(AppcFrameStream, ReadsWhatWasWritten) {
  Write(EncodeSense(FrameType::kAttachResult, kSenseSecurityNotValid));
  Frame f;
  ASSERT_EQ(ReadFrame(fds[1], f, 1000ms, 1000ms), IoStatus::kOk);
  EXPECT_EQ(f.type, FrameType::kAttachResult);
  EXPECT_EQ(DecodeSense(f), kSenseSecurityNotValid);
}

TEST_F(AppcFrameStream, BadRecordsAreMalformedAndSilenceIsATimeout) {
  struct Case {
    std::vector<uint8_t> bytes;
    IoStatus status;
  };
  const Case cases[] = {
      {{9, 0, 0, 0, 0, 0}, IoStatus::kMalformed},              // unknown type
      {{3, 0, 0x00, 0x01, 0x00, 0x01}, IoStatus::kMalformed},  // longer than any record
      {{3, 0, 0, 0, 0, 4, 'a'}, IoStatus::kMalformed},         // cut short, then silence
  };
  for (const Case& c : cases) {
    Write(c.bytes);
    Frame f;
    EXPECT_EQ(ReadFrame(fds[1], f, 1000ms, 50ms), c.status);
    // Drain what is left for the next case.
    char sink[16];
    while (::recv(fds[1], sink, sizeof sink, MSG_DONTWAIT) > 0) {
    }
  }
  Frame f;
  // Nothing is written here, so no record begins and the short limit expires as a timeout, not as
  // a malformed record.
  EXPECT_EQ(ReadFrame(fds[1], f, 20ms, 20ms), IoStatus::kTimeout);
  ::shutdown(fds[0], SHUT_WR);
  // Shutting down only the write side gives the reader end-of-stream, while both descriptors stay
  // open for TearDown to close.
  EXPECT_EQ(ReadFrame(fds[1], f, 1000ms, 1000ms), IoStatus::kClosed);
}

}  // namespace
}  // namespace qx::outside::appc
