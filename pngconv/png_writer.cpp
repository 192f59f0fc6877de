// Decoded grey images as PNG files: the form their values allow, their
// packed rows, and files written safely. The container is png_file's.
#include "pngconv/png_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>

#include "pngconv/png_file.h"
#include "pngconv/pack_row.h"

namespace pngconv {

namespace {

// True once the values seen make the file 8-bit grey whatever else comes:
// more than 16 of them, one not a multiple of 17 (so none of the smaller
// forms can hold them; toning keeps that, 255 being 15 x 17).
bool EightBitsCertain(const bool seen[256]) {
  int count = 0;
  bool off17 = false;
  for (int v = 0; v < 256; ++v)
    if (seen[v]) {
      ++count;
      off17 = off17 || v % 17 != 0;
    }
  return count > 16 && off17;
}

// Marks every value that occurs in the n bytes at p, or enough of them to
// settle the form (see EightBitsCertain, asked after every stretch of
// kSettleBytes). Most of a page has no ink, so 32 and 8 zero bytes at a
// time are passed over.
void MarkValues(const uint8_t* p, size_t n, bool seen[256]) {
  constexpr size_t kSettleBytes = 8192;
  size_t i = 0;
  bool zero = false;
  for (size_t settle = kSettleBytes; i + 32 <= n; i += 32) {
    uint64_t w[4];
    memcpy(w, p + i, 32);
    if ((w[0] | w[1] | w[2] | w[3]) == 0) {
      zero = true;
      continue;
    }
    for (size_t k = 0; k < 32; ++k) seen[p[i + k]] = true;
    if (i >= settle) {
      settle = i + kSettleBytes;
      if (zero) seen[0] = true;
      if (EightBitsCertain(seen)) return;
    }
  }
  for (; i + 8 <= n; i += 8) {
    uint64_t word;
    memcpy(&word, p + i, 8);
    if (word == 0) {
      zero = true;
      continue;
    }
    for (size_t k = 0; k < 8; ++k) seen[p[i + k]] = true;
  }
  for (; i < n; ++i) seen[p[i]] = true;
  if (zero) seen[0] = true;
}

// The form the file takes, and the sample every stored value becomes.
struct Layout {
  int depth = 8;         // bits per pixel
  bool palette = false;  // colour type 3 (else 0, grey)
  std::vector<uint8_t> levels;  // the palette's grey levels, index order
  uint8_t sample[256] = {};     // stored value -> grey level or palette index
};

Layout ChooseLayout(const bool seen[256], Tone tone) {
  bool present[256] = {};  // toned values
  for (int v = 0; v < 256; ++v)
    if (seen[v]) present[tone == Tone::kInkOnWhite ? 255 - v : v] = true;
  int count = 0;
  bool binary = true, by85 = true, by17 = true;
  for (int t = 0; t < 256; ++t) {
    if (!present[t]) continue;
    ++count;
    binary = binary && (t == 0 || t == 255);
    by85 = by85 && t % 85 == 0;
    by17 = by17 && t % 17 == 0;
  }
  Layout layout;
  int step = 1;  // grey: the level is the value divided by step
  if (count == 1 && !present[0]) {
    // One level other than black (a blank page is white): a palette of
    // that level alone, so that every byte of the rows, filter bytes too,
    // is zero and deflate takes 258 of them for two bits. Black alone
    // stays 1-bit grey, whose rows are zero bytes already.
    layout.palette = true;
    layout.depth = 1;
  } else if (binary) {
    layout.depth = 1, step = 255;
  } else if (by85) {
    layout.depth = 2, step = 85;
  } else if (by17) {
    layout.depth = 4, step = 17;
  } else if (count <= 16) {
    layout.palette = true;
    layout.depth = count <= 2 ? 1 : count <= 4 ? 2 : 4;
  }
  uint8_t index[256] = {};
  if (layout.palette)
    for (int t = 0; t < 256; ++t)
      if (present[t]) {
        index[t] = static_cast<uint8_t>(layout.levels.size());
        layout.levels.push_back(static_cast<uint8_t>(t));
      }
  for (int v = 0; v < 256; ++v) {
    int t = tone == Tone::kInkOnWhite ? 255 - v : v;
    layout.sample[v] = static_cast<uint8_t>(layout.palette ? index[t] : t / step);
  }
  return layout;
}

// The chunks the layout declares.
PngForm FormOf(const Layout& layout) {
  PngForm form;
  form.depth = layout.depth;
  form.colourType = layout.palette ? 3 : 0;
  for (uint8_t level : layout.levels) form.palette.insert(form.palette.end(), 3, level);
  return form;
}

void PackRow(const Layout& layout, Tone tone, const uint8_t* in, size_t width, uint8_t* out) {
  switch (layout.depth) {
    case 1:
      return pngconv::PackRow<1>(in, width, layout.sample, out);
    case 2:
      return pngconv::PackRow<2>(in, width, layout.sample, out);
    case 4:
      return pngconv::PackRow<4>(in, width, layout.sample, out);
    default:
      if (tone == Tone::kInkOnWhite)
        for (size_t x = 0; x < width; ++x) out[x] = static_cast<uint8_t>(255 - in[x]);
      else
        memcpy(out, in, width);
  }
}

// Names of the temporary file a page is written to before it is renamed
// into place: beside the final name (a rename never crosses file
// systems), hidden, with a random part no other run picks. A clash (only
// with another run's file, or one a kill left) tries another name; this
// many clashes in a row mean something else is wrong.
constexpr int kTemporaryNameAttempts = 16;
// The final name's last component is cut to this many bytes in the
// temporary name, so that the additions still fit a name of 255 bytes.
constexpr size_t kTemporaryBaseBytes = 200;

// Eight random bytes in hex.
std::string RandomPart(int attempt) {
  unsigned char bytes[8];
  if (getentropy(bytes, sizeof bytes) != 0) {
    // No entropy source: the process, the clock and the attempt still vary it.
    uint64_t mix = (static_cast<uint64_t>(getpid()) << 32 ^ static_cast<uint64_t>(clock())) * 0x9E3779B97F4A7C15ull +
                   static_cast<uint64_t>(attempt);
    for (unsigned char& b : bytes) b = static_cast<unsigned char>(mix >>= 8);
  }
  char text[17];
  for (int i = 0; i < 8; ++i) snprintf(text + 2 * i, 3, "%02x", bytes[i]);
  return text;
}

// Why the name cannot take a new file, or "" when it can: it is free or
// holds a regular file. A symbolic link is refused rather than replaced
// (someone may have planted it, and the user may expect it followed), and
// a FIFO, device or folder is nothing to write a page into.
std::string RefusedTarget(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return errno == ENOENT ? "" : strerror(errno);
  if (S_ISLNK(st.st_mode)) return "it is a symbolic link, which is not followed";
  if (S_ISDIR(st.st_mode)) return strerror(EISDIR);
  if (!S_ISREG(st.st_mode)) return "not a regular file";
  return "";
}

// Creates a new temporary file beside path, exclusively; its descriptor
// and name, or -1 with a reason.
int CreateTemporary(const std::string& path, std::string& name, std::string& error) {
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  const std::string base = path.substr(slash == std::string::npos ? 0 : slash + 1).substr(0, kTemporaryBaseBytes);
  for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
    name = folder + "." + base + "." + RandomPart(attempt) + ".tmp";
    const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) return fd;
    if (errno != EEXIST) break;
  }
  error = strerror(errno);
  return -1;
}

}  // namespace

