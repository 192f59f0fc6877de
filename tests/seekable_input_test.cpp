// Making input seekable: regular files pass through, pipes are copied
// completely into an unlinked temporary file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "base/seekable_input.h"
#include "support/testutil.h"

using ::testing::ExitedWithCode;

namespace {

// Bytes that differ from chunk to chunk, so a dropped or repeated 512-byte
// block shows.
std::string Pattern(size_t size) {
  std::string s(size, '\0');
  // The low byte of i * 7 repeats every 256 bytes, so without i / 512 all the 512-byte blocks
  // would look alike. With it, byte 0 is 0 and byte 512 is 3584 + 1, whose low byte is 1.
  for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 7 + i / 512) & 0xFF);
  return s;
}

// Reads from the current position and neither rewinds nor closes, so a comparison with the whole
// data also proves that the stream stood at its start.
std::string ReadAll(FILE* f) {
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  return out;
}

// Overwrites errno, so callers compare or save errno first. The answer holds only until the
// descriptor number is used again.
bool IsClosed(int fd) { return fcntl(fd, F_GETFD) == -1 && errno == EBADF; }

// A pipe whose writing end a thread fills with `data` and then closes.
struct FilledPipe {
  int readFd = -1;
  std::thread writer;
  explicit FilledPipe(const std::string& data) {
    int fds[2];
    if (pipe(fds) != 0) return;
    readFd = fds[0];
    int w = fds[1];
    // Writing needs its own thread: a pipe holds a limited amount, and a large write would block
    // before the test got to reading. The data is captured by value, so the thread does not depend
    // on the caller's string.
    writer = std::thread([w, data] {
      size_t done = 0;
      while (done < data.size()) {
        ssize_t n = write(w, data.data() + done, data.size() - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
      }
      // The reader sees end of file only once this end is closed.
      close(w);
    });
  }
  // Destroying a joinable thread would end the process. The check covers a thread never started
  // and one the test has already joined. readFd is left alone, as it belongs to the FILE made from
  // it.
  ~FilledPipe() {
    if (writer.joinable()) writer.join();
  }
};

class SeekableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* v = getenv("TMPDIR")) saved_ = v;
    setenv("TMPDIR", dir_.path().c_str(), 1);
    // When the reading end closes early, the writer's write() then fails and its loop ends,
    // instead of the signal killing the test program.
    signal(SIGPIPE, SIG_IGN);
  }
  void TearDown() override {
    if (saved_)
      setenv("TMPDIR", saved_->c_str(), 1);
    else
      unsetenv("TMPDIR");
  }
  // An unlinked file has no directory entry, so this holds even while the copy is open.
  bool TempDirIsEmpty() const { return std::filesystem::is_empty(dir_.path()); }

  testutil::TempDir dir_;
  testutil::TempDir files_;  // inputs live apart from TMPDIR

 private:
  // Empty when TMPDIR was unset, so that TearDown removes it rather than setting it to "".
  std::optional<std::string> saved_;
};

TEST_F(SeekableTest, RegularFileIsReturnedAsIs) {
  const std::string path = files_.File("in.dvi");
  testutil::WriteFile(path, Pattern(3000));
  FILE* in = fopen(path.c_str(), "rb");
  ASSERT_NE(in, nullptr);
  EXPECT_EQ(MakeSeekable(in), in);
  EXPECT_EQ(ReadAll(in), Pattern(3000));
  EXPECT_TRUE(TempDirIsEmpty());
  fclose(in);
}

TEST_F(SeekableTest, PipeIsCopiedCompletelyFromItsFirstByte) {
  // The sizes lie on both sides of a 512-byte block; 200001 is 390 full blocks and 321 bytes more.
  for (size_t size : {size_t{1}, size_t{511}, size_t{512}, size_t{513}, size_t{200001}}) {
    SCOPED_TRACE(size);
    const std::string data = Pattern(size);
    FilledPipe p(data);
    ASSERT_GE(p.readFd, 0);
    FILE* in = fdopen(p.readFd, "rb");
    FILE* copy = MakeSeekable(in);
    ASSERT_NE(copy, nullptr) << strerror(errno);
    EXPECT_NE(fileno(copy), p.readFd);  // (the FILE record itself may be reused)
    EXPECT_TRUE(IsClosed(p.readFd)) << "the pipe's stream must be closed";
    EXPECT_TRUE(TempDirIsEmpty()) << "the copy must not be visible in the directory";
    EXPECT_EQ(ftell(copy), 0);
    EXPECT_EQ(ReadAll(copy), data);
    // And it really seeks: the end first, then the start again.
    ASSERT_EQ(fseek(copy, -1, SEEK_END), 0);
    // fgetc returns the byte as an unsigned value, so a plain char of 0x80 or above could compare
    // as negative.
    EXPECT_EQ(fgetc(copy), static_cast<unsigned char>(data.back()));
    ASSERT_EQ(fseek(copy, 0, SEEK_SET), 0);
    EXPECT_EQ(fgetc(copy), static_cast<unsigned char>(data.front()));
    fclose(copy);
  }
}

