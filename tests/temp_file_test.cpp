// Temporary files: naming, stale files, unlinking, permissions and names
// that do not fit the buffer.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include "base/temp_file.h"
#include "support/testutil.h"

namespace fs = std::filesystem;
using ::testing::ExitedWithCode;

namespace {

// Saves TMPDIR and puts it back after each test.
class TempFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Copied into a string because a later setenv may invalidate the pointer from getenv.
    if (const char* v = getenv("TMPDIR")) saved_ = v;
  }
  void TearDown() override {
    // The optional tells an unset variable from an empty one, so each is restored as it was. This
    // also runs when an ASSERT has ended the test early.
    if (saved_)
      setenv("TMPDIR", saved_->c_str(), 1);
    else
      unsetenv("TMPDIR");
  }
  // For process 1234 and n 0 this gives dir/#1234.0. The pid is read at each call, so in a forked
  // child the name carries the child's pid.
  static std::string NameFor(const std::string& dir, int n) {
    return dir + "/#" + std::to_string(getpid()) + "." + std::to_string(n);
  }
  static bool Exists(const std::string& path) {
    struct stat st;
    // lstat does not follow links, so a dangling symbolic link also counts as existing.
    return lstat(path.c_str(), &st) == 0;
  }
  static bool IsEmptyDir(const std::string& dir) { return fs::is_empty(dir); }

  // Each test gets its own fixture object and so an empty folder of its own, which the IsEmptyDir
  // checks rely on.
  testutil::TempDir dir_;

 private:
  std::optional<std::string> saved_;
};

TEST_F(TempFileTest, DefaultsToTmpAndUnlinksAtOnce) {
  unsetenv("TMPDIR");
  char name[TempNameSize];
  int fd = CreateTempFile(name);
  ASSERT_GE(fd, 0) << strerror(errno);
  EXPECT_EQ(std::string(name), NameFor("/tmp", 0));
  EXPECT_FALSE(Exists(name)) << "the name must be gone once the file is open";
  // The file itself is usable through the descriptor.
  ASSERT_EQ(write(fd, "abc", 3), 3);
  // One byte more than is read and zeroed, so the text is terminated for EXPECT_STREQ.
  char back[4] = {};
  // Reads from offset 0 without moving the file position, which the write left at 3.
  ASSERT_EQ(pread(fd, back, 3, 0), 3);
  EXPECT_STREQ(back, "abc");
  close(fd);
}

TEST_F(TempFileTest, UsesTmpdirAndReusesTheNameOnTheNextCall) {
  setenv("TMPDIR", dir_.path().c_str(), 1);
  char first[TempNameSize], second[TempNameSize];
  // Both descriptors stay open to the end of the test. The second call can take number 0 again
  // only because the first name was already unlinked.
  int a = CreateTempFile(first);
  int b = CreateTempFile(second);
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  EXPECT_EQ(std::string(first), NameFor(dir_.path(), 0));
  EXPECT_EQ(std::string(second), NameFor(dir_.path(), 0));
  EXPECT_TRUE(IsEmptyDir(dir_.path()));
  // Two distinct files.
  ASSERT_EQ(write(a, "x", 1), 1);
  struct stat sa, sb;
  fstat(a, &sa);
  fstat(b, &sb);
  // Inode numbers can be compared because both files are still open: a freed inode could be handed
  // out again. The size check then shows that the byte written to a did not reach b.
  EXPECT_NE(sa.st_ino, sb.st_ino);
  EXPECT_EQ(sb.st_size, 0);
  close(a);
  close(b);
}

TEST_F(TempFileTest, StaleFileUnderTheFirstNameIsRemovedAndTheNameReused) {
  const std::string stale = NameFor(dir_.path(), 0);
  testutil::WriteFile(stale, "stale document");
  // Read-only on purpose: removing a file needs write permission on its folder, not on the file
  // itself.
  chmod(stale.c_str(), 0444);
  setenv("TMPDIR", dir_.path().c_str(), 1);
  char name[TempNameSize];
  int fd = CreateTempFile(name);
  ASSERT_GE(fd, 0) << strerror(errno);
  EXPECT_EQ(std::string(name), stale);
  // Shows that both the stale file and its replacement have lost their names.
  EXPECT_TRUE(IsEmptyDir(dir_.path()));
  struct stat st;
  ASSERT_EQ(fstat(fd, &st), 0);
  // The stale file held 14 bytes, so opening it again without truncation would show here.
  EXPECT_EQ(st.st_size, 0) << "must be a new file, not the stale one";
  close(fd);
}