uint8_t* PngEncoder::BlackAndWhiteRows(size_t width, size_t height) {
  rows_.resize(((width + 7) / 8 + 1) * height);
  return rows_.data();
}

bool PngEncoder::EncodeBlackAndWhite(const RleImage& image, std::vector<uint8_t>& out, std::string& error) {
  const size_t width = image.width > 0 ? static_cast<size_t>(image.width) : 0;
  const size_t height = image.height > 0 ? static_cast<size_t>(image.height) : 0;
  const size_t stride = (width + 7) / 8 + 1;
  if (width == 0 || height == 0 || rows_.size() != stride * height) return Unencodable(image, error);
  // The form Encode chooses for pixels of 0 and 255 only, ink on white.
  bool seen[256] = {};
  seen[0] = seen[255] = true;
  try {
    return AppendPngFile(deflater_, rows_.data(), rows_.size(), image, FormOf(ChooseLayout(seen, Tone::kInkOnWhite)),
                         stride, out, error);
  } catch (const std::bad_alloc&) {
    error = "out of memory";
    return false;
  }
}

bool PngEncoder::EncodeUniform(const RleImage& image, uint8_t value, Tone tone, std::vector<uint8_t>& out,
                               std::string& error) {
  const size_t width = image.width > 0 ? static_cast<size_t>(image.width) : 0;
  const size_t height = image.height > 0 ? static_cast<size_t>(image.height) : 0;
  if (width == 0 || height == 0) return Unencodable(image, error);
  bool seen[256] = {};
  seen[value] = true;
  // One value is one level at one bit, sample 0: every row byte is zero.
  const Layout layout = ChooseLayout(seen, tone);
  const size_t stride = (width + 7) / 8 + 1;
  if (height > SIZE_MAX / stride) return Unencodable(image, error);
  try {
    return AppendPngFile(deflater_, nullptr, stride * height, image, FormOf(layout), stride, out, error);
  } catch (const std::bad_alloc&) {
    error = "out of memory";
    return false;
  }
}