TEST_F(SeekableTest, EmptyPipeGivesAnEmptyCopy) {
  FilledPipe p("");
  FILE* copy = MakeSeekable(fdopen(p.readFd, "rb"));
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(fgetc(copy), EOF);
  EXPECT_TRUE(feof(copy));
  EXPECT_EQ(errno, 0) << "a successful copy clears errno";
  fclose(copy);
}

TEST_F(SeekableTest, CopyStartsAtTheBeginningOfASeekableDescriptor) {
  const std::string path = files_.File("in.dvi");
  testutil::WriteFile(path, Pattern(1500));
  FILE* in = fopen(path.c_str(), "rb");
  ASSERT_EQ(lseek(fileno(in), 700, SEEK_SET), 700);
  // Called directly, because MakeSeekable would hand a regular file back. All 1500 bytes are
  // expected, not just the 800 after the offset.
  FILE* copy = CopyToTempFile(in);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(ReadAll(copy), Pattern(1500));
  fclose(copy);
}

TEST_F(SeekableTest, NoTemporaryFileClosesTheInputAndKeepsErrno) {
  setenv("TMPDIR", files_.File("missing").c_str(), 1);
  FilledPipe p("data");
  errno = 0;
  EXPECT_EQ(MakeSeekable(fdopen(p.readFd, "rb")), nullptr);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_TRUE(IsClosed(p.readFd));
}

TEST_F(SeekableTest, APipeLongerThanTheLimitIsRefusedAndNothingIsLeft) {
  // Exactly the limit is copied whole; one byte more is refused.
  const std::string data = Pattern(2000);
  for (const auto& [limit, copies] : {std::pair{int64_t{2000}, true}, std::pair{int64_t{1999}, false}}) {
    SCOPED_TRACE(limit);
    FilledPipe p(data);
    errno = 0;
    FILE* copy = MakeSeekable(fdopen(p.readFd, "rb"), limit);
    p.writer.join();
    if (copies) {
      ASSERT_NE(copy, nullptr);
      EXPECT_EQ(ReadAll(copy), data);
      fclose(copy);
    } else {
      EXPECT_EQ(copy, nullptr);
      EXPECT_EQ(errno, EOVERFLOW);
      EXPECT_TRUE(IsClosed(p.readFd));
    }
    EXPECT_TRUE(TempDirIsEmpty());
  }
}

TEST_F(SeekableTest, ReadFailureClosesEverythingAndKeepsTheReadsErrno) {
  // Reading a directory's descriptor fails with EISDIR.
  FILE* in = fopen(files_.path().c_str(), "rb");
  ASSERT_NE(in, nullptr);
  // Taken beforehand, since the stream may not be touched once the call has closed it.
  int fd = fileno(in);
  errno = 0;
  EXPECT_EQ(CopyToTempFile(in), nullptr);
  EXPECT_EQ(errno, EISDIR);
  EXPECT_TRUE(IsClosed(fd));
  EXPECT_TRUE(TempDirIsEmpty());
}

TEST_F(SeekableTest, WriteFailureAfterAShortWriteReportsTheWritesErrno) {
  // A file size limit of 700 bytes: the second 512-byte chunk is written
  // short, and writing its remainder fails with EFBIG.
  const std::string data = Pattern(2000);
  // The size limit and the ignored signal stay in the child process. Ignoring SIGXFSZ lets write()
  // fail with EFBIG instead of killing the child. Of the second chunk 700 - 512 = 188 bytes fit,
  // and the other 324 fail. Exit codes 3 to 6 tell which check went wrong.
  EXPECT_EXIT(
      {
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit;
        limit.rlim_cur = limit.rlim_max = 700;
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) exit(3);
        FilledPipe p(data);
        errno = 0;
        FILE* copy = MakeSeekable(fdopen(p.readFd, "rb"));
        int err = errno;
        if (copy != nullptr) exit(4);
        if (err != EFBIG) exit(5);
        if (!IsClosed(p.readFd)) exit(6);
        p.writer.join();
        exit(0);
      },
      ExitedWithCode(0), "");
}

}  // namespace