TEST_F(TempFileTest, NameThatCannotBeRemovedMovesOnToTheNext) {
  // A directory under the first name survives unlink and blocks the open.
  const std::string blocker = NameFor(dir_.path(), 0);
  ASSERT_EQ(mkdir(blocker.c_str(), 0700), 0);
  setenv("TMPDIR", dir_.path().c_str(), 1);
  char name[TempNameSize];
  int fd = CreateTempFile(name);
  ASSERT_GE(fd, 0);
  // Number 0 stays blocked, so the next number is used. The folder itself must be left in place.
  EXPECT_EQ(std::string(name), NameFor(dir_.path(), 1));
  EXPECT_TRUE(Exists(blocker));
  EXPECT_FALSE(Exists(name));
  close(fd);
}

TEST_F(TempFileTest, CreatedForTheUserOnly) {
  setenv("TMPDIR", dir_.path().c_str(), 1);
  // With no mask the mode seen below is the one CreateTempFile asks for. A usual mask could hide a
  // request for wider permissions.
  mode_t oldMask = umask(0);
  char name[TempNameSize];
  int fd = CreateTempFile(name);
  // Put back before the first ASSERT, which could leave the test and keep the open mask for later
  // ones.
  umask(oldMask);
  ASSERT_GE(fd, 0);
  struct stat st;
  ASSERT_EQ(fstat(fd, &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  close(fd);
}

TEST_F(TempFileTest, MissingDirectoryFailsAfterTwentyAttempts) {
  const std::string missing = dir_.File("no-such-dir");
  setenv("TMPDIR", missing.c_str(), 1);
  char name[TempNameSize];
  // Cleared so that the ENOENT below must come from the call.
  errno = 0;
  EXPECT_EQ(CreateTempFile(name), -1);
  EXPECT_EQ(errno, ENOENT);
  // Numbers run from 0, so the twentieth and last attempt leaves 19 in the buffer.
  EXPECT_EQ(std::string(name), NameFor(missing, 19));
}

TEST_F(TempFileTest, UnwritableDirectoryFailsAfterTwentyAttempts) {
  // The check runs in a child that gives up root, which could write anywhere.
  const std::string locked = dir_.File("locked");
  ASSERT_EQ(mkdir(locked.c_str(), 0555), 0);
  // mkdtemp creates the folder for its owner only. The child, running as another user, must be
  // able to pass through it to reach the locked folder.
  ASSERT_EQ(chmod(dir_.path().c_str(), 0755), 0);
  setenv("TMPDIR", locked.c_str(), 1);
  // The block runs in a child process, so its checks are reported as exit codes: 3 for not giving
  // up root, 4 for an unexpected success, 5 for the wrong errno and 6 for the wrong name.
  EXPECT_EXIT(
      {
        if (geteuid() == 0 && setuid(65534) != 0) exit(3);
        char name[TempNameSize];
        int fd = CreateTempFile(name);
        int err = errno;
        if (fd != -1) exit(4);
        if (err != EACCES) exit(5);
        // The pid in the name is the child's own.
        if (std::string(name) != NameFor(locked, 19)) exit(6);
        exit(0);
      },
      ExitedWithCode(0), "");
  EXPECT_TRUE(IsEmptyDir(locked));
}

// Makes directories under base until the path is exactly `length` long.
std::string DeepDir(const std::string& base, size_t length) {
  std::string path = base;
  while (path.size() < length) {
    // From 30 characters to 300: room is 269, cut to 200, giving 30 + 1 + 200 = 231. Then room is
    // 68, and 231 + 1 + 68 = 300.
    size_t room = length - path.size() - 1;  // minus the slash
    if (room == 0) {  // one short: lengthen the last component instead
      std::string longer = path;
      longer.push_back('x');
      fs::create_directories(longer);
      return longer;
    }
    path.push_back('/');
    // Kept to 200 because common file systems allow at most 255 bytes in one name.
    path.append(std::min<size_t>(room, 200), 'd');
    fs::create_directories(path);
  }
  return path;
}

TEST_F(TempFileTest, NameFillingTheBufferExactlyIsUsed) {
  // The part CreateTempFile adds to the folder, 8 bytes for pid 1234 ("/#1234.0"). It is measured
  // at run time because the pid's length varies.
  const size_t tail = std::string("/#").append(std::to_string(getpid())).append(".0").size();
  const std::string dir = DeepDir(dir_.path(), TempNameSize - 1 - tail);
  // Checks the setup itself: the name and its NUL must fill the buffer to the last byte, or the
  // test would miss the limit.
  ASSERT_EQ(NameFor(dir, 0).size(), static_cast<size_t>(TempNameSize - 1));
  setenv("TMPDIR", dir.c_str(), 1);
  char name[TempNameSize];
  int fd = CreateTempFile(name);
  ASSERT_GE(fd, 0) << strerror(errno);
  EXPECT_EQ(std::string(name), NameFor(dir, 0));
  close(fd);
}

TEST_F(TempFileTest, NameOneByteTooLongFailsWithoutTouchingATruncatedName) {
  const size_t tail = std::string("/#").append(std::to_string(getpid())).append(".0").size();
  // One longer than in the test before: the name alone now takes TempNameSize bytes and leaves no
  // room for the NUL.
  const std::string dir = DeepDir(dir_.path(), TempNameSize - tail);
  ASSERT_EQ(NameFor(dir, 0).size(), static_cast<size_t>(TempNameSize));
  setenv("TMPDIR", dir.c_str(), 1);
  char name[TempNameSize];
  errno = 0;
  EXPECT_EQ(CreateTempFile(name), -1);
  EXPECT_EQ(errno, ENAMETOOLONG);
  // A name cut by one byte would still be a valid path in this folder, so a file made under it
  // would show up here.
  EXPECT_TRUE(IsEmptyDir(dir)) << "no file may be made under a shortened name";
}

TEST_F(TempFileTest, VeryLongTmpdirNeverOverrunsTheBuffer) {
  const std::string longDir = "/" + std::string(5000, 'L');
  setenv("TMPDIR", longDir.c_str(), 1);
  // The 64 extra bytes are a guard zone filled with 'G', where a write past TempNameSize leaves a
  // trace.
  char buffer[TempNameSize + 64];
  memset(buffer, 'G', sizeof buffer);
  errno = 0;
  EXPECT_EQ(CreateTempFile(buffer), -1);
  EXPECT_EQ(errno, ENAMETOOLONG);
  // The buffer must hold a shortened but terminated name: TempNameSize - 1 characters and the NUL.
  EXPECT_EQ(strlen(buffer), static_cast<size_t>(TempNameSize - 1));
  for (size_t i = TempNameSize; i < sizeof buffer; ++i) ASSERT_EQ(buffer[i], 'G') << i;
}

TEST_F(TempFileTest, NamesTakenByAnotherUserGiveWayToRandomOnes) {
  // Directories under all twenty names stand for another user's files in
  // a shared directory: they survive the unlink and block every open.
  for (int n = 0; n < 20; ++n) ASSERT_EQ(mkdir(NameFor(dir_.path(), n).c_str(), 0700), 0);
  setenv("TMPDIR", dir_.path().c_str(), 1);
  char first[TempNameSize], second[TempNameSize];
  int fd1 = CreateTempFile(first);
  int fd2 = CreateTempFile(second);
  ASSERT_GE(fd1, 0) << strerror(errno);
  ASSERT_GE(fd2, 0) << strerror(errno);
  // The fallback names carry number 20, the first after the blocked 0..19, then a dot and 16 more
  // characters. Only the prefix and the length are checked, as the rest differs from call to call.
  const std::string prefix = NameFor(dir_.path(), 20) + ".";
  for (const char* name : {first, second}) {
    SCOPED_TRACE(name);
    ASSERT_EQ(std::string(name).substr(0, prefix.size()), prefix);
    EXPECT_EQ(std::string(name).size(), prefix.size() + 16);
    EXPECT_FALSE(Exists(name));
  }
  // Both names are already unlinked, so the difference cannot come from the first one still being
  // in the way.
  EXPECT_NE(std::string(first), std::string(second));
  // The blocked names must be left alone, as they stand for files that are not ours to remove.
  for (int n = 0; n < 20; ++n) EXPECT_TRUE(fs::is_directory(NameFor(dir_.path(), n)));
  struct stat st;
  ASSERT_EQ(fstat(fd1, &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  close(fd1);
  close(fd2);
}

}  // namespace
