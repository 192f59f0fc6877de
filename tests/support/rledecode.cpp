// The tests' own strict RLE decoder, from the published format alone.
#include "support/rledecode.h"

#include <cstdio>

namespace rledecode {
namespace {

// Opcodes without the long-form bit.
enum Opcode : uint8_t {
  // Values 0 and 4 are missing on purpose: ReadOperations treats them as unknown opcodes, by way
  // of the empty names in kOpNames.
  kSkipLines = 1,
  kSetColour = 2,
  kSkipPixels = 3,
  kByteData = 5,
  kRunData = 6,
  kEndOfImage = 7,
};
// Set in an opcode byte when the operand is a 16-bit word after the operation, not the byte beside
// the opcode. So 0x45 is kByteData in long form.
constexpr uint8_t kLongForm = 0x40;
constexpr uint16_t kMagic = 0xCC52;
constexpr int kAlphaChannel = 255;
// The magic word, four 16-bit position and size words, then five single bytes: 2 + 8 + 5 = 15. The
// error offsets in ReadHeader follow from this layout, for example 10 for the flags and 14 for
// cmaplen.
constexpr size_t kHeaderBytes = 15;

// Names indexed by opcode; an empty name marks an opcode the format lacks.
constexpr const char* kOpNames[] = {
    "",                                     // 0: unused
    "skip lines", "set colour", "skip pixels",  // 1..3
    "",                                     // 4: unused
    "byte data", "run data", "end of image",  // 5..7
};
// ReadOperations indexes the table with codes up to kEndOfImage, so a new opcode must bring its
// name along or the build stops here.
static_assert(sizeof(kOpNames) / sizeof(kOpNames[0]) == kEndOfImage + 1);

// The width is a minimum with leading zeros, so Hex(0x52, 4) gives "0x0052". An unsigned of 8
// digits takes 11 bytes with prefix and NUL, which fits buf.
std::string Hex(unsigned value, int digits) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%0*X", digits, value);
  return buf;
}

// The one bounds-checked view of the file. Callers ask Need() before
// reading; the readers themselves never step past the end.
class Cursor {
 public:
  explicit Cursor(const std::string& bytes) : bytes_(bytes) {}
  size_t pos() const { return pos_; }
  // Cannot wrap below zero, because Byte and Skip keep pos_ at or below the size.
  size_t Left() const { return bytes_.size() - pos_; }
  bool Has(size_t n) const { return n <= Left(); }
  // Goes through uint8_t so that bytes of 0x80 and up do not turn negative where char is signed.
  uint8_t Byte() { return Has(1) ? static_cast<uint8_t>(bytes_[pos_++]) : 0; }
  // Words are stored low byte first: 52 CC reads as 0xCC52. The two reads are separate statements
  // because the operands of | have no fixed order of evaluation.
  uint16_t Word() {
    uint8_t lo = Byte();
    uint8_t hi = Byte();
    return static_cast<uint16_t>(lo | hi << 8);
  }
  void Skip(size_t n) { pos_ += n <= Left() ? n : Left(); }

 private:
  // A reference, not a copy: the string must outlive the cursor. DecodeAll meets this by using its
  // Decoder within a single expression.
  const std::string& bytes_;
  size_t pos_ = 0;
};

// Walks the file once, image by image. Each step returns false after recording an error with Fail,
// and that false is passed straight up to Run, which stops. The cursor, the error and the pixel
// total are shared by all images, so a Decoder serves for one Run.
class Decoder {
 public:
  explicit Decoder(const std::string& bytes) : in_(bytes) {}

  Result Run() {
    Result result;
    if (in_.Left() == 0) {
      // DecodeImage, which normally counts the images, is not reached for an empty file, so the
      // index is set by hand to make the message say image 1.
      imageIndex_ = 1;
      Fail(0, "empty file, no image");
    } else {
      // Any byte left after an end of image is taken as the start of another header, so trailing
      // junk is reported as a broken next image. An image that fails is dropped, while those
      // before it stay in the result.
      while (in_.Left() > 0) {
        Image image;
        if (!DecodeImage(image)) break;
        result.images.push_back(std::move(image));
      }
    }
    result.ok = error_.empty();
    result.error = error_;
    return result;
  }

 private:
  // Keeps the first error and ignores later ones. It returns false so that callers can write
  // "return Fail(...)". An empty error_ is what Run takes as success, so a message must be
  // recorded on each failing path.
  bool Fail(size_t offset, const std::string& what) {
    if (error_.empty())
      error_ = "byte " + std::to_string(offset) + " (image " + std::to_string(imageIndex_) +
               "): " + what;
    return false;
  }