bool PngEncoder::Encode(const RleImage& image, Tone tone, std::vector<uint8_t>& out, std::string& error) {
  const size_t width = image.width > 0 ? static_cast<size_t>(image.width) : 0;
  const size_t height = image.height > 0 ? static_cast<size_t>(image.height) : 0;
  if (width == 0 || height == 0 || image.grey.size() != width * height) return Unencodable(image, error);
  const uint8_t* grey = image.grey.data();
  try {
    bool seen[256] = {};
    MarkValues(grey, width * height, seen);
    const int values = static_cast<int>(std::count(seen, seen + 256, true));
    if (values == 1) {
      const auto value = static_cast<uint8_t>(std::find(seen, seen + 256, true) - seen);
      return EncodeUniform(image, value, tone, out, error);
    }
    const Layout layout = ChooseLayout(seen, tone);
    const size_t rowBytes = (width * static_cast<size_t>(layout.depth) + 7) / 8;
    const size_t stride = rowBytes + 1;  // a filter byte (0: none) before every row
    rows_.resize(stride * height);
    for (size_t y = 0; y < height; ++y) {
      uint8_t* row = rows_.data() + y * stride;
      row[0] = 0;
      PackRow(layout, tone, grey + y * width, width, row + 1);
    }
    if (!AppendPngFile(deflater_, rows_.data(), rows_.size(), image, FormOf(layout), stride, out, error)) return false;
  } catch (const std::bad_alloc&) {
    error = "out of memory";
    return false;
  }
  return true;
}

bool PngEncoder::EncodeNumbered(const RleImage& image, const uint8_t* valueOf, int count, std::vector<uint8_t>& out,
                                std::string& error) {
  const auto width = static_cast<size_t>(image.width);
  const auto height = static_cast<size_t>(image.height);
  bool seen[256] = {};
  for (int n = 0; n < count; ++n) seen[valueOf[n]] = true;
  if (count == 1) return EncodeUniform(image, valueOf[0], Tone::kRaw, out, error);
  // The rows Encode packs from the values, packed from their numbers.
  const Layout layout = ChooseLayout(seen, Tone::kRaw);
  uint8_t sample[256] = {};
  for (int n = 0; n < count; ++n) sample[n] = layout.sample[valueOf[n]];
  const size_t stride = PackNumbers(rows_.data(), width, height, layout.depth, sample);
  return AppendPngFile(deflater_, rows_.data(), stride * height, image, FormOf(layout), stride, out, error);
}

bool WriteFileBytes(const std::string& path, const uint8_t* bytes, size_t size, std::string& error) {
  error = RefusedTarget(path);
  if (!error.empty()) return false;
  std::string temporary;
  int fd = CreateTemporary(path, temporary, error);
  if (fd < 0) return false;
  bool ok = true;
  for (size_t done = 0; ok && done < size;) {
    ssize_t n = write(fd, bytes + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = n < 0 ? strerror(errno) : "nothing written";
      ok = false;
    } else {
      done += static_cast<size_t>(n);
    }
  }
  if (close(fd) != 0 && ok) {
    error = strerror(errno);
    ok = false;
  }
  // Only a whole file takes the name: a file at it is replaced, never
  // written into, so another hard link to it keeps what it held.
  if (ok && rename(temporary.c_str(), path.c_str()) != 0) {
    error = strerror(errno);
    ok = false;
  }
  if (!ok) unlink(temporary.c_str());
  return ok;
}

bool WritePng(const std::string& path, const RleImage& image, Tone tone, std::string& error) {
  PngEncoder encoder;
  std::vector<uint8_t> bytes;
  return encoder.Encode(image, tone, bytes, error) && WriteFileBytes(path, bytes.data(), bytes.size(), error);
}

}  // namespace pngconv
