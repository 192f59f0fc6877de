// Pipes and other unseekable inputs copied to an unlinked temporary file.
#include "base/seekable_input.h"

#include <unistd.h>

#include <cerrno>

#include "base/temp_file.h"

namespace {

constexpr size_t kChunk = 512;

// Closes what is open and returns null with errno left at err.
FILE* FailWith(int err, int tempFd, FILE* stream) {
  if (tempFd >= 0) (void)close(tempFd);
  if (stream != nullptr) (void)fclose(stream);
  errno = err;
  return nullptr;
}

// Writes all of buffer, again after short writes; false with errno set.
bool WriteAll(int fd, const char* buffer, size_t size) {
  while (size > 0) {
    ssize_t written = write(fd, buffer, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (written == 0) {  // no progress: treat as a full disk rather than spin
      errno = ENOSPC;
      return false;
    }
    buffer += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

}  // namespace

FILE* MakeSeekable(FILE* stream, int64_t maxBytes) {
  int fd = fileno(stream);
  if (fd < 0) return stream;  // a stream over memory seeks already
  if (lseek(fd, 0, SEEK_CUR) >= 0 && !isatty(fd)) return stream;
  return CopyToTempFile(stream, maxBytes);
}

// Copies the descriptor's bytes (not the stream's buffer, which is still
// empty) into an unlinked temporary file and returns a stream over the copy.
FILE* CopyToTempFile(FILE* stream, int64_t maxBytes) {
  char name[TempNameSize];
  int tempFd = CreateTempFile(name);
  if (tempFd < 0) return FailWith(errno, -1, stream);

  int fd = fileno(stream);
  (void)lseek(fd, 0, SEEK_SET);  // fails on a pipe; copy from where it stands
  char buffer[kChunk];
  int64_t copied = 0;
  for (;;) {
    ssize_t got = read(fd, buffer, sizeof buffer);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      return FailWith(errno, tempFd, stream);
    }
    copied += got;
    if (copied > maxBytes) return FailWith(EOVERFLOW, tempFd, stream);
    if (!WriteAll(tempFd, buffer, static_cast<size_t>(got))) return FailWith(errno, tempFd, stream);
  }

  (void)fclose(stream);
  (void)lseek(tempFd, 0, SEEK_SET);
  errno = 0;
  FILE* copy = fdopen(tempFd, "rb");
  if (copy == nullptr) return FailWith(errno != 0 ? errno : EMFILE, tempFd, nullptr);
  return copy;
}