  // Checks that n more bytes exist; a failure points at where they should start.
  bool Need(size_t n, const std::string& what) {
    if (in_.Has(n)) return true;
    return Fail(in_.pos(), "file ends inside " + what + " (" + std::to_string(n) +
                               " bytes needed, " + std::to_string(in_.Left()) + " left)");
  }

  // Counts from 1, before anything is read, so that errors in the header already name the right
  // image.
  bool DecodeImage(Image& image) {
    ++imageIndex_;
    return ReadHeader(image) && ReadOperations(image);
  }

  bool ReadHeader(Image& img) {
    const size_t start = in_.pos();
    if (!Need(kHeaderBytes, "header")) return false;
    uint16_t magic = in_.Word();
    if (magic != kMagic) return Fail(start, "bad magic " + Hex(magic, 4) + ", not 0xCC52");
    // Positions are signed and sizes are not: the word 0xFFFF is -1 as xpos but 65535 as xlen.
    img.xpos = static_cast<int16_t>(in_.Word());
    img.ypos = static_cast<int16_t>(in_.Word());
    img.xlen = in_.Word();
    img.ylen = in_.Word();
    img.flags = in_.Byte();
    img.ncolors = in_.Byte();
    int pixelbits = in_.Byte();
    img.ncmap = in_.Byte();
    img.cmaplen = in_.Byte();

    // The fields are judged only after all 15 bytes are read, so the offsets are counted from
    // start and not from the cursor.
    if ((img.flags & ~(kClearFirst | kNoBackground | kAlpha | kComments)) != 0)
      return Fail(start + 10, "unknown flag bits in " + Hex(static_cast<unsigned>(img.flags), 2));
    if (img.ncolors < 1 || img.ncolors > 3)
      return Fail(start + 11, "ncolors " + std::to_string(img.ncolors) + ", not 1..3");
    if (pixelbits != 8)
      return Fail(start + 12, "pixelbits " + std::to_string(pixelbits) + ", not 8");
    // With no colour map the length field is not checked, since nothing below uses it. The limit
    // also bounds the shift that computes words.
    if (img.ncmap > 0 && img.cmaplen > 16)
      return Fail(start + 14, "colour map length 2^" + std::to_string(img.cmaplen) +
                                  " is more than 2^16");

    // 64 bits are needed: 65535 x 65535 is about 4.29 billion, more than an int holds.
    const int64_t pixels = int64_t{img.xlen} * img.ylen;
    // Compares with what is left of the limit, which never goes negative because an image is added
    // only after passing. This must come before the planes are allocated at the end of the
    // function.
    if (pixels > kMaxTotalPixels - totalPixels_)
      return Fail(start + 6, "images too large for the decoder (" + std::to_string(pixels) +
                                 " pixels here)");
    totalPixels_ += pixels;

    // The fixed header has 15 bytes, so the background must take an odd number to bring the next
    // word to an even offset. One or three colours do so by themselves (15 + 3 = 18), two need a
    // filler byte (15 + 2 + 1 = 18), and no background still leaves one filler.
    if ((img.flags & kNoBackground) == 0) {
      const size_t n = static_cast<size_t>(img.ncolors);
      if (!Need(n + (n % 2 == 0 ? 1 : 0), "background")) return false;
      for (size_t c = 0; c < n; ++c) img.background.push_back(in_.Byte());
      if (n % 2 == 0) in_.Skip(1);
    } else {
      if (!Need(1, "background filler")) return false;
      in_.Skip(1);
    }

    if (img.ncmap > 0) {
      // Every map has 2^cmaplen entries: ncmap 3 and cmaplen 8 give 3 << 8 = 768 words, or 1536
      // bytes. Need runs before the reserve, so the memory asked for is backed by bytes really in
      // the file.
      const size_t words = static_cast<size_t>(img.ncmap) << img.cmaplen;
      if (!Need(2 * words, "colour map")) return false;
      img.cmap.reserve(words);
      for (size_t i = 0; i < words; ++i) img.cmap.push_back(in_.Word());
    }

    if ((img.flags & kComments) != 0) {
      if (!Need(2, "comment length")) return false;
      const size_t n = in_.Word();
      const size_t textStart = in_.pos();
      // An odd length is followed by a filler byte that n does not count: n = 5 takes 6 bytes.
      if (!Need(n + n % 2, "comments")) return false;
      std::string text;
      for (size_t i = 0; i < n; ++i) text += static_cast<char>(in_.Byte());
      in_.Skip(n % 2);
      if (n > 0 && text.back() != '\0')
        return Fail(textStart + n - 1, "comments do not end with a NUL");
      // The text is known to end with a NUL here, so find always succeeds and from ends exactly at
      // n. Two NULs in a row give an empty comment: "a", NUL, NUL becomes "a" and "".
      for (size_t from = 0; from < n;) {
        size_t nul = text.find('\0', from);
        img.comments.push_back(text.substr(from, nul - from));
        from = nul + 1;
      }
    }

    // Pixels that no operation writes keep these starting values: the background, or 0 without
    // one, for colours and 0 for alpha.
    const size_t size = static_cast<size_t>(pixels);
    const uint8_t bg0 = img.background.empty() ? 0 : img.background[0];
    img.grey.assign(size, bg0);
    img.alpha.assign(size, 0);
    for (int c = 1; c < img.ncolors; ++c)
      img.extra.emplace_back(size, img.background.empty() ? 0 : img.background[c]);
    return true;
  }

