// One decoded image as an 8-bit grey PNG file, through libpng.
#include "pngconv/png_writer.h"

#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

namespace pngconv {

namespace {

// libpng reports errors through this; we keep the text and jump back.
struct ErrorState {
  char message[200] = {0};
};

void OnPngError(png_structp png, png_const_charp text) {
  auto* state = static_cast<ErrorState*>(png_get_error_ptr(png));
  snprintf(state->message, sizeof state->message, "%s", text);
  png_longjmp(png, 1);
}

void OnPngWarning(png_structp, png_const_charp) {}

// A PNG keyword is 1 to 79 printable Latin-1 characters without leading,
// trailing or doubled spaces.
bool IsPngKeyword(const std::string& key) {
  if (key.empty() || key.size() > 79 || key.front() == ' ' || key.back() == ' ') return false;
  for (size_t i = 0; i < key.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(key[i]);
    if (!((c >= 32 && c <= 126) || c >= 161)) return false;
    if (c == ' ' && key[i + 1] == ' ') return false;
  }
  return true;
}

struct TextChunk {
  std::string key, value;
};

// The part of WritePng that runs under libpng's longjmp error handling. It
// holds no objects with destructors, so the jump skips nothing. Rows are
// toned one at a time into rowBuffer (image.width bytes): an image may
// take a good part of the memory we allow ourselves, so no copy is made.
bool Encode(FILE* file, const RleImage& image, Tone tone, png_bytep rowBuffer, png_text* texts, int textCount,
            ErrorState& state) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &state, OnPngError, OnPngWarning);
  if (png == nullptr) {
    snprintf(state.message, sizeof state.message, "out of memory");
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    snprintf(state.message, sizeof state.message, "out of memory");
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, static_cast<png_uint_32>(image.width), static_cast<png_uint_32>(image.height), 8,
               PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (textCount > 0) png_set_text(png, info, texts, textCount);
  png_write_info(png, info);
  const size_t width = static_cast<size_t>(image.width);
  for (size_t y = 0; y < static_cast<size_t>(image.height); ++y) {
    const uint8_t* row = image.grey.data() + y * width;
    if (tone == Tone::kInkOnWhite)
      for (size_t x = 0; x < width; ++x) rowBuffer[x] = static_cast<uint8_t>(255 - row[x]);
    else
      memcpy(rowBuffer, row, width);
    png_write_row(png, rowBuffer);
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

// Creates path for writing, or truncates the regular file there. A
// symbolic link at the name is not followed (someone may have planted it
// to make us overwrite its target), and a FIFO or device is refused rather
// than waited on or written into.
FILE* CreateOutput(const std::string& path, std::string& error) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd < 0) {
    // ENXIO: a FIFO without a reader (opening it would have waited for one).
    error = errno == ELOOP   ? "it is a symbolic link, which is not followed"
            : errno == ENXIO ? "not a regular file"
                             : strerror(errno);
    return nullptr;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    error = "not a regular file";
    close(fd);
    return nullptr;
  }
  if (fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0 || ftruncate(fd, 0) != 0) {
    error = strerror(errno);
    close(fd);
    return nullptr;
  }
  FILE* file = fdopen(fd, "wb");
  if (file == nullptr) {
    error = strerror(errno);
    close(fd);
  }
  return file;
}

}  // namespace

bool WritePng(const std::string& path, const RleImage& image, Tone tone, std::string& error) {
  std::vector<uint8_t> rowBuffer(static_cast<size_t>(image.width));

  std::vector<TextChunk> chunks;
  for (const std::string& comment : image.comments) {
    size_t eq = comment.find('=');
    if (eq == std::string::npos) continue;
    TextChunk chunk{comment.substr(0, eq), comment.substr(eq + 1)};
    if (IsPngKeyword(chunk.key)) chunks.push_back(chunk);
  }
  std::vector<png_text> texts(chunks.size());
  for (size_t i = 0; i < chunks.size(); ++i) {
    texts[i] = png_text{};
    texts[i].compression = PNG_TEXT_COMPRESSION_NONE;
    texts[i].key = chunks[i].key.data();
    texts[i].text = chunks[i].value.data();
    texts[i].text_length = chunks[i].value.size();
  }

  FILE* file = CreateOutput(path, error);
  if (file == nullptr) return false;
  ErrorState state;
  bool ok = Encode(file, image, tone, rowBuffer.data(), texts.data(), static_cast<int>(texts.size()), state);
  if (ok && fflush(file) != 0) {
    ok = false;
    snprintf(state.message, sizeof state.message, "%s", strerror(errno));
  }
  if (fclose(file) != 0 && ok) {
    ok = false;
    snprintf(state.message, sizeof state.message, "%s", strerror(errno));
  }
  if (!ok) {
    error = state.message;
    remove(path.c_str());
  }
  return ok;
}

}  // namespace pngconv
