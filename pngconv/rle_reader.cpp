// The strict RLE reader: every byte checked, every image bounded.
#include "pngconv/rle_reader.h"

#include <cerrno>
#include <cstdarg>
#include <cstring>

namespace pngconv {

// Reads RLE images one per call, from memory or from a stdio stream. ByteInput hides which source
// is in use and counts the bytes taken, and those counts place the errors. For each image an
// ImageReader checks the header, then carries out operations that move a cursor up from the bottom
// row and write spans of pixels until the end opcode. Pixel planes are made only once a value
// differs from the unwritten one, so a blank image never has any. A step that fails records the
// outcome and returns false, which its callers pass straight up.
ByteInput ByteInput::FromMemory(const void* data, size_t size) {
  ByteInput in;
  in.data_ = static_cast<const uint8_t*>(data);
  in.size_ = size;
  return in;
}

ByteInput ByteInput::FromStream(FILE* stream) {
  ByteInput in;
  in.stream_ = stream;
  return in;
}

bool ByteInput::Get(uint8_t& byte) {
  if (stream_ == nullptr) {
    if (offset_ >= size_) return false;
    byte = data_[offset_++];
    return true;
  }
  int c = getc(stream_);
  if (c == EOF) {
    // getc gives EOF for a failure as well as for the end, and ferror tells them apart. EIO stands
    // in when errno is 0, so a failure never carries the number 0.
    if (ferror(stream_)) errorNumber_ = errno != 0 ? errno : EIO;
    return false;
  }
  byte = static_cast<uint8_t>(c);
  ++offset_;
  return true;
}

bool ByteInput::Get(uint8_t* out, size_t n) {
  if (stream_ == nullptr) {
    // offset_ never passes size_, so the subtraction cannot wrap, as offset_ + n might.
    if (n > size_ - offset_) {
      // A short read uses up the rest, as fread does on a stream, so both sources report the same
      // offset for a truncated file.
      offset_ = size_;
      return false;
    }
    memcpy(out, data_ + offset_, n);
    offset_ += n;
    return true;
  }
  size_t got = fread(out, 1, n, stream_);
  offset_ += got;
  if (got < n) {
    if (ferror(stream_)) errorNumber_ = errno != 0 ? errno : EIO;
    return false;
  }
  return true;
}

// Looks one byte ahead without moving offset_. A read error also answers true, so a caller must
// ask Failed() to tell it from a real end.
bool ByteInput::AtEnd() {
  if (stream_ == nullptr) return offset_ >= size_;
  int c = getc(stream_);
  if (c == EOF) {
    if (ferror(stream_)) errorNumber_ = errno != 0 ? errno : EIO;
    return true;
  }
  // stdio guarantees room for one byte pushed back, and one is all this needs.
  ungetc(c, stream_);
  return false;
}

namespace {

// Opcodes, without the long-form bit.
constexpr uint8_t kLongForm = 0x40;
constexpr uint8_t kSkipLines = 1;
constexpr uint8_t kSetColour = 2;
constexpr uint8_t kSkipPixels = 3;
constexpr uint8_t kByteData = 5;
constexpr uint8_t kRunData = 6;
constexpr uint8_t kEndOfImage = 7;
constexpr int kAlphaChannel = 255;

// Reading one image: the cursor, the image being filled and the outcome.
class ImageReader {
 public:
  ImageReader(ByteInput& in, RleImage& image) : in_(in), image_(image) {}

  ReadResult Read(uint64_t maxPixels, uint64_t allowance);