  // The plane that channel c's data goes to.
  static std::vector<uint8_t>& Plane(Image& img, int c) {
    // Tested first because 255 is no index into extra. Other channels must be below ncolors, which
    // kSetColour checks: channel 0 is grey and channel 2 is extra[1].
    if (c == kAlphaChannel) return img.alpha;
    if (c == 0) return img.grey;
    return img.extra[static_cast<size_t>(c - 1)];
  }

  bool ReadOperations(Image& img) {
    // The pen position and channel start afresh for each image. Channel -1 means none chosen yet,
    // and checkData refuses data until a set colour has been seen.
    int row = 0, col = 0, channel = -1;
    for (;;) {
      const size_t at = in_.pos();
      if (!Need(2, "operation")) return false;
      const uint8_t op = in_.Byte();
      const uint8_t shortOperand = in_.Byte();
      // Removes only the long-form bit. A stray 0x80 stays, so 0xC5 becomes 0x85 and is refused as
      // unknown.
      const uint8_t code = op & static_cast<uint8_t>(~kLongForm);
      // The range test must come first, as it guards the table lookup after it.
      if (code > kEndOfImage || kOpNames[code][0] == '\0')
        return Fail(at, "unknown opcode " + Hex(op, 2));
      const std::string name = kOpNames[code];
      int n = shortOperand;
      // The long operand replaces the short one, so n reaches 65535 instead of 255. The message
      // offset is at + 1, the operand byte itself.
      if ((op & kLongForm) != 0) {
        if (shortOperand != 0)
          return Fail(at + 1, "long-form " + name + " has " + Hex(shortOperand, 2) +
                                  " in its ignored operand byte, not 0");
        if (!Need(2, "long-form operand of " + name)) return false;
        n = in_.Word();
      }

      // Data may go only to a chosen channel, on a row inside the image,
      // within the columns still left on that row.
      auto checkData = [&](int count) {
        if (channel < 0) return Fail(at, name + " before any set colour");
        if (row >= img.ylen)
          return Fail(at, name + " on row " + std::to_string(row) + ", above the " +
                              std::to_string(img.ylen) + " rows of the image");
        if (col + count > img.xlen)
          return Fail(at, name + " of " + std::to_string(count) + " pixels at column " +
                              std::to_string(col) + " runs past the " +
                              std::to_string(img.xlen) + " columns of the image");
        return true;
      };
      // Call only after checkData has passed: it does no bounds checks of its own. With xlen 10,
      // row 2 and col 3, the first value goes to index 23, and col then moves past the data.
      auto put = [&](int count, auto valueAt) {
        auto& plane = Plane(img, channel);
        const size_t base = static_cast<size_t>(row) * static_cast<size_t>(img.xlen);
        for (int i = 0; i < count; ++i) plane[base + static_cast<size_t>(col + i)] = valueAt(i);
        col += count;
      };

      switch (code) {
        case kSkipLines:
          // Landing exactly on ylen is allowed, for example 2 lines from row 8 of 10. Only data
          // there is an error, which checkData reports.
          if (row + n > img.ylen)
            return Fail(at, "skip lines by " + std::to_string(n) + " from row " +
                                std::to_string(row) + " passes the top of the " +
                                std::to_string(img.ylen) + " rows");
          row += n;
          col = 0;
          break;
        case kSetColour: {
          // The alpha channel does not count towards ncolors, so 255 is accepted by the flag
          // alone.
          const bool alphaOk = n == kAlphaChannel && (img.flags & kAlpha) != 0;
          if (n >= img.ncolors && !alphaOk)
            return Fail(at, "set colour to channel " + std::to_string(n) + ", which the image " +
                                (n == kAlphaChannel ? "lacks (no alpha flag)"
                                                    : "lacks (ncolors " +
                                                          std::to_string(img.ncolors) + ")"));
          channel = n;
          // Goes back to the left edge but keeps the row, so that the channels of one row can be
          // written one after another.
          col = 0;
          break;
        }
        case kSkipPixels:
          if (col + n > img.xlen)
            return Fail(at, "skip pixels by " + std::to_string(n) + " from column " +
                                std::to_string(col) + " passes the " +
                                std::to_string(img.xlen) + " columns of the image");
          col += n;
          break;
        case kByteData: {
          // The operand is the count less one, so 0 means one pixel. The count is an int because
          // 65535 + 1 would not fit in 16 bits.
          const int count = n + 1;
          if (!checkData(count)) return false;
          // Data is padded to an even length: 3 pixels take 4 bytes, and the last is skipped
          // without a look at its value.
          const size_t bytes = static_cast<size_t>(count + count % 2);
          if (!Need(bytes, "byte data")) return false;
          std::vector<uint8_t> values(static_cast<size_t>(count));
          for (auto& v : values) v = in_.Byte();
          in_.Skip(static_cast<size_t>(count % 2));
          put(count, [&](int i) { return values[static_cast<size_t>(i)]; });
          break;
        }
        case kRunData: {
          const int count = n + 1;
          if (!checkData(count)) return false;
          const size_t valueAt = in_.pos();
          if (!Need(2, "run data value")) return false;
          // The value takes a whole word even though a pixel has 8 bits, so a non-zero high byte
          // is refused rather than cut off.
          const uint16_t word = in_.Word();
          if (word > 0xFF)
            return Fail(valueAt, "run data value " + Hex(word, 4) + " does not fit in 8 bits");
          put(count, [&](int) { return static_cast<uint8_t>(word); });
          break;
        }
        case kEndOfImage:
          if (n != 0) return Fail(at, "end of image with operand " + std::to_string(n) + ", not 0");
          // The only successful way out. The cursor now stands at the next image's header or at
          // the end of the file.
          return true;
      }
    }
  }

