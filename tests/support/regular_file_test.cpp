// Files the application names for the support library to read: only regular
// files open, never waiting, and their streams read as usual.
#include "support/regular_file.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

namespace qx::support {
namespace {

namespace fs = std::filesystem;

class RegularFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the trailing six X characters in place, so the pattern has to be a writable
    // array and not a string literal.
    char pattern[] = "/tmp/qx-regular-file-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    std::error_code ignored;
    // The error_code overload reports a failed removal instead of throwing, so cleanup never turns
    // a passing test into a failure.
    fs::remove_all(dir_, ignored);
  }
  std::string Write(const std::string& name, const std::string& contents) {
    const fs::path path = dir_ / name;
    // The temporary stream is flushed and closed at the end of this statement, so the file is
    // complete before its path is returned; binary mode keeps "\n" as one byte, which is why
    // "SELECT *\nFROM T\n" has size 16.
    std::ofstream(path, std::ios::binary) << contents;
    return path.string();
  }
  fs::path dir_;
};

TEST_F(RegularFileTest, OnlyRegularFilesOpen) {
  const std::string fifo = (dir_ / "fifo").string();
  // A FIFO that nobody opens for writing: an ordinary blocking open for reading would wait here
  // forever.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  fs::create_directory(dir_ / "sub");
  struct Case {
    std::string path;
    bool opens;
    off_t size;
  };
  // Each case gives whether a descriptor opens and the size reported; every case that is not a
  // regular file, including the character device /dev/null, expects no descriptor, no stream and
  // size 0.
  const Case cases[] = {
      {Write("text", "SELECT *\nFROM T\n"), true, 16},
      {Write("empty", ""), true, 0},
      {(dir_ / "sub").string(), false, 0},
      {fifo, false, 0},  // no writer: an open that waited would never return
      {(dir_ / "missing").string(), false, 0},
      {"/dev/null", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // Timing each construction turns an open that blocks on the FIFO into a failure; five seconds
    // is far beyond any ordinary open.
    const auto start = std::chrono::steady_clock::now();
    RegularFile file(c.path);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(file.fd() >= 0, c.opens);
    EXPECT_EQ(file.size(), c.size);
    EXPECT_EQ(file.Stream() != nullptr, c.opens);
  }
}

TEST_F(RegularFileTest, TheStreamReadsTheWholeFileAndWaitsForItsReads) {
  RegularFile file(Write("data", "one\ntwo\n"));
  std::FILE* stream = file.Stream();
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(file.Stream(), stream);  // asked again: the same stream
  // O_NONBLOCK must be clear on the stream's descriptor, so getc waits for data instead of failing
  // on a read that would block.
  EXPECT_EQ(::fcntl(::fileno(stream), F_GETFL) & O_NONBLOCK, 0);
  std::string read;
  // getc returns an int so that EOF stays apart from the byte 0xFF.
  for (int c; (c = std::getc(stream)) != EOF;) read += static_cast<char>(c);
  EXPECT_EQ(read, "one\ntwo\n");
}

TEST_F(RegularFileTest, TheDescriptorIsClosedWithTheObject) {
  int fd = -1;
  {
    RegularFile file(Write("data", "x"));
    fd = file.fd();
    ASSERT_GE(fd, 0);
    // F_GETFD fails with -1 only for a descriptor number that is not open, so it checks liveness
    // without reading the file.
    EXPECT_NE(::fcntl(fd, F_GETFD), -1);
  }
  EXPECT_EQ(::fcntl(fd, F_GETFD), -1);
  {
    RegularFile file(Write("data", "x"));
    ASSERT_NE(file.Stream(), nullptr);
    // The second scope takes the stream first, so destruction must close the descriptor that the
    // stream holds as well.
    fd = ::fileno(file.Stream());
  }
  EXPECT_EQ(::fcntl(fd, F_GETFD), -1);
}

}  // namespace
}  // namespace qx::support
