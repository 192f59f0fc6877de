// Reading a font file whole, and refusing a malformed one.
#include "drivers/font_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "base/report.h"

bool ReadFontFile(int fd, FontFileBytes* file) {
  file->data = nullptr;
  file->size = 0;
  struct stat st;
  bool ok = fstat(fd, &st) == 0;
  // A regular file reports its size; one byte more lets the read that
  // finds the end do without a larger buffer. Other files grow as read.
  size_t capacity = ok && st.st_size > 0 ? static_cast<size_t>(st.st_size) + 1 : 4096;
  uint8_t* data = ok ? static_cast<uint8_t*>(malloc(capacity)) : nullptr;
  size_t size = 0;
  ok = data != nullptr;
  while (ok) {
    if (size == capacity) {
      auto* larger = static_cast<uint8_t*>(realloc(data, 2 * capacity));
      if (larger == nullptr) {
        ok = false;
        break;
      }
      data = larger;
      capacity *= 2;
    }
    ssize_t got = read(fd, data + size, capacity - size);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) ok = false;
    if (got <= 0) break;
    size += static_cast<size_t>(got);
  }
  int saved = errno;
  close(fd);
  errno = saved;
  if (!ok) {
    free(data);
    return false;
  }
  file->data = data;
  file->size = size;
  return true;
}

int OpenFromFile(Font* font, int fd, OpenBytesFunction openBytes,
                 void (*unreadable)(const Font* font)) {
  // The search opens without waiting for a FIFO's writer; reading one, or
  // a device, could still wait or run without end.
  struct stat st;
  if (fstat(fd, &st) == 0 && !S_ISREG(st.st_mode)) {
    close(fd);
    ReportWarning("%s: not a regular file", font->path);
    errno = 0;
    return -1;
  }
  FontFileBytes file;
  if (!ReadFontFile(fd, &file)) {
    if (unreadable != nullptr) unreadable(font);
    return -1;
  }
  int result = openBytes(font, file.data, file.size);
  int saved = errno;
  free(file.data);
  errno = saved;
  return result;
}

void RefuseFontFile(const Font* font, const char* kind, PathQuotes quotes, const char* reason) {
  ReportWarning("%s", reason);
  if (quotes == PathQuotes::kQuoted)
    ReportWarning("(are you sure \"%s\" is a %s file?)", font->path, kind);
  else
    ReportWarning("(are you sure %s is a %s file?)", font->path, kind);
  errno = 0;
}