  Cursor in_;
  std::string error_;
  int imageIndex_ = 0;
  // Pixels of all images so far, not of the current one: many small images count against the same
  // limit as one large one.
  int64_t totalPixels_ = 0;
};

char Shade(uint8_t v) {
  // 0 and 255 get their own signs before the nibble is taken, so that nearly black (1 gives '0')
  // and nearly white (254 gives 'f') can be told from the extremes.
  if (v == 0) return '.';
  if (v == 255) return '#';
  return "0123456789abcdef"[v >> 4];
}

}  // namespace

uint8_t Image::Grey(int x, int y) const {
  // The index below holds only inside the image, because x = xlen would silently read the first
  // pixel of the next row.
  if (!Inside(x, y)) return background.empty() ? 0 : background[0];
  return grey[static_cast<size_t>(y) * static_cast<size_t>(xlen) + static_cast<size_t>(x)];
}

uint8_t Image::Alpha(int x, int y) const {
  if (!Inside(x, y)) return 0;
  return alpha[static_cast<size_t>(y) * static_cast<size_t>(xlen) + static_cast<size_t>(x)];
}

Result DecodeAll(const std::string& bytes) { return Decoder(bytes).Run(); }

std::string Describe(const Image& image, int x0, int y0, int w, int h, bool showAlpha) {
  // Measured from x0, so xlen 8 with x0 2 gives 6 columns, 2..7. A region given in full may reach
  // past the edges, where Grey and Alpha supply their outside values.
  if (w < 0) w = image.xlen - x0;
  if (h < 0) h = image.ylen - y0;
  std::string out = std::to_string(image.xlen) + "x" + std::to_string(image.ylen) + " image at (" +
                    std::to_string(image.xpos) + "," + std::to_string(image.ypos) + "), " +
                    (showAlpha ? "alpha" : "grey") + " of columns " + std::to_string(x0) + ".." +
                    std::to_string(x0 + w - 1) + ", rows " + std::to_string(y0 + h - 1) + " down to " +
                    std::to_string(y0) + ":\n";
  // Runs downwards because row 0 is the bottom row, while text is printed from the top.
  for (int y = y0 + h - 1; y >= y0; --y) {
    for (int x = x0; x < x0 + w; ++x) out += Shade(showAlpha ? image.Alpha(x, y) : image.Grey(x, y));
    out += '\n';
  }
  return out;
}

}  // namespace rledecode