 private:
  bool Byte(uint8_t& value);
  bool Bytes(uint8_t* out, size_t n);
  bool Word(uint16_t& value);
  bool EndOrReadError();
  bool Skip(size_t n);
  bool Fail(ReadStatus status, uint64_t offset, const char* format, ...)
      __attribute__((format(printf, 4, 5)));
  bool Header(uint64_t maxPixels, uint64_t allowance);
  bool Operations();
  // Fills the planes at the first pixel data, once the allowance has room.
  bool MakePlanes();
  // Checks that count pixels fit at the current position; where to put
  // them: the plane, or while the image is blank a scratch row.
  uint8_t* Span(uint32_t count, uint64_t at);
  // The value pixels not yet written hold in the current channel.
  uint8_t Unwritten() const {
    return channel_ == kAlphaChannel ? 0 : static_cast<uint8_t>(image_.background);
  }
  // Pixel data of a blank image: the planes are made only when it holds
  // a value other than the unwritten one.
  bool KeepBlankOr(const uint8_t* values, uint32_t count, uint64_t at);

  ByteInput& in_;
  RleImage& image_;
  ReadResult result_;
  // Set by the first failure; Fail leaves the recorded outcome alone after that.
  bool failed_ = false;
  // Current position: row counted from the bottom (0 = ypos), column from
  // xpos; both stop at the image's edge, where nothing more may be written.
  uint32_t row_ = 0;
  // row_ <= height and column_ <= width hold throughout, which keeps the unsigned subtractions
  // from wrapping.
  uint32_t column_ = 0;
  int channel_ = -1;  // -1 until the first set-colour operation
  bool hasAlpha_ = false;
  // Kept from the header for MakePlanes, which may run much later or not at all.
  uint64_t pixels_ = 0, allowance_ = 0, sizeAt_ = 0;
  std::vector<uint8_t> scratch_;  // pixel data of a blank image, before it is looked at
};

// Always returns false, so that a caller can record the reason and give up in one statement. Text
// beyond 199 characters is cut.
bool ImageReader::Fail(ReadStatus status, uint64_t offset, const char* format, ...) {
  if (failed_) return false;
  failed_ = true;
  char text[200];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  result_.status = status;
  result_.reason = text;
  result_.offset = offset;
  return false;
}

// EndOrReadError runs only when the read fell short and itself returns false, so the outcome is
// already recorded when this is false.
bool ImageReader::Byte(uint8_t& value) { return in_.Get(value) || EndOrReadError(); }

bool ImageReader::Bytes(uint8_t* out, size_t n) { return in_.Get(out, n) || EndOrReadError(); }

// A read came up short: the stream failed, or the file ends too soon.
bool ImageReader::EndOrReadError() {
  if (in_.Failed()) {
    failed_ = true;
    result_.status = ReadStatus::kReadError;
    result_.errorNumber = in_.ErrorNumber();
    result_.offset = in_.Offset();
    return false;
  }
  return Fail(ReadStatus::kMalformed, in_.Offset(), "unexpected end of file");
}

bool ImageReader::Word(uint16_t& value) {
  uint8_t low = 0, high = 0;
  if (!Byte(low) || !Byte(high)) return false;
  // Low byte first: the bytes 52 CC make 0xCC52, the magic number.
  value = static_cast<uint16_t>(low | high << 8);
  return true;
}

bool ImageReader::Skip(size_t n) {
  uint8_t ignored = 0;
  for (size_t i = 0; i < n; ++i)
    if (!Byte(ignored)) return false;
  return true;
}

bool ImageReader::Header(uint64_t maxPixels, uint64_t allowance) {
  uint64_t start = in_.Offset();
  uint16_t magic = 0, xpos = 0, ypos = 0, xlen = 0, ylen = 0;
  if (!Word(magic)) return false;
  if (magic != 0xCC52) return Fail(ReadStatus::kMalformed, start, "bad magic number 0x%04x", magic);
  if (!Word(xpos) || !Word(ypos)) return false;
  uint64_t sizeAt = in_.Offset();
  if (!Word(xlen) || !Word(ylen)) return false;
  uint8_t flags = 0, ncolors = 0, pixelbits = 0, ncmap = 0, cmaplen = 0;
  // The five one-byte fields follow one another, so flagsAt + 1 to + 3 below name the exact byte
  // complained of.
  uint64_t flagsAt = in_.Offset();
  if (!Byte(flags) || !Byte(ncolors) || !Byte(pixelbits) || !Byte(ncmap) || !Byte(cmaplen))
    return false;
  // Positions are signed 16-bit values: 0xFFFF is -1. These fields are filled before the checks,
  // so a refused header still leaves them in the image.
  image_.xpos = static_cast<int16_t>(xpos);
  image_.ypos = static_cast<int16_t>(ypos);
  image_.width = xlen;
  image_.height = ylen;
  image_.flags = flags;
  if ((flags & ~0x0F) != 0)
    return Fail(ReadStatus::kMalformed, flagsAt, "unknown header flags 0x%02x", flags);
  if (ncolors != 1)
    return Fail(ReadStatus::kUnsupported, flagsAt + 1, "%d colour channels; only grey images are converted",
                ncolors);
  if (pixelbits != 8)
    return Fail(ReadStatus::kUnsupported, flagsAt + 2, "%d bits per pixel value; only 8 are converted",
                pixelbits);
  if (ncmap != 0) return Fail(ReadStatus::kUnsupported, flagsAt + 3, "colour maps are not converted");
  if (xlen == 0 || ylen == 0)
    return Fail(ReadStatus::kUnsupported, sizeAt, "empty image of %u by %u pixels", xlen, ylen);
  // Widened first, since 65535 by 65535 is 4294836225 and overflows an int.
  uint64_t pixels = uint64_t{xlen} * ylen;
  if (pixels > maxPixels)
    return Fail(ReadStatus::kUnsupported, sizeAt, "%u by %u pixels is more than the limit of %llu", xlen,
                ylen, static_cast<unsigned long long>(maxPixels));
  // Blank until pixel data comes, which then asks for the rest.
  image_.blank = true;
  pixels_ = pixels;
  allowance_ = allowance;
  sizeAt_ = sizeAt;
  // DeclaredPixels reads the width, height and blank flag, so all three must be set by now. It
  // charges the blank rate here; MakePlanes asks for the full count.
  if (DeclaredPixels(image_) > allowance)
    return Fail(ReadStatus::kTooLarge, sizeAt,
                "%u by %u pixels is more than the %llu the input's size still allows", xlen, ylen,
                static_cast<unsigned long long>(allowance));

  // Background (one value and a filler for our one channel), or a filler.
  uint8_t background = 0;
  // One byte is taken on either branch. Without a background value the background stays 0.
  if ((flags & kFlagNoBackground) == 0) {
    if (!Byte(background)) return false;
    if (ncolors % 2 == 0 && !Skip(1)) return false;
  } else if (!Skip(1)) {
    return false;
  }
  image_.background = background;

  image_.comments.clear();
  if ((flags & kFlagComments) != 0) {
    uint16_t length = 0;
    if (!Word(length)) return false;
    uint64_t textAt = in_.Offset();
    std::string text(length, '\0');
    if (length > 0 && !Bytes(reinterpret_cast<uint8_t*>(text.data()), length)) return false;
    // The search below relies on this NUL: with it, every find succeeds and the loop ends exactly
    // at the text's end.
    if (length > 0 && text.back() != '\0')
      return Fail(ReadStatus::kMalformed, textAt + length - 1, "comment without its terminating NUL");
    // "A", NUL, "B", NUL gives two comments, and two NULs in a row give an empty one.
    for (size_t at = 0; at < text.size();) {
      size_t end = text.find('\0', at);
      image_.comments.push_back(text.substr(at, end - at));
      at = end + 1;
    }
    // Text of odd length is followed by a filler byte, so the operations start at an even
    // distance.
    if (length % 2 == 1 && !Skip(1)) return false;
  }

  // The image may hold the planes of the one before, and a blank image must have none.
  image_.grey.clear();
  image_.alpha.clear();
  hasAlpha_ = (flags & kFlagAlpha) != 0;
  return true;
}

bool ImageReader::MakePlanes() {
  // Compares the full pixel count, not the reduced one of a blank image, before anything is
  // allocated.
  if (pixels_ > allowance_)
    return Fail(ReadStatus::kTooLarge, sizeAt_,
                "%d by %d pixels is more than the %llu the input's size still allows", image_.width, image_.height,
                static_cast<unsigned long long>(allowance_));
  // Filling with the background accounts for pixels skipped so far and for data already found
  // equal to it; neither is written again. Alpha starts at 0 for the same reason.
  image_.grey.assign(static_cast<size_t>(pixels_), static_cast<uint8_t>(image_.background));
  if (hasAlpha_) image_.alpha.assign(static_cast<size_t>(pixels_), 0);
  // From here on Span points into the planes, not at the scratch row.
  image_.blank = false;
  return true;
}

uint8_t* ImageReader::Span(uint32_t count, uint64_t at) {
  if (channel_ < 0) {
    Fail(ReadStatus::kMalformed, at, "pixel data before any set-colour operation");
    return nullptr;
  }
  if (row_ >= static_cast<uint32_t>(image_.height)) {
    Fail(ReadStatus::kMalformed, at, "pixel data above the top row");
    return nullptr;
  }
  // Data never wraps to the next row: at column 8 of a width of 10, two pixels fit and three are
  // refused.
  if (count > static_cast<uint32_t>(image_.width) - column_) {
    Fail(ReadStatus::kMalformed, at, "pixel data past the right edge (column %u, %u pixels, width %d)",
         column_, count, image_.width);
    return nullptr;
  }
  if (image_.blank) {
    // count has passed the edge test, so the scratch never grows beyond one row.
    scratch_.resize(count);
    return scratch_.data();
  }
  std::vector<uint8_t>& plane = channel_ == kAlphaChannel ? image_.alpha : image_.grey;
  // The file counts rows from the bottom, the planes from the top: with 10 rows, row 0 lands in
  // plane row 9.
  size_t rowFromTop = static_cast<size_t>(image_.height) - 1 - row_;
  return plane.data() + rowFromTop * static_cast<size_t>(image_.width) + column_;
}

bool ImageReader::KeepBlankOr(const uint8_t* values, uint32_t count, uint64_t at) {
  // The unwritten value depends on the channel: 0 for alpha, the background for grey.
  const uint8_t unwritten = Unwritten();
  for (uint32_t i = 0; i < count; ++i)
    if (values[i] != unwritten) {
      // values may be the scratch row, which Span reuses: keep a copy.
      const std::vector<uint8_t> data(values, values + count);
      // Must come before Span, which chooses between scratch and plane by the blank flag this
      // clears.
      if (!MakePlanes()) return false;
      // The cursor has not moved since the caller's Span, so the same place is found, now in a
      // plane.
      uint8_t* out = Span(count, at);
      if (out == nullptr) return false;
      memcpy(out, data.data(), count);
      return true;
    }
  return true;
}

bool ImageReader::Operations() {
  const uint32_t width = static_cast<uint32_t>(image_.width);
  const uint32_t height = static_cast<uint32_t>(image_.height);
  for (;;) {
    // Errors in an operation are placed at its opcode, not at the byte where they came to light.
    uint64_t at = in_.Offset();
    uint8_t opcode = 0, shortOperand = 0;
    if (!Byte(opcode) || !Byte(shortOperand)) return false;
    uint32_t operand = shortOperand;
    // The long form still carries its short operand byte, which is read and ignored. 45 00 2C 01
    // is byte data with operand 300, hence 301 pixels.
    if ((opcode & kLongForm) != 0) {
      uint16_t longOperand = 0;
      if (!Word(longOperand)) return false;
      operand = longOperand;
    }
    switch (opcode & ~kLongForm) {
      case kSkipLines:
        // A skip past the top stops at height. That is no error by itself; only pixel data there
        // is.
        row_ = operand >= height - row_ ? height : row_ + operand;
        column_ = 0;
        break;
      case kSetColour:
        if (operand == kAlphaChannel && !hasAlpha_)
          return Fail(ReadStatus::kMalformed, at, "alpha channel selected but the header has none");
        if (operand != kAlphaChannel && operand != 0)
          return Fail(ReadStatus::kMalformed, at, "colour channel %u selected in a grey image", operand);
        channel_ = static_cast<int>(operand);
        // The row stays, so a row's alpha can follow its grey values without moving the cursor
        // back.
        column_ = 0;
        break;
      case kSkipPixels:
        column_ = operand >= width - column_ ? width : column_ + operand;
        break;
      case kByteData: {
        // The operand is the count less one: 0 means one pixel, 65535 means 65536.
        uint32_t count = operand + 1;
        // Span checks the position before any data is read, so nothing lands outside the row.
        uint8_t* out = Span(count, at);
        if (out == nullptr) return false;
        if (!Bytes(out, count)) return false;
        // Data of odd length has a filler byte, which is not a pixel.
        if (count % 2 == 1 && !Skip(1)) return false;
        if (image_.blank && !KeepBlankOr(out, count, at)) return false;
        column_ += count;
        break;
      }
      case kRunData: {
        uint32_t count = operand + 1;
        uint16_t value = 0;
        if (!Word(value)) return false;
        uint8_t* out = Span(count, at);
        if (out == nullptr) return false;
        // The run's value takes a whole word, of which only the low byte is used.
        memset(out, value & 0xFF, count);
        // While the image is blank, out is the scratch row; this either drops the run or moves it
        // into new planes.
        if (image_.blank && !KeepBlankOr(out, count, at)) return false;
        column_ += count;
        break;
      }
      case kEndOfImage:
        // Rows need not all be covered: pixels never written keep the background, or 0 in alpha.
        return true;
      default:
        return Fail(ReadStatus::kMalformed, at, "unknown opcode 0x%02x", opcode);
    }
  }
}

ReadResult ImageReader::Read(uint64_t maxPixels, uint64_t allowance) {
  // Only before an image's first byte is the end of input a normal outcome; inside an image it is
  // malformed.
  if (in_.AtEnd()) {
    if (in_.Failed()) {
      result_.status = ReadStatus::kReadError;
      result_.errorNumber = in_.ErrorNumber();
      result_.offset = in_.Offset();
    } else {
      result_.status = ReadStatus::kEnd;
      result_.offset = in_.Offset();
    }
    return result_;
  }
  if (Header(maxPixels, allowance) && Operations()) {
    result_.status = ReadStatus::kImage;
    // The offset just past the end opcode, where the next call starts.
    result_.offset = in_.Offset();
  }
  return result_;
}

}  // namespace

ReadResult ReadImage(ByteInput& in, RleImage& image, uint64_t maxPixels, uint64_t allowance) {
  // A fresh reader for each image; only the input's position carries over between calls.
  ImageReader reader(in, image);
  return reader.Read(maxPixels, allowance);
}

uint64_t DeclaredPixels(const RleImage& image) {
  const uint64_t pixels = uint64_t{static_cast<uint32_t>(image.width)} * static_cast<uint32_t>(image.height);
  // Rounded up, so even the smallest blank image counts for at least one pixel.
  return image.blank ? (pixels + kBlankPixelsPerPixel - 1) / kBlankPixelsPerPixel : pixels;
}

uint64_t PixelAllowance(uint64_t bytesRead, uint64_t used) {
  // Inputs of any size we can read keep this far from overflow.
  const uint64_t total = kFreePixels + kPixelsPerInputByte * bytesRead;
  // Zero rather than a wrapped difference once the allowance is used up.
  return total > used ? total - used : 0;
}

}  // namespace pngconv
