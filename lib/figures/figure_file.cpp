// Opening figure files: regular files only, within their budget.
#include "figures/figure_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/budgets.h"

namespace figures {

namespace {

bool Starts(const uint8_t* data, size_t size, const char* magic, size_t length) {
  return size >= length && memcmp(data, magic, length) == 0;
}

// Opens path without blocking on a pipe or taking a terminal, and checks
// what was opened: -1, with the reason, unless it is a regular file.
int OpenRegular(const std::string& path, struct stat& st, std::string& error) {
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    error = std::string("cannot open it: ") + strerror(errno);
    return -1;
  }
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    error = "it is not a regular file";
    return -1;
  }
  return fd;
}

}  // namespace

FigureKind KindOfFigure(const uint8_t* data, size_t size) {
  if (Starts(data, size, "\x89PNG\r\n\x1a\n", 8)) return FigureKind::kPng;
  if (Starts(data, size, "\xff\xd8\xff", 3)) return FigureKind::kJpeg;
  if (Starts(data, size, "GIF87a", 6) || Starts(data, size, "GIF89a", 6)) return FigureKind::kGif;
  if (Starts(data, size, "%!", 2) || Starts(data, size, "\xc5\xd0\xd3\xc6", 4)) return FigureKind::kPostScript;
  return FigureKind::kUnknown;
}

const char* FigureKindName(FigureKind kind) {
  switch (kind) {
    case FigureKind::kPng: return "PNG";
    case FigureKind::kJpeg: return "JPEG";
    case FigureKind::kGif: return "GIF";
    case FigureKind::kPostScript: return "PostScript";
    case FigureKind::kUnknown: break;
  }
  return "unknown";
}

bool ReadFigureFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& error) {
  bytes.clear();
  struct stat st {};
  const int fd = OpenRegular(path, st, error);
  if (fd < 0) return false;
  if (st.st_size > budget::MaxFigureFileBytes) {
    close(fd);
    error = "it is larger than a figure file may be (" + std::to_string(budget::MaxFigureFileBytes) + " bytes)";
    return false;
  }
  // The file may grow while it is read: never more than the budget and a
  // byte is taken, and a file found longer is refused.
  bytes.resize(static_cast<size_t>(st.st_size) + 1);
  size_t done = 0;
  for (;;) {
    if (done == bytes.size()) {
      const size_t most = static_cast<size_t>(budget::MaxFigureFileBytes) + 1;
      if (done >= most) break;
      bytes.resize(std::min(most, 2 * done + 4096));
    }
    const ssize_t n = read(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = std::string("cannot read it: ") + strerror(errno);
      close(fd);
      bytes.clear();
      return false;
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  close(fd);
  if (done > static_cast<size_t>(budget::MaxFigureFileBytes)) {
    bytes.clear();
    error = "it is larger than a figure file may be (" + std::to_string(budget::MaxFigureFileBytes) + " bytes)";
    return false;
  }
  bytes.resize(done);
  return true;
}

bool IsReadableRegularFile(const std::string& path, std::string& error) {
  struct stat st {};
  const int fd = OpenRegular(path, st, error);
  if (fd < 0) return false;
  close(fd);
  return true;
}

}  // namespace figures
