// pagerast-png: the strict RLE reader and the PNG files the program writes.
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <sys/stat.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "pngconv/png_writer.h"
#include "pngconv/pngconv.h"
#include "support/build/stream_builder.h"
#include "support/rledecode.h"
#include "pngconv/rle_reader.h"
#include "support/hostile.h"
#include "support/sanitizer.h"
#include "support/testutil.h"

namespace {

using pngconv::ByteInput;
using pngconv::ReadImage;
using pngconv::ReadResult;
using pngconv::ReadStatus;
using pngconv::RleImage;
using testutil::RunResult;
using testutil::TempDir;

// Builds RLE bytes by hand, little-endian, choosing the long form of an
// instruction whenever its operand does not fit in a byte.
class Rle {
 public:
  // A header like our writer's: alpha and comments, background 0 unless
  // noBackground. Further fields can be overridden by the caller.
  Rle& Header(int xlen, int ylen, int flags = 4 | 8, int background = 0, int ncolors = 1, int bits = 8,
              int ncmap = 0, int cmaplen = 0) {
    // Every field is written little-endian, so the magic number lands as bytes 52 CC. The offsets
    // that later tests expect in messages follow from this layout: magic at 0, the two position
    // words at 2 and 4, xlen at 6, ylen at 8, flags at 10, ncolors at 11, bits at 12, ncmap at 13
    // and cmaplen at 14.
    Word(0xCC52);
    Word(0);
    Word(0);
    Word(static_cast<uint32_t>(xlen));
    Word(static_cast<uint32_t>(ylen));
    for (int b : {flags, ncolors, bits, ncmap, cmaplen}) Byte(static_cast<uint32_t>(b));
    // The fixed fields take 15 bytes, so what follows must be odd in length to end the header on
    // an even offset. One background byte does that alone, two need a filler, and three bring it
    // to 18. Without a background (flag 2) a single filler stands in, and a one-channel header is
    // 16 bytes either way.
    if ((flags & 2) == 0) {
      for (int c = 0; c < ncolors; ++c) Byte(static_cast<uint32_t>(background));
      if (ncolors % 2 == 0) Byte(0);
    } else {
      Byte(0);
    }
    return *this;
  }
  // The comment block: texts NUL-terminated, then a filler if odd.
  Rle& Comments(const std::vector<std::string>& texts) {
    // Flag 8 in the header announces this block, and nothing here checks that the two agree. A
    // header made with flag 8 needs Comments or NoComments straight after it. One made without it,
    // such as flags of 2 alone, must go directly to its operations, or the reader would take the
    // block's length word for an instruction.
    std::string block;
    for (const auto& t : texts) block += t + '\0';
    // The length counts the terminating NULs but not the filler. "Creator=PAGERAST" gives 16 + 1 =
    // 17, so 17 is stored and 18 bytes follow.
    Word(static_cast<uint32_t>(block.size()));
    bytes += block;
    if (block.size() % 2 == 1) Byte(0);
    return *this;
  }
  Rle& NoComments() { return Comments({}); }
  Rle& SkipLines(uint32_t n) { return Op(1, n); }
  Rle& SetColour(uint32_t c) { return Op(2, c); }
  Rle& SkipPixels(uint32_t n) { return Op(3, n); }
  Rle& Data(const std::vector<uint8_t>& values) {
    // The operand is the count less one, so values must hold at least one byte: an empty vector
    // would wrap round and be stored as 65535. A vector of 256 bytes still takes the short form,
    // since its operand is 255.
    Op(5, static_cast<uint32_t>(values.size() - 1));
    for (uint8_t v : values) Byte(v);
    if (values.size() % 2 == 1) Byte(0);
    return *this;
  }
  Rle& RunOf(uint32_t count, uint32_t value) {
    // The count is stored less one here too, so count must be at least 1. The value fills a whole
    // word although a pixel takes only its low byte: 0x1FA paints fa.
    Op(6, count - 1);
    Word(value);
    return *this;
  }
  Rle& End() { return Op(7, 0); }
  // One instruction; long form above 255 (or when forced).
  Rle& Op(uint32_t opcode, uint32_t operand, bool forceLong = false) {
    // The long form sets bit 0x40 in the opcode, leaves the byte after it zero and puts the
    // operand in a word of its own, so it takes four bytes where the short form takes two.
    // SkipLines(299), for instance, becomes 41 00 2B 01. Operands above 65535 lose their upper
    // bits in Word.
    if (operand > 255 || forceLong) {
      Byte(opcode | 0x40);
      Byte(0);
      Word(operand);
    } else {
      Byte(opcode);
      Byte(operand);
    }
    return *this;
  }
  Rle& Byte(uint32_t b) {
    // Only the low eight bits are kept, which lets Word pass its value unmasked and lets callers
    // write any byte value as a plain integer.
    bytes += static_cast<char>(b & 0xFF);
    return *this;
  }
  Rle& Word(uint32_t w) { return Byte(w).Byte(w >> 8); }
  Rle& Raw(const std::string& more) {
    bytes += more;
    return *this;
  }

  // Public so that tests can measure it for expected offsets, cut it short, join several images,
  // or patch header bytes after the fact.
  std::string bytes;
};

// The grey plane as text, top row first: '.' for 0, else the value in hex
// (two digits), separated by blanks.
std::string Art(const RleImage& image) {
  // The reader stores rows top first, so the text lists them in reading order although the
  // operations paint from the bottom row upwards.
  std::string out;
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      char cell[8];
      snprintf(cell, sizeof cell, " %02x", image.Grey(x, y));
      out += image.Grey(x, y) == 0 ? " ." : cell;
    }
    out += '\n';
  }
  return out;
}

// What one call of the reader gave back: its verdict with reason and byte offset, and whatever it
// had filled into the image, which matters after a refusal too.
struct Decoded {
  ReadResult result;
  RleImage image;
};

// Reads just the first image in bytes and leaves anything after it alone. Tests that want several
// images keep their own ByteInput and call ReadImage repeatedly, because the position lives in
// that object.
Decoded Decode(const std::string& bytes, uint64_t maxPixels = pngconv::kMaxPixels) {
  Decoded d;
  ByteInput in = ByteInput::FromMemory(bytes.data(), bytes.size());
  d.result = ReadImage(in, d.image, maxPixels);
  return d;
}

// A PNG read back with libpng: its format, its pixels as grey values
// (samples of fewer bits scaled to 0..255, palette entries looked up) and
// its text chunks. A palette whose entries are not grey is a failure.
struct Png {
  // Stays false until ReadPngRows reaches its last line, so an early return or a libpng error
  // leaves it false without further work.
  bool ok = false;
  std::string error;
  uint32_t width = 0, height = 0;
  int bitDepth = 0, colourType = -1, interlace = -1;
  std::vector<uint8_t> pixels;  // rows top first
  std::vector<std::pair<std::string, std::string>> texts;
  // No bounds are checked: x and y must lie inside the image, and pixels is filled only when the
  // decode went through.
  uint8_t At(uint32_t x, uint32_t y) const { return pixels[y * width + x]; }
};

// Runs under the setjmp of DecodePng, so a libpng error in here leaves the function by a jump. A
// return before the end means the file decoded so far but is not a grey image of at most 8 bits.
void ReadPngRows(png_structp png, png_infop info, Png& out) {
  png_read_info(png, info);
  out.width = png_get_image_width(png, info);
  out.height = png_get_image_height(png, info);
  out.bitDepth = png_get_bit_depth(png, info);
  out.colourType = png_get_color_type(png, info);
  out.interlace = png_get_interlace_type(png, info);
  if (out.bitDepth > 8 || (out.colourType != PNG_COLOR_TYPE_GRAY && out.colourType != PNG_COLOR_TYPE_PALETTE)) return;
  uint8_t grey[256] = {};  // sample -> grey value
  // The table turns a raw sample into the shade it displays as. For a palette that is the entry's
  // red value, once red, green and blue are known to be equal.
  if (out.colourType == PNG_COLOR_TYPE_PALETTE) {
    png_colorp palette = nullptr;
    int entries = 0;
    png_get_PLTE(png, info, &palette, &entries);
    for (int i = 0; i < entries; ++i) {
      if (palette[i].red != palette[i].green || palette[i].red != palette[i].blue) return;
      grey[i] = palette[i].red;
    }
  } else {
    // Grey samples of fewer bits are spread over 0 to 255. The division is exact at each depth: 1
    // bit gives steps of 255, 2 bits steps of 85, 4 bits steps of 17, so sample 7 of a 4-bit image
    // becomes 119.
    for (int v = 0; v < 1 << out.bitDepth; ++v) grey[v] = static_cast<uint8_t>(v * 255 / ((1 << out.bitDepth) - 1));
  }
  // This has to be set before png_read_update_info, which fixes the row layout. Without it a 1-bit
  // row would arrive as eight pixels a byte, and the buffer below, sized at one byte a pixel,
  // would hold the wrong values.
  png_set_packing(png);  // one sample a byte, unscaled
  png_read_update_info(png, info);
  out.pixels.resize(static_cast<size_t>(out.width) * out.height);
  for (uint32_t y = 0; y < out.height; ++y) png_read_row(png, out.pixels.data() + y * out.width, nullptr);
  // Reading to the end checks the rest of the file and picks up text chunks that stand after the
  // pixel data; png_get_text would otherwise miss those.
  png_read_end(png, info);
  // The lookup waits until all rows are in, since until then pixels holds samples and not shades.
  for (uint8_t& p : out.pixels) p = grey[p];
  png_textp text = nullptr;
  int count = png_get_text(png, info, &text, nullptr);
  for (int i = 0; i < count; ++i) out.texts.emplace_back(text[i].key, std::string(text[i].text, text[i].text_length));
  out.ok = true;
}

// Decodes PNG bytes in memory.
Png DecodePng(const std::string& bytes) {
  // The read position of the in-memory file. libpng hands a pointer to it back to the callback, so
  // it must outlive every png_read call made below.
  struct Source {
    const std::string* bytes;
    size_t at = 0;
  } source{&bytes};
  Png out;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // With no handlers of our own, libpng reports an error by jumping back here, and setjmp then
  // returns a nonzero value. This covers damaged data, bad checksums and the png_error raised in
  // the callback.
  if (setjmp(png_jmpbuf(png)) == 0) {
    png_set_read_fn(png, &source, [](png_structp p, png_bytep data, png_size_t n) {
      auto* s = static_cast<Source*>(png_get_io_ptr(p));
      // The position never passes the size, as it advances only after this check, so the
      // subtraction cannot wrap. A cut file thus becomes a libpng error and not a read beyond the
      // string.
      if (s->bytes->size() - s->at < n) png_error(p, "read past the end");
      memcpy(data, s->bytes->data() + s->at, n);
      s->at += n;
    });
    ReadPngRows(png, info, out);
  } else {
    out.ok = false;
    out.error = "libpng failed";
  }
  // Both paths come through here, so the libpng structures are released after a failure as well.
  png_destroy_read_struct(&png, &info, nullptr);
  // An empty error with ok still false means that ReadPngRows returned early, because of the
  // depth, the colour type or a coloured palette entry.
  if (!out.ok && out.error.empty()) out.error = "not a grey PNG";
  return out;
}

// A missing file gets its own message, so a test that fails because the program wrote nothing can
// be told from one where it wrote a bad PNG.
Png ReadPng(const std::string& path) {
  if (!std::filesystem::exists(path)) {
    Png out;
    out.error = "cannot open " + path;
    return out;
  }
  Png out = DecodePng(testutil::ReadFile(path));
  if (!out.ok) out.error += ": " + path;
  return out;
}

// Runs the real program as a child process, with input as its standard input. Tests compare its
// exit status and its exact output, so they fix the wording of each message too.
RunResult Convert(const std::vector<std::string>& args, const std::string& input = "") {
  std::vector<std::string> argv = {PAGERASTPNG_BIN};
  argv.insert(argv.end(), args.begin(), args.end());
  return testutil::Run(argv, input);
}

// ---------------------------------------------------------------------------
// The reader, in process: what each operation does to the image.

struct PaintCase {
  const char* name;
  // Kept without its End so that the table shows just the operations that paint. The loop copies
  // the builder before it appends End, as the table is const.
  Rle rle;            // header and operations (End is added)
  const char* art;    // expected grey plane, top row first
};

TEST(RleReader, OperationsPaintTheExpectedPixels) {
  // The second case shows how the position moves: SkipPixels(2) then Data({9}) paints column 2 of
  // the bottom row, SkipLines(2) goes up two rows and back to column 0, and Data({7}) paints
  // there. Row 2 from the bottom is the first line of the expected text.
  const PaintCase cases[] = {
      {"first row written is the bottom row",
       Rle().Header(3, 2).NoComments().SetColour(0).Data({1, 2, 3}),
       " . . .\n 01 02 03\n"},
      {"skip lines moves up and returns to the left edge",
       Rle().Header(3, 3).NoComments().SetColour(0).SkipPixels(2).Data({9}).SkipLines(2).Data({7}),
       " 07 . .\n . . .\n . . 09\n"},
      {"set colour returns to the left edge; alpha goes to its own plane",
       Rle().Header(2, 1).NoComments().SetColour(255).Data({5, 6}).SetColour(0).Data({8}),
       " 08 .\n"},
      {"run data fills n+1 pixels with the low byte of its word",
       Rle().Header(5, 1).NoComments().SetColour(0).SkipPixels(1).RunOf(3, 0x1FA),
       " . fa fa fa .\n"},
      {"even-length byte data has no filler, odd has one",
       Rle().Header(4, 2).NoComments().SetColour(0).Data({1, 2}).Data({3, 4}).SkipLines(1).Data({5}).Data({6}),
       " 05 06 . .\n 01 02 03 04\n"},
      {"the background fills every pixel never written",
       Rle().Header(3, 2, 4 | 8, 0x20).NoComments().SetColour(0).SkipPixels(1).Data({0}),
       " 20 20 20\n 20 . 20\n"},
      {"comments of odd length are followed by a filler",
       Rle().Header(2, 1).Comments({"Creator=PAGERAST"}).SetColour(0).Data({1, 2}),
       " 01 02\n"},
      {"no-background header has a filler instead",
       Rle().Header(2, 1, 2 | 4 | 8).NoComments().SetColour(0).RunOf(2, 3),
       " 03 03\n"},
      {"a long form with a small operand is the same operation",
       Rle().Header(3, 1).NoComments().SetColour(0).Op(3, 2, true).Op(5, 0, true).Byte(0xAB).Byte(0),
       " . . ab\n"},
      {"skips past the edges are harmless when nothing follows",
       Rle().Header(2, 2).NoComments().SetColour(0).Data({1}).SkipPixels(9).SkipLines(1000),
       " . .\n 01 .\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Rle rle = c.rle;
    Decoded d = Decode(rle.End().bytes);
    ASSERT_EQ(d.result.status, ReadStatus::kImage) << d.result.reason << " at " << d.result.offset;
    // The reader must stop right behind the End instruction. If it read less or more, the next
    // image of a file would be sought at the wrong byte.
    EXPECT_EQ(d.result.offset, rle.bytes.size());
    EXPECT_EQ(Art(d.image), c.art);
  }
}

TEST(RleReader, LongFormsCarrySixteenBitOperands) {
  Rle rle;
  // From the bottom row of 300, skipping 299 lines reaches the top one, and column 597 leaves room
  // for just three pixels. Both operands are above 255 and take the long form.
  rle.Header(600, 300).NoComments().SetColour(0).SkipLines(299).SkipPixels(597);
  // SkipLines(0) moves no row but still returns to the left edge, so the run of 300 paints columns
  // 0 to 299 of the same top row. Its stored operand is 299, again in the long form.
  rle.Data(std::vector<uint8_t>(2, 4)).SkipLines(0).RunOf(300, 6).End();
  // The instruction starts at byte 20: 16 bytes of header, 2 of empty comment block and 2 for the
  // set-colour operation. Checking its bytes proves that the long form is really under test.
  ASSERT_EQ(rle.bytes.substr(20, 4), std::string("\x41\0\x2b\x01", 4));  // skip lines, long form
  Decoded d = Decode(rle.bytes);
  ASSERT_EQ(d.result.status, ReadStatus::kImage) << d.result.reason;
  std::vector<uint8_t> top(600, 0);
  for (int x = 0; x < 300; ++x) top[static_cast<size_t>(x)] = 6;
  top[597] = top[598] = 4;
  EXPECT_EQ(std::vector<uint8_t>(d.image.grey.begin(), d.image.grey.begin() + 600), top);
  // Nothing outside the top row may have been painted. ASSERT stops at the first wrong pixel and
  // so avoids some 180000 messages.
  for (size_t i = 600; i < d.image.grey.size(); ++i) ASSERT_EQ(d.image.grey[i], 0) << i;
}

TEST(RleReader, KeepsHeaderFieldsCommentsAndAlpha) {
  Rle rle;
  rle.Header(3, 1).Comments({"Creator=PAGERAST", "Note=x"});
  rle.SetColour(255).Data({10, 20, 30}).SetColour(0).Data({10, 20, 30}).End();
  // The position is a signed word: FE FF in little-endian order is 0xFFFE, which must read as -2
  // and not as 65534.
  rle.bytes[2] = '\xFE';  // xpos -2
  rle.bytes[3] = '\xFF';
  Decoded d = Decode(rle.bytes);
  ASSERT_EQ(d.result.status, ReadStatus::kImage) << d.result.reason;
  EXPECT_EQ(d.image.xpos, -2);
  EXPECT_EQ(d.image.width, 3);
  EXPECT_EQ(d.image.flags, 12);
  EXPECT_EQ(d.image.comments, (std::vector<std::string>{"Creator=PAGERAST", "Note=x"}));
  EXPECT_EQ(d.image.alpha, (std::vector<uint8_t>{10, 20, 30}));
  EXPECT_EQ(d.image.grey, (std::vector<uint8_t>{10, 20, 30}));
}

// An image is blank, and holds no planes, until pixel data brings a value
// other than the one unwritten pixels have (the background in grey, 0 in
// alpha); then it holds every value written, those before included.
TEST(RleReader, BlankUntilDataDiffersFromTheUnwritten) {
  // For each case the planes are compared even when blank is expected. They are then the empty
  // vectors of the table, so an image that is called blank but has allocated its planes fails.
  struct Case {
    const char* name;
    Rle rle;
    bool blank;
    std::vector<uint8_t> grey, alpha;  // when not blank
  };
  std::vector<Case> cases;
  cases.push_back({"no data", Rle().Header(3, 1).NoComments().SetColour(0).SkipLines(1).End(), true, {}, {}});
  cases.push_back({"runs of zeros",
                   Rle().Header(3, 1).NoComments().SetColour(255).RunOf(3, 0).SetColour(0).RunOf(3, 0).End(), true,
                   {}, {}});
  cases.push_back({"bytes of the background",
                   Rle().Header(3, 1, 4 | 8, 9).NoComments().SetColour(0).Data({9, 9}).End(), true, {}, {}});
  // The first zero and the zero before 250 arrive while the image still counts as blank, and only
  // then does 250 force the planes into being. The earlier zeros must still hold their columns,
  // putting 250 at column 2 of alpha. Grey then gets the same pixels through a run and a byte.
  Rle ink;
  ink.Header(3, 1).NoComments().SetColour(255).Data({0}).Data({0, 250});
  ink.SetColour(0).RunOf(2, 0).Data({250}).End();
  cases.push_back({"ink after zeros", ink, false, {0, 0, 250}, {0, 0, 250}});
  cases.push_back({"alpha alone", Rle().Header(2, 1).NoComments().SetColour(255).RunOf(1, 0).RunOf(1, 7).End(),
                   false, {0, 0}, {0, 7}});
  // Zero is a real value here, as unwritten grey pixels are 9: the written pixel becomes 0 and the
  // other keeps 9. Flags of 8 announce comments but no alpha, so the alpha plane stays empty.
  cases.push_back({"zeros on a background", Rle().Header(2, 1, 8, 9).NoComments().SetColour(0).Data({0}).End(),
                   false, {0, 9}, {}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Decoded d = Decode(c.rle.bytes);
    ASSERT_EQ(d.result.status, ReadStatus::kImage) << d.result.reason;
    EXPECT_EQ(d.image.blank, c.blank);
    EXPECT_EQ(d.image.grey, c.grey);
    EXPECT_EQ(d.image.alpha, c.alpha);
  }
}

TEST(RleReader, ReadsImagesOneAfterAnotherAndThenEnds) {
  std::string first = Rle().Header(1, 1).NoComments().SetColour(0).Data({1}).End().bytes;
  std::string second = Rle().Header(2, 1).NoComments().SetColour(0).Data({2, 3}).End().bytes;
  std::string file = first + second;
  // One ByteInput serves all three reads and carries the position from each image to the next. The
  // RleImage is reused as well, so the second read must replace the pixels of the first, not add
  // to them.
  ByteInput in = ByteInput::FromMemory(file.data(), file.size());
  RleImage image;
  ReadResult r = ReadImage(in, image);
  ASSERT_EQ(r.status, ReadStatus::kImage);
  EXPECT_EQ(r.offset, first.size());
  EXPECT_EQ(image.grey, std::vector<uint8_t>{1});
  r = ReadImage(in, image);
  ASSERT_EQ(r.status, ReadStatus::kImage);
  EXPECT_EQ(image.grey, (std::vector<uint8_t>{2, 3}));
  r = ReadImage(in, image);
  // A clean end is reported only where a new image could begin. Any bytes after the last image
  // count as the start of another and are judged by its header.
  EXPECT_EQ(r.status, ReadStatus::kEnd);
  EXPECT_EQ(r.offset, file.size());
}

TEST(RleReader, PixelLimitBoundsTheAllocation) {
  // No pixel data is needed to test this limit: it is judged from the header's size fields, before
  // any operation is read. The limit is inclusive, so 100 pixels pass at 100 and fail at 99. The
  // reported offset, 6, is that of the xlen field.
  std::string bytes = Rle().Header(10, 10).NoComments().End().bytes;
  EXPECT_EQ(Decode(bytes, 100).result.status, ReadStatus::kImage);
  Decoded over = Decode(bytes, 99);
  EXPECT_EQ(over.result.status, ReadStatus::kUnsupported);
  EXPECT_EQ(over.result.reason, "10 by 10 pixels is more than the limit of 99");
  EXPECT_EQ(over.result.offset, 6u);
  EXPECT_TRUE(over.image.grey.empty());
}

TEST(RleReader, AllowanceBoundsWhatAnInputDeclares) {
  // An image with pixel data declares all its pixels; refused, it is
  // named at its size, though refused only at its first data.
  std::string bytes = Rle().Header(10, 10).NoComments().SetColour(0).Data({7}).End().bytes;
  ByteInput in = ByteInput::FromMemory(bytes.data(), bytes.size());
  RleImage image;
  EXPECT_EQ(ReadImage(in, image, pngconv::kMaxPixels, 100).status, ReadStatus::kImage);
  // The one pixel of 7 makes the image count at its full 10 by 10 pixels, not at the single pixel
  // written, because the whole plane has to be held.
  EXPECT_FALSE(image.blank);
  EXPECT_EQ(pngconv::DeclaredPixels(image), 100u);
  in = ByteInput::FromMemory(bytes.data(), bytes.size());
  RleImage refused;
  ReadResult over = ReadImage(in, refused, pngconv::kMaxPixels, 99);
  // kTooLarge is kept apart from the kUnsupported of the fixed limit: the same image would be
  // accepted with a larger allowance. The allowance is inclusive too, as 100 passed above.
  EXPECT_EQ(over.status, ReadStatus::kTooLarge);
  EXPECT_EQ(over.reason, "10 by 10 pixels is more than the 99 the input's size still allows");
  EXPECT_EQ(over.offset, 6u);
  EXPECT_TRUE(refused.grey.empty());

  // A blank image is never held, and declares so many times fewer pixels.
  const std::string blank = Rle().Header(100, 100).NoComments().SetColour(0).SkipLines(3).End().bytes;
  // 10000 blank pixels are divided by kBlankPixelsPerPixel and rounded up. Passing at 3 and
  // failing at 2 pins the result to exactly 3, so changing that constant can call for new numbers
  // here.
  for (uint64_t allowance : {uint64_t{3}, uint64_t{2}}) {
    SCOPED_TRACE(allowance);
    in = ByteInput::FromMemory(blank.data(), blank.size());
    ReadResult r = ReadImage(in, image, pngconv::kMaxPixels, allowance);
    EXPECT_EQ(r.status, allowance == 3 ? ReadStatus::kImage : ReadStatus::kTooLarge) << r.reason;
    EXPECT_TRUE(image.blank);
    EXPECT_TRUE(image.grey.empty() && image.alpha.empty());
  }
  // The image was refused in the last round, yet its size is still set, so its cost can be worked
  // out. The expression is the division rounded up, by which even a tiny blank image counts for at
  // least one pixel.
  EXPECT_EQ(pngconv::DeclaredPixels(image),
            (10000 + pngconv::kBlankPixelsPerPixel - 1) / pngconv::kBlankPixelsPerPixel);

  using pngconv::PixelAllowance;
  // The allowance is a free amount plus so much for each input byte, less what earlier images
  // declared. The last two checks hold it at 0 once that is used up; unsigned arithmetic would
  // otherwise wrap to a huge allowance.
  EXPECT_EQ(PixelAllowance(0, 0), pngconv::kFreePixels);
  EXPECT_EQ(PixelAllowance(1000, 5), pngconv::kFreePixels + 1000 * pngconv::kPixelsPerInputByte - 5);
  EXPECT_EQ(PixelAllowance(0, pngconv::kFreePixels), 0u);
  EXPECT_EQ(PixelAllowance(0, pngconv::kFreePixels + 1), 0u);
  // The largest image of the second pass fits whatever came before it.
  EXPECT_GE(pngconv::kFreePixels, 2 * pngconv::kMaxPixels);
}

// ---------------------------------------------------------------------------
// The encoder, in process: the form chosen from the values, and pixels that
// decode to exactly the toned values.

// An image of the given size whose pixels cycle through values, with blank
// stretches (long enough to be skipped a word at a time) between them.
RleImage Sample(int width, int height, const std::vector<uint8_t>& values, uint32_t seed = 1) {
  RleImage image;
  image.width = width;
  image.height = height;
  image.grey.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
  size_t next = 0;
  for (size_t i = 0; i < image.grey.size(); ++i) {
    // A fixed linear congruential generator makes the images the same on every run and platform.
    // It steps for blank pixels too, so a pixel's choice depends only on its index, the seed and
    // the values.
    seed = seed * 1103515245u + 12345u;
    // Stretches are counted over the whole image and not by row: of every 120 pixels the first 40
    // stay 0. Pixel 0 is therefore blank unless the tail written below reaches it, which happens
    // only when there are no more pixels than values.
    if ((i / 40) % 3 == 0) continue;  // blank stretch
    image.grey[i] = values[(next++ + (seed >> 16)) % values.size()];
  }
  // Every value at least once, whatever the size.
  for (size_t k = 0; k < values.size() && k < image.grey.size(); ++k) image.grey[image.grey.size() - 1 - k] = values[k];
  return image;
}

std::string Encoded(const RleImage& image, pngconv::Tone tone) {
  // A new encoder for every call, so its output can serve as the reference for encoders that are
  // used again.
  pngconv::PngEncoder encoder;
  std::vector<uint8_t> bytes;
  std::string error;
  EXPECT_TRUE(encoder.Encode(image, tone, bytes, error)) << error;
  return std::string(bytes.begin(), bytes.end());
}

// The shades a correct PNG must show for the stored values: ink on white turns 0 into 255 and 250
// into 5, raw leaves them as they are.
std::vector<uint8_t> Toned(const RleImage& image, pngconv::Tone tone) {
  std::vector<uint8_t> out = image.grey;
  if (tone == pngconv::Tone::kInkOnWhite)
    for (uint8_t& v : out) v = static_cast<uint8_t>(255 - v);
  return out;
}

std::vector<uint8_t> Steps(int count, int step, int from = 0) {
  std::vector<uint8_t> v;
  // The cast keeps the low eight bits, so from + (count - 1) * step should stay within 255 if
  // distinct values are wanted. Steps(15, 17, 17) runs from 17 to exactly 255.
  for (int i = 0; i < count; ++i) v.push_back(static_cast<uint8_t>(from + i * step));
  return v;
}

TEST(PngEncoder, DepthFollowsTheValuesAndPixelsDecodeExactly) {
  using pngconv::Tone;
  // Three things decide the form, counting the implied 0 as a level. Values whose shades are all
  // multiples of 255, 85 or 17 fit 1-, 2- or 4-bit grey. Otherwise up to 2, 4 or 16 levels fit a
  // palette of that depth; five levels take 4 bits, as PNG has no 3-bit samples. More than sixteen
  // levels need 8-bit grey. Inverting keeps multiples of 17: 119 becomes 136.
  constexpr int kGrey = PNG_COLOR_TYPE_GRAY, kPalette = PNG_COLOR_TYPE_PALETTE;
  struct Case {
    const char* name;
    std::vector<uint8_t> values;  // stored values besides 0 (no ink)
    Tone tone;
    int depth, colourType;
  } const cases[] = {
      {"full reduction: full ink and none", {255}, Tone::kInkOnWhite, 1, kGrey},
      {"raw values 0 and 255", {255}, Tone::kRaw, 1, kGrey},
      {"multiples of 85", {85, 170, 255}, Tone::kInkOnWhite, 2, kGrey},
      {"multiples of 17", {17, 119, 238}, Tone::kInkOnWhite, 4, kGrey},
      {"all sixteen multiples of 17", Steps(15, 17, 17), Tone::kRaw, 4, kGrey},
      {"full ink 250: two levels", {250}, Tone::kInkOnWhite, 1, kPalette},
      {"three levels", {10, 20}, Tone::kInkOnWhite, 2, kPalette},
      {"2 by 2 reduction: five levels", {63, 126, 189, 252}, Tone::kInkOnWhite, 4, kPalette},
      {"sixteen levels", Steps(15, 10, 10), Tone::kInkOnWhite, 4, kPalette},
      {"seventeen levels", Steps(16, 10, 10), Tone::kInkOnWhite, 8, kGrey},
      {"5 by 5 reduction: 26 levels", Steps(25, 10, 10), Tone::kInkOnWhite, 8, kGrey},
      {"raw 5 by 5 levels", Steps(25, 10, 10), Tone::kRaw, 8, kGrey},
      {"every value", Steps(255, 1, 1), Tone::kRaw, 8, kGrey},
  };
  // Widths that end rows inside a byte, a word and a 32-pixel group.
  const std::pair<int, int> sizes[] = {{1, 1}, {7, 3}, {9, 2}, {33, 5}, {70, 9}, {510, 12}};
  for (const Case& c : cases) {
    for (auto [width, height] : sizes) {
      SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(width) + " by " + std::to_string(height));
      RleImage image = Sample(width, height, c.values);
      // A blank pixel must survive beside one of each value, or the level count is off by one.
      // "Every value" needs 256 pixels and so is tried only at 70 by 9 and 510 by 12.
      if (width * height < static_cast<int>(c.values.size()) + 1) continue;  // too small to hold every value
      Png png = DecodePng(Encoded(image, c.tone));
      ASSERT_TRUE(png.ok) << png.error;
      EXPECT_EQ(png.bitDepth, c.depth);
      EXPECT_EQ(png.colourType, c.colourType);
      EXPECT_EQ(png.width, static_cast<uint32_t>(width));
      EXPECT_EQ(png.height, static_cast<uint32_t>(height));
      EXPECT_TRUE(png.pixels == Toned(image, c.tone));
    }
  }
}

// A page of one value, blank or one grey level, is a palette of that one
// level, its rows all zero bytes: a few hundred bytes for a letter page,
// some ten thousand for the tallest page a stream may carry (deflate's
// floor: two bits for 258 bytes), made without a pass over the pixels.
// Black alone stays 1-bit grey (zero bytes already); so do raw values.
TEST(PngEncoder, PagesOfOneValueAreAOneLevelPalette) {
  using pngconv::Tone;
  struct Case {
    const char* name;
    int width, height;
    uint8_t value;
    Tone tone;
    int colourType;
    size_t most;  // bytes the file may take
  } const cases[] = {
      {"blank 300-dpi page", 2550, 3300, 0, Tone::kInkOnWhite, PNG_COLOR_TYPE_PALETTE, 1300},
      {"blank tallest page", 2550, 32767, 0, Tone::kInkOnWhite, PNG_COLOR_TYPE_PALETTE, 11000},
      {"blank 60-dpi page", 510, 680, 0, Tone::kInkOnWhite, PNG_COLOR_TYPE_PALETTE, 200},
      {"one grey level", 2550, 3300, 40, Tone::kInkOnWhite, PNG_COLOR_TYPE_PALETTE, 1300},
      {"one multiple of 17", 77, 5, 17, Tone::kInkOnWhite, PNG_COLOR_TYPE_PALETTE, 200},
      {"full ink", 2550, 3300, 255, Tone::kInkOnWhite, PNG_COLOR_TYPE_GRAY, 1300},
      {"raw blank page", 2550, 3300, 0, Tone::kRaw, PNG_COLOR_TYPE_GRAY, 1300},
      {"one pixel", 1, 1, 0, Tone::kInkOnWhite, PNG_COLOR_TYPE_PALETTE, 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RleImage image;
    image.width = c.width;
    image.height = c.height;
    // The whole plane is written out first, so that Encode has to find out by itself that the page
    // holds one value. The bytes it makes become the reference for EncodeUniform below.
    image.grey.assign(static_cast<size_t>(c.width) * static_cast<size_t>(c.height), c.value);
    image.comments = {"Creator=PAGERAST"};
    const std::string bytes = Encoded(image, c.tone);
    Png png = DecodePng(bytes);
    ASSERT_TRUE(png.ok) << png.error;
    EXPECT_EQ(png.bitDepth, 1);
    EXPECT_EQ(png.colourType, c.colourType);
    EXPECT_TRUE(png.pixels == Toned(image, c.tone));
    // The upper limit guards the compression: a correct but poorly packed file would still pass
    // the pixel comparison.
    EXPECT_LE(bytes.size(), c.most);
    // The same file without the grey values.
    pngconv::PngEncoder encoder;
    std::vector<uint8_t> uniform;
    std::string error;
    // With grey emptied, EncodeUniform can draw only on the size, the comments and the value
    // passed to it. Equal bytes show that the two ways may be exchanged freely, even for full ink
    // and raw values, which take the 1-bit grey form.
    image.grey.clear();
    ASSERT_TRUE(encoder.EncodeUniform(image, c.value, c.tone, uniform, error)) << error;
    EXPECT_TRUE(std::string(uniform.begin(), uniform.end()) == bytes);
  }
}

// Zeros need no pass over them: CompressZeros makes the stream Compress
// makes, at the edges of a match (3 bytes), of a full match (258), of a
// block of tokens (32768), and with and without matches a row back.
TEST(RowDeflater, ZerosCompressAsTheyWouldBeRead) {
  // One literal zero starts the stream, and 32767 matches of 258 bytes follow it, which makes
  // 32768 tokens. The sizes around this number fall just before, on and just after the change to a
  // second block.
  const size_t block = 258 * 32767 + 1;  // bytes the first block's tokens cover
  const size_t sizes[] = {0, 1, 2, 3, 4, 5, 258, 259, 260, 261, 262, 1000, block - 1, block, block + 1, block + 2,
                          block + 3, 3 * block + 7};
  // Stride 0 stands for no row to look back to. 32768 is deflate's largest match distance, and
  // 32769 lies one past it.
  const size_t strides[] = {0, 1, 2, 320, 32768, 32769};
  pngconv::RowDeflater deflater;
  for (size_t size : sizes)
    for (size_t stride : strides) {
      SCOPED_TRACE(std::to_string(size) + " bytes, stride " + std::to_string(stride));
      const std::vector<uint8_t> zeros(size, 0);
      // Both vectors start with two bytes that are no part of the stream. They must still be there
      // afterwards, which is why zlib is given the data from index 2.
      std::vector<uint8_t> read = {1, 2}, made = {1, 2};  // appended to what is there
      deflater.Compress(zeros.data(), zeros.size(), stride, read);
      deflater.CompressZeros(size, stride, made);
      ASSERT_TRUE(read == made);
      // One byte more than the zeros need, so the buffer is not empty for size 0, and a stream
      // that unpacks to one byte too many shows up in length.
      std::vector<uint8_t> back(size + 1);
      uLongf length = back.size();
      // zlib acts as the independent judge: without it, two equal but wrong streams would pass the
      // comparison above.
      ASSERT_EQ(uncompress(back.data(), &length, made.data() + 2, made.size() - 2), Z_OK);
      EXPECT_EQ(length, size);
      EXPECT_TRUE(std::all_of(back.begin(), back.begin() + static_cast<std::ptrdiff_t>(size),
                              [](uint8_t b) { return b == 0; }));
    }
}

TEST(PngEncoder, HardImagesForTheCompressorDecodeExactly) {
  struct Case {
    const char* name;
    RleImage image;
  };
  std::vector<Case> cases;
  // Many blocks of literals in no order.
  cases.push_back({"noise", Sample(700, 300, Steps(255, 1, 1), 7)});
  // Value counts along the Fibonacci numbers: an unlimited Huffman code
  // would need codes longer than deflate's 15 bits.
  {
    RleImage image;
    std::vector<uint8_t> pixels;
    uint32_t a = 1, b = 1;
    // The swap and the addition step a and b along the Fibonacci numbers, so the counts run 1, 1,
    // 2, 3, 5 up to 75025 for the 25th value. Each tree node then pairs the next value with all
    // the rarer ones, which makes a plain Huffman code about as deep as there are values.
    for (int v = 1; v <= 25; ++v, std::swap(a, b), b += a) pixels.insert(pixels.end(), a, static_cast<uint8_t>(v * 7));
    uint32_t seed = 3;
    // A shuffle from the end down mixes the values. Left in order they would be long runs that the
    // compressor turns into matches, and the literal counts would no longer be skewed as intended.
    for (size_t i = pixels.size() - 1; i > 0; --i) {
      seed = seed * 1103515245u + 12345u;
      std::swap(pixels[i], pixels[(seed >> 8) % (i + 1)]);
    }
    image.width = 1000;
    // The counts add up to 196417 pixels, so the image gets 196 full rows of 1000 and the resize
    // drops the last 417 pixels.
    image.height = static_cast<int>(pixels.size() / 1000);
    pixels.resize(static_cast<size_t>(image.width) * static_cast<size_t>(image.height));
    image.grey = pixels;
    cases.push_back({"skewed value counts", image});
  }
  // Rows longer than deflate's window: no matches one row back.
  cases.push_back({"rows of 40000 pixels", Sample(40000, 3, {9, 200})});
  // Rows that repeat the row above with a change here and there.
  {
    RleImage image = Sample(300, 1, Steps(20, 12, 12));
    for (int y = 1; y < 400; ++y) {
      image.grey.insert(image.grey.end(), image.grey.end() - 300, image.grey.end());
      image.grey[image.grey.size() - 1 - static_cast<size_t>(y % 300)] = static_cast<uint8_t>(y);
    }
    image.height = 400;
    cases.push_back({"repeated rows", image});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Raw tone keeps the stored values, so the decoded pixels can be compared with the image
    // directly.
    Png png = DecodePng(Encoded(c.image, pngconv::Tone::kRaw));
    ASSERT_TRUE(png.ok) << png.error;
    EXPECT_TRUE(png.pixels == c.image.grey);
  }
}

TEST(PngEncoder, TextChunksKeepTheComments) {
  RleImage image = Sample(20, 4, {250});
  // The last two are refused as text chunks: one has no equals sign to split at, the other has
  // nothing before it. The encoder leaves them out and still succeeds.
  image.comments = {"Creator=PAGERAST", "Note=Created from DVI file at 300 dots/inch", "no keyword", "=x"};
  Png png = DecodePng(Encoded(image, pngconv::Tone::kInkOnWhite));
  ASSERT_TRUE(png.ok) << png.error;
  EXPECT_EQ(png.texts, (std::vector<std::pair<std::string, std::string>>{
                           {"Creator", "PAGERAST"}, {"Note", "Created from DVI file at 300 dots/inch"}}));
}

TEST(PngEncoder, EncodersOnSeveralThreadsAgreeWithOne) {
  // The images differ in size and in their set of values, so an encoder that goes from one to the
  // next must not carry over row buffers, level tables or code lengths.
  std::vector<RleImage> images = {Sample(510, 680, Steps(25, 10, 10)), Sample(1275, 200, {63, 126, 189, 252}),
                                  Sample(2550, 100, {255}), Sample(64, 64, {85})};
  std::vector<std::string> alone;
  for (const RleImage& image : images) alone.push_back(Encoded(image, pngconv::Tone::kInkOnWhite));
  // All four vectors exist before the first thread starts, so the references the threads hold stay
  // valid. Each thread writes to its own vector alone, and the images are only read.
  std::vector<std::vector<std::string>> results(4);
  std::vector<std::thread> threads;
  for (auto& result : results)
    threads.emplace_back([&images, &result] {
      pngconv::PngEncoder encoder;  // one each, reused for every image
      std::vector<uint8_t> bytes;
      std::string error;
      for (int round = 0; round < 3; ++round)
        for (const RleImage& image : images) {
          // A failed encode leaves an empty string, which cannot equal the reference, so the
          // failure shows in the comparison after the threads have ended.
          if (!encoder.Encode(image, pngconv::Tone::kInkOnWhite, bytes, error)) bytes.clear();
          // Only the third round is kept. By then the encoder has been through all the images
          // twice, and any state left behind would show in the bytes.
          if (round == 2) result.emplace_back(bytes.begin(), bytes.end());
        }
    });
  // Joining first is what makes the results readable here without a lock.
  for (auto& t : threads) t.join();
  for (const auto& result : results) EXPECT_TRUE(result == alone);
}

TEST(PngEncoder, RefusesAnImageWithoutPixels) {
  RleImage image;
  image.width = 0;
  image.height = 3;
  pngconv::PngEncoder encoder;
  std::vector<uint8_t> bytes;
  std::string error;
  EXPECT_FALSE(encoder.Encode(image, pngconv::Tone::kRaw, bytes, error));
  EXPECT_EQ(error, "an image of 0 by 3 pixels cannot be encoded");
}

TEST(WriteFileBytes, WritesExactlyTheBytesAndRefusesLinks) {
  TempDir dir;
  const std::string bytes = "\x89PNG\r\n\x1a\nabc";
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  std::string error;
  // The old file is far longer than the new bytes, so leftovers of it would show in the
  // comparison.
  testutil::WriteFile(dir.File("old"), std::string(1000, 'x'));  // truncated, not merely overwritten
  ASSERT_TRUE(pngconv::WriteFileBytes(dir.File("old"), data, bytes.size(), error)) << error;
  EXPECT_EQ(testutil::ReadFile(dir.File("old")), bytes);

  testutil::WriteFile(dir.File("target"), "precious");
  std::filesystem::create_symlink(dir.File("target"), dir.File("link"));
  // The link must be refused and not replaced, in contrast to the hard link further down: the name
  // is a pointer to another path, and the file behind it has to keep its contents.
  EXPECT_FALSE(pngconv::WriteFileBytes(dir.File("link"), data, bytes.size(), error));
  EXPECT_EQ(error, "it is a symbolic link, which is not followed");
  EXPECT_EQ(testutil::ReadFile(dir.File("target")), "precious");

  EXPECT_FALSE(pngconv::WriteFileBytes(dir.File("none/x.png"), data, bytes.size(), error));
  EXPECT_EQ(error, "No such file or directory");
  EXPECT_FALSE(pngconv::WriteFileBytes("/dev/null", data, bytes.size(), error));
  EXPECT_EQ(error, "not a regular file");
  EXPECT_FALSE(pngconv::WriteFileBytes(dir.path(), data, bytes.size(), error));
  EXPECT_EQ(error, "Is a directory");

  // A file at the name is replaced whole, not written into: its other
  // name keeps what it held, and no temporary file stays beside it.
  testutil::WriteFile(dir.File("kept"), "precious");
  std::filesystem::create_hard_link(dir.File("kept"), dir.File("linked"));
  ASSERT_TRUE(pngconv::WriteFileBytes(dir.File("linked"), data, bytes.size(), error)) << error;
  EXPECT_EQ(testutil::ReadFile(dir.File("linked")), bytes);
  EXPECT_EQ(testutil::ReadFile(dir.File("kept")), "precious");
  // The exact set of names also covers the refused calls above: none of them may have left a
  // temporary file in the folder.
  EXPECT_EQ(testutil::FilesIn(dir.path()), (std::set<std::string>{"old", "target", "link", "kept", "linked"}));
}

// ---------------------------------------------------------------------------
// The program: PNG files out.

// Width and height from a PNG file's IHDR chunk, without decoding it.
std::pair<uint32_t, uint32_t> PngSize(const std::string& path) {
  std::string bytes = testutil::ReadFile(path);
  // Width and height end at byte 24, so a missing or cut file gives 0 by 0, which no expected size
  // matches.
  if (bytes.size() < 24) return {0, 0};
  auto be = [&](size_t at) {
    uint32_t v = 0;
    for (size_t i = 0; i < 4; ++i) v = v << 8 | static_cast<uint8_t>(bytes[at + i]);
    return v;
  };
  // The signature takes 8 bytes and the IHDR chunk's length and type 8 more, so the width stands
  // at 16 and the height at 20, both big-endian.
  return {be(16), be(20)};
}

TEST(PngConv, LargeImagesWithinBudgetAndPastIt) {
  // The second pass's full-resolution image of its tallest page converts,
  // in less memory than we allow ourselves, with ink or blank; fifty images
  // of 67 million pixels with data in 1200 bytes stop at the third, which
  // the input's size does not cover, with the two before it written.
  TempDir dir;
  // One inked pixel is enough to make the reader hold the page's full plane of 83555850 values.
  // Without it the page would be blank and put no load on memory.
  const std::string tall = Rle().Header(2550, 32767).NoComments().SetColour(0).Data({250}).End().bytes;
  std::string many;
  // Flag 2 alone means no background, no alpha and no comments, so no comment block may follow.
  // Each image takes 16 bytes of header, 2 for set colour, 4 for the run and 2 for the end: 24
  // bytes, or 1200 for fifty.
  for (int i = 0; i < 50; ++i) many += Rle().Header(65535, 1024, 2).SetColour(0).RunOf(1, 7).End().bytes;
  ASSERT_EQ(many.size(), 1200u);
  testutil::WriteFile(dir.File("tall.rle"), tall);
  testutil::WriteFile(dir.File("many.rle"), many);

  hostile::Outcome t = hostile::Run({PAGERASTPNG_BIN, "-o", dir.File("t"), dir.File("tall.rle")}, "", {});
  // Judge gives an empty string when the run met its bounds. The memory limit is in kilobytes, so
  // 256L << 10 is 256 MB.
  EXPECT_EQ(hostile::Judge(t, 256L << 10), "");
  EXPECT_EQ(t.status, 0) << t.err;
  // Only the header is read here, which saves the test from unpacking 83 million pixels.
  EXPECT_EQ(PngSize(dir.File("t-1.png")), std::make_pair(2550u, 32767u));

  hostile::Outcome m = hostile::Run({PAGERASTPNG_BIN, "-o", dir.File("m"), dir.File("many.rle")}, "", {});
  EXPECT_EQ(hostile::Judge(m, 256L << 10), "");
  EXPECT_EQ(m.status, 1);
  // Image 3 starts at byte 48, after two images of 24 bytes, and its size field is 6 bytes further
  // on, at 54. The allowance named is what 48 bytes of input earn, less the 67107840 pixels that
  // each of the first two declared.
  EXPECT_EQ(m.err, "pagerast-png: " + dir.File("many.rle") +
                       ": cannot convert image 3 (65535 by 1024 pixels is more than the " +
                       std::to_string(pngconv::PixelAllowance(48, 2 * 65535 * 1024)) +
                       " the input's size still allows at byte 54)\n");
  EXPECT_EQ(PngSize(dir.File("m-2.png")), std::make_pair(65535u, 1024u));
  EXPECT_FALSE(std::filesystem::exists(dir.File("m-3.png")));
}

// Blank pages (no pixel data) are never held and cost what their files
// take: three hundred of the second pass's tallest pages at full
// resolution all convert, as their few bytes allow, and so do two
// thousand of its blank pages at 60 dpi (whose one written row is empty),
// into the very files the second pass writes of them.
TEST(PngConv, BlankImagesCostWhatTheirFilesTake) {
  TempDir dir;
  testutil::StreamBuilder stream{testutil::StreamHead{}};
  for (int i = 0; i < 2000; ++i) stream.EndPage();
  auto rle = testutil::Run({PAGERAST2_BIN, "-s"}, stream.bytes(), {"TEXFONTDESC=/dev/null"});
  ASSERT_EQ(rle.status, 0) << rle.err;
  RunResult sixty = Convert({"-o", dir.File("s")}, rle.out);
  EXPECT_EQ(sixty.status, 0) << sixty.err;
  auto direct = testutil::Run({PAGERAST2_BIN, "-s", "-o", dir.File("d")}, stream.bytes(), {"TEXFONTDESC=/dev/null"});
  ASSERT_EQ(direct.status, 0) << direct.err;
  // The last page is compared to show that both programs got that far and agree, the direct path
  // never having gone through an RLE file.
  EXPECT_TRUE(testutil::ReadFile(dir.File("s-2000.png")) == testutil::ReadFile(dir.File("d-2000.png")));

  std::string pages;
  // Each page is 26 bytes, the skip of 32767 lines taking the long form. At full size the three
  // hundred would come to some 25 thousand million pixels, so they pass only because blank images
  // count for a small fraction.
  for (int i = 0; i < 300; ++i)
    pages += Rle().Header(2550, 32767).NoComments().SetColour(0).SkipLines(32767).End().bytes;
  testutil::WriteFile(dir.File("pages.rle"), pages);
  hostile::Outcome p = hostile::Run({PAGERASTPNG_BIN, "-o", dir.File("p"), dir.File("pages.rle")}, "", {});
  // A page held would take 167 MB.
#ifdef PAGERAST_ASAN
  const long memoryKb = 128L << 10;  // the sanitizer's own memory besides
#else
  const long memoryKb = 64L << 10;
#endif
  EXPECT_EQ(hostile::Judge(p, memoryKb), "");
  EXPECT_EQ(p.status, 0) << p.err;
  EXPECT_TRUE(testutil::ReadFile(dir.File("p-300.png")) == testutil::ReadFile(dir.File("p-1.png")));
  Png png = ReadPng(dir.File("p-300.png"));
  ASSERT_TRUE(png.ok) << png.error;
  EXPECT_EQ(png.height, 32767u);
  EXPECT_TRUE(std::all_of(png.pixels.begin(), png.pixels.end(), [](uint8_t v) { return v == 255; }));
}

// Blank images are not free: headers of blank giant images (67 million
// pixels in 18 bytes) exhaust what the input allows after some
// thousands, about 80 MB of files.
TEST(RleReader, BlankImagesStillDrawOnTheAllowance) {
  std::string giants;
  for (int i = 0; i < 20000; ++i) giants += Rle().Header(65535, 1024, 2).End().bytes;
  ByteInput in = ByteInput::FromMemory(giants.data(), giants.size());
  RleImage image;
  uint64_t declared = 0;
  int read = 0;
  for (;; ++read) {
    // The allowance is worked out anew before each image, from the bytes read so far and the
    // pixels declared so far. Every image earns 18 bytes' worth and costs more than that, so the
    // loop is bound to end.
    ReadResult r = ReadImage(in, image, pngconv::kMaxPixels, pngconv::PixelAllowance(in.Offset(), declared));
    if (r.status != ReadStatus::kImage) {
      // The stop must come from the allowance. Had all 20000 images been read, the status would be
      // kEnd and this check would fail.
      EXPECT_EQ(r.status, ReadStatus::kTooLarge) << r.reason;
      break;
    }
    ASSERT_TRUE(image.blank);
    declared += pngconv::DeclaredPixels(image);
  }
  // A wide range on purpose: the exact count depends on the allowance constants, while the test
  // only asks that a good many blank images pass and not all of them do.
  EXPECT_GT(read, 2000);
  EXPECT_LT(read, 20000);
}

TEST(PngConv, OutputNamesAreNotFollowedOrWaitedOn) {
  const std::string bytes = Rle().Header(1, 1).NoComments().SetColour(0).Data({7}).End().bytes;
  struct Case {
    const char* name;
    // An empty text also decides which half of the checks at the end of the loop applies to the
    // case.
    std::string err;  // after "can't write NAME: "; empty: written
  };
  const Case cases[] = {
      {"link", "it is a symbolic link, which is not followed"},
      {"dangling link", "it is a symbolic link, which is not followed"},
      {"fifo", "not a regular file"},
      {"old file", ""},
      {"hard link", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string out = dir.File("x-1.png"), target = dir.File("target");
    // The target exists in every case, though only two of them tie the output name to it. That
    // lets one check after the run cover them all.
    testutil::WriteFile(target, "precious");
    if (std::string(c.name) == "link") std::filesystem::create_symlink(target, out);
    if (std::string(c.name) == "dangling link") std::filesystem::create_symlink(dir.File("absent"), out);
    if (std::string(c.name) == "fifo") {
      // Opening a fifo for writing normally waits until somebody reads from it, and nobody does
      // here. A program that opened the name without care would hang, which the time limit of the
      // run turns into timedOut.
      ASSERT_EQ(mkfifo(out.c_str(), 0600), 0);
    }
    if (std::string(c.name) == "old file") testutil::WriteFile(out, std::string(100000, 'x'));
    if (std::string(c.name) == "hard link") std::filesystem::create_hard_link(target, out);
    testutil::WriteFile(dir.File("in.rle"), bytes);
    hostile::Outcome r = hostile::Run({PAGERASTPNG_BIN, "-o", dir.File("x"), dir.File("in.rle")}, "", {}, 5);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(testutil::ReadFile(target), "precious");
    // Following the dangling link would have created this file.
    EXPECT_FALSE(std::filesystem::exists(dir.File("absent")));
    if (c.err.empty()) {
      EXPECT_EQ(r.status, 0) << r.err;
      Png png = ReadPng(out);
      ASSERT_TRUE(png.ok) << png.error;
      // The one pixel of 7 shows as 255 - 7 = 248.
      EXPECT_EQ(png.pixels, std::vector<uint8_t>{248});
    } else {
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.err, "pagerast-png: can't write " + out + ": " + c.err + "\n");
    }
  }
}


// A write that fails half-way (here: past the file size limit) leaves
// neither a cut file at the name nor its temporary file; an earlier file
// at the name stays whole.
TEST(PngConv, AFailedWriteLeavesNothingBehind) {
  Rle rle;
  rle.Header(256, 256).NoComments();
  uint32_t seed = 1;
  for (int y = 0; y < 256; ++y) {
    std::vector<uint8_t> row(256);
    // The top byte of each generator step gives 65536 values without a pattern. Deflate cannot
    // shrink them much, so the PNG is sure to pass the size limit set below.
    for (uint8_t& v : row) v = static_cast<uint8_t>((seed = seed * 1103515245u + 12345u) >> 24);
    rle.SetColour(0).Data(row).SkipLines(1);
  }
  rle.End();
  for (bool before : {false, true}) {
    SCOPED_TRACE(before ? "over an earlier file" : "a new name");
    TempDir dir;
    testutil::WriteFile(dir.File("in.rle"), rle.bytes);
    if (before) testutil::WriteFile(dir.File("x-1.png"), "earlier");
    // Writes past 16 KB fail (with the signal ignored) instead of ending the program.
    const std::string script = "trap '' XFSZ; ulimit -f 16; exec \"$0\" \"$@\"";
    // After the script, sh takes the next argument as $0 and the rest as $@, so exec starts the
    // converter with its own options. The limit and the ignored signal both survive exec, and the
    // program sees a failing write where the signal would have killed it.
    RunResult r = testutil::Run({"/bin/sh", "-c", script, PAGERASTPNG_BIN, "-o", dir.File("x"), dir.File("in.rle")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "pagerast-png: can't write " + dir.File("x-1.png") + ": File too large\n");
    if (before) {
      // The list is exact, so a temporary file under whatever name would be noticed. The earlier
      // contents must be whole because the failure came before the new file took its name.
      EXPECT_EQ(testutil::FilesIn(dir.path()), (std::set<std::string>{"in.rle", "x-1.png"}));
      EXPECT_EQ(testutil::ReadFile(dir.File("x-1.png")), "earlier");
    } else {
      EXPECT_EQ(testutil::FilesIn(dir.path()), std::set<std::string>{"in.rle"});
    }
  }
}

TEST(PngConv, WritesOneGreyPngPerImageInkDarkOnWhite) {
  TempDir dir;
  Rle rle;
  // Image 1: 3 by 2, bottom row 0 250 125, top row 255 and two unwritten.
  rle.Header(3, 2).Comments({"Creator=PAGERAST", "Note=Created from DVI file at 300 dots/inch"});
  // Alpha gets the same values as grey, as in the second pass's images, yet must leave no trace in
  // the PNG. SetColour returns to the left edge, so the second Data paints the same columns in the
  // other plane.
  rle.SetColour(255).Data({0, 250, 125}).SetColour(0).Data({0, 250, 125});
  rle.SkipLines(1).SetColour(255).Data({255}).SetColour(0).Data({255}).End();
  // Image 2: 2 by 1, a run of 10.
  rle.Header(2, 1).NoComments().SetColour(0).RunOf(2, 10).End();
  RunResult r = Convert({"-o", dir.File("out")}, rle.bytes);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "");

  Png one = ReadPng(dir.File("out-1.png"));
  ASSERT_TRUE(one.ok) << one.error;
  EXPECT_EQ(one.width, 3u);
  EXPECT_EQ(one.height, 2u);
  // Four grey levels, not all multiples of 17: a 2-bit palette.
  EXPECT_EQ(one.bitDepth, 2);
  EXPECT_EQ(one.colourType, PNG_COLOR_TYPE_PALETTE);
  EXPECT_EQ(one.interlace, PNG_INTERLACE_NONE);
  // The top row comes first: 255 becomes 0 and the two unwritten pixels become 255. The bottom row
  // of 0, 250, 125 becomes 255, 5, 130.
  EXPECT_EQ(one.pixels, (std::vector<uint8_t>{0, 255, 255, 255, 5, 130}));
  EXPECT_EQ(one.texts, (std::vector<std::pair<std::string, std::string>>{
                           {"Creator", "PAGERAST"}, {"Note", "Created from DVI file at 300 dots/inch"}}));

  Png two = ReadPng(dir.File("out-2.png"));
  ASSERT_TRUE(two.ok) << two.error;
  EXPECT_EQ(two.pixels, (std::vector<uint8_t>{245, 245}));
  // Both pixels are 245, and a page of one value gets a palette of that one shade at 1 bit.
  EXPECT_EQ(two.bitDepth, 1);
  EXPECT_EQ(two.colourType, PNG_COLOR_TYPE_PALETTE);
  EXPECT_TRUE(two.texts.empty());
  EXPECT_FALSE(std::filesystem::exists(dir.File("out-3.png")));
}

TEST(PngConv, RawValuesWithDashI) {
  TempDir dir;
  // Without -i these would come out as 255, 254, 5 and 0. The four levels are distinct under
  // either tone, so a mix-up of the two cannot go unnoticed.
  std::string bytes = Rle().Header(4, 1).NoComments().SetColour(0).Data({0, 1, 250, 255}).End().bytes;
  RunResult r = Convert({"-i", "-o", dir.File("raw")}, bytes);
  ASSERT_EQ(r.status, 0) << r.err;
  Png png = ReadPng(dir.File("raw-1.png"));
  ASSERT_TRUE(png.ok) << png.error;
  EXPECT_EQ(png.pixels, (std::vector<uint8_t>{0, 1, 250, 255}));
}

TEST(PngConv, CommentsThatAreNotPngKeywordsAreLeftOut) {
  TempDir dir;
  // PNG allows keywords of 1 to 79 characters, so this one is too long by one. Leading blanks and
  // two blanks in a row are ruled out as well, which accounts for the other keys refused here.
  std::string longKey(80, 'k');
  std::string bytes = Rle()
                          .Header(1, 1)
                          .Comments({"no equals sign", "=empty key", " Lead=x", "Two  spaces=x", longKey + "=x",
                                     "Good Key=fine = text"})
                          .End()
                          .bytes;
  RunResult r = Convert({"-o", dir.File("c")}, bytes);
  ASSERT_EQ(r.status, 0) << r.err;
  Png png = ReadPng(dir.File("c-1.png"));
  ASSERT_TRUE(png.ok) << png.error;
  // The split is at the first equals sign, and later ones belong to the text.
  EXPECT_EQ(png.texts, (std::vector<std::pair<std::string, std::string>>{{"Good Key", "fine = text"}}));
}

TEST(PngConv, NamesOutputAfterTheInputFile) {
  TempDir dir;
  std::string bytes = Rle().Header(1, 1).NoComments().End().bytes;
  // Two images in one file show that the numbering starts at 1 and goes on within the file.
  testutil::WriteFile(dir.File("paper.rle"), bytes + bytes);
  RunResult r = Convert({"-v", dir.File("paper.rle")});
  ASSERT_EQ(r.status, 0) << r.err;
  // With -v each file written is reported on standard error, so standard output stays empty of
  // such lines.
  EXPECT_EQ(r.err, dir.File("paper-1.png") + ": 1 by 1 pixels\n" + dir.File("paper-2.png") + ": 1 by 1 pixels\n");
  EXPECT_TRUE(ReadPng(dir.File("paper-1.png")).ok);
  EXPECT_TRUE(ReadPng(dir.File("paper-2.png")).ok);
}

TEST(PngConv, DefaultPrefix) {
  const std::pair<const char*, const char*> cases[] = {
      {"", "page"},           {"-", "page"},
      {"paper.rle", "paper"}, {"dir/paper.rle", "dir/paper"},
      {"paper", "paper"},     {"paper.RLE", "paper.RLE"},
      {"dir/.rle", "dir/.rle"}, {"a.rle.d/x", "a.rle.d/x"},
  };
  // An empty name or "-" means standard input and gives "page". Otherwise only a final ".rle" in
  // lower case is cut: "a.rle.d/x" has it inside a folder's name, and "dir/.rle" would be left
  // with no file name at all.
  for (const auto& [input, prefix] : cases) EXPECT_EQ(pngconv::DefaultPrefix(input), prefix) << input;
}

TEST(PngConv, OutputPrefixPutsFilesIntoAFolder) {
  TempDir dir;
  // An existing folder is needed because OutputPrefix looks at the file system: the same kind of
  // name without a trailing slash is a plain prefix when there is no folder of that name.
  const std::string folder = dir.path();
  struct Case {
    std::string option, input, prefix;
  } const table[] = {
      {"", "dir/paper.rle", "dir/paper"},
      {"out", "paper.rle", "out"},                       // no such folder: a prefix
      {"out/", "dir/paper.rle", "out/paper"},            // ends in a slash: a folder
      {folder, "dir/paper.rle", folder + "/paper"},      // an existing folder
      {folder + "/", "", folder + "/page"},              // standard input
      {folder + "/p", "paper.rle", folder + "/p"},
  };
  for (const Case& c : table) EXPECT_EQ(pngconv::OutputPrefix(c.option, c.input), c.prefix) << c.option;
}

TEST(PngConv, PageOptionWritesOnlyThatImage) {
  TempDir dir;
  std::string one = Rle().Header(1, 1).NoComments().SetColour(0).Data({1}).End().bytes;
  std::string two = Rle().Header(1, 1).NoComments().SetColour(0).Data({2}).End().bytes;
  // A broken third image is never reached when page 2 is asked for.
  RunResult r = Convert({"-p", "2", "-o", dir.File("p")}, one + two + "garbage");
  ASSERT_EQ(r.status, 0) << r.err;
  // The first image is read, since the second can be found only behind it, but not written. The
  // output keeps the image's own number in its name.
  EXPECT_FALSE(std::filesystem::exists(dir.File("p-1.png")));
  Png png = ReadPng(dir.File("p-2.png"));
  ASSERT_TRUE(png.ok) << png.error;
  EXPECT_EQ(png.pixels, std::vector<uint8_t>{253});

  r = Convert({"-p", "3", "-o", dir.File("q")}, one + two);
  EXPECT_EQ(r.status, 1);
  // The whole input has to be read before this can be said, and the message gives the number of
  // images found.
  EXPECT_EQ(r.err, "pagerast-png: standard input: there is no image 3 (the file has 2)\n");
}

TEST(PngConv, UsageErrors) {
  const std::string usage = "Usage: pagerast-png [-i] [-v] [-o prefix] [-p page] [-x n] [-y n] [file.rle]\n";
  struct Case {
    std::vector<std::string> args;
    // Empty for a value out of range or not a number, and for a second file name, which get the
    // usage line alone. An unknown option or a missing value is named first. The cases show the
    // accepted range of -x and -y ending below 256 and above 0.
    std::string before;  // the line before the usage line
  };
  const Case cases[] = {
      {{"-z"}, "pagerast-png: unknown option -z\n"},
      {{"-vz"}, "pagerast-png: unknown option -z\n"},
      {{"-x"}, "pagerast-png: option -x wants a value\n"},
      {{"-x", "0"}, ""},
      {{"-y", "256"}, ""},
      {{"-y", "2x"}, ""},
      {{"--verbose"}, "pagerast-png: unknown option --verbose\n"},
      {{"-o"}, "pagerast-png: option -o wants a value\n"},
      {{"-i", "-p"}, "pagerast-png: option -p wants a value\n"},
      {{"-o", ""}, ""},
      {{"-p", "0"}, ""},
      {{"-p", "x"}, ""},
      {{"-p", "2x"}, ""},
      {{"-p", ""}, ""},
      {{"a.rle", "b.rle"}, ""},
  };
  for (const Case& c : cases) {
    RunResult r = Convert(c.args);
    EXPECT_EQ(r.status, 1) << c.args[0];
    // The whole of standard error is compared, so nothing may be printed besides these lines.
    EXPECT_EQ(r.err, c.before + usage) << c.args[0];
  }
  for (const char* word : {"-h", "--help"}) {
    RunResult help = Convert({word});
    EXPECT_EQ(help.status, 0) << word;
    // Help that was asked for is no error: it goes to standard output with status 0 and begins
    // with the same usage line that errors print. The search at position 0 tests for a start, not
    // for a find anywhere.
    EXPECT_EQ(help.out.rfind(usage, 0), 0u) << word;
    for (const char* option : {"-o prefix", "-i ", "-p page", "-v ", "-x n, -y n", "-h, --help"})
      EXPECT_NE(help.out.find(std::string("\n  ") + option), std::string::npos) << option;
  }
}

TEST(PngConv, FileErrors) {
  TempDir dir;
  RunResult r = Convert({dir.File("absent.rle")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "pagerast-png: can't open " + dir.File("absent.rle") + ": No such file or directory\n");

  r = Convert({dir.path()});
  EXPECT_EQ(r.status, 1);
  // On Linux a folder can be opened for reading and fails at the first read, so it gives a read
  // error at byte 0 and not the "can't open" of an absent file.
  EXPECT_EQ(r.err, "pagerast-png: " + dir.path() + ": read error at byte 0: Is a directory\n");

  std::string bytes = Rle().Header(1, 1).NoComments().End().bytes;
  r = Convert({"-o", dir.File("no/such/dir/x")}, bytes);
  EXPECT_EQ(r.status, 1);
  // The name printed is the full output name, prefix and number included, although it is the
  // folder that is missing.
  EXPECT_EQ(r.err, "pagerast-png: can't write " + dir.File("no/such/dir/x") + "-1.png: No such file or directory\n");
}

// Real pages from both passes: every PNG pixel is 255 minus what the test
// tree's own decoder reads from the same file, on every page.
TEST(PngConv, RealPagesAgreeWithTheTestDecoder) {
  TempDir dir;
  std::string config = testutil::FixtureFontDesc();
  testutil::WriteFile(dir.File("fontdesc"), config);
  RunResult pass1 = testutil::Run({PAGERAST1_BIN, "-s", testutil::Fixture("dvi/fonts.dvi")}, "",
                        {"TEXFONTDESC=" + dir.File("fontdesc")});
  ASSERT_EQ(pass1.status, 0) << pass1.err;
  // No reduction is given, so the second pass uses its own default and the pages hold grey levels
  // besides full ink and none.
  RunResult pass2 = testutil::Run({PAGERAST2_BIN, "-s"}, pass1.out);
  ASSERT_EQ(pass2.status, 0) << pass2.err;
  RunResult png = Convert({"-o", dir.File("fonts")}, pass2.out);
  ASSERT_EQ(png.status, 0) << png.err;

  rledecode::Result decoded = rledecode::DecodeAll(pass2.out);
  // The reference decoder must accept the stream first; a failure here points to the second pass
  // and not to the converter.
  ASSERT_TRUE(decoded.ok) << decoded.error;
  ASSERT_EQ(decoded.images.size(), 3u);
  for (size_t page = 0; page < decoded.images.size(); ++page) {
    const rledecode::Image& image = decoded.images[page];
    Png out = ReadPng(dir.File("fonts-" + std::to_string(page + 1) + ".png"));
    ASSERT_TRUE(out.ok) << out.error;
    ASSERT_EQ(out.width, static_cast<uint32_t>(image.xlen));
    ASSERT_EQ(out.height, static_cast<uint32_t>(image.ylen));
    size_t inked = 0;
    for (int y = 0; y < image.ylen; ++y)
      for (int x = 0; x < image.xlen; ++x) {
        // The reference decoder counts rows from the bottom, the PNG from the top: with 680 rows,
        // row 0 of the one is row 679 of the other.
        uint32_t row = static_cast<uint32_t>(image.ylen - 1 - y);
        ASSERT_EQ(out.At(static_cast<uint32_t>(x), row), 255 - image.Grey(x, y)) << page << ": " << x << "," << y;
        inked += image.Grey(x, y) != 0;
      }
    // Two blank pages would agree as well, so some ink must have been compared on each.
    EXPECT_GT(inked, 100u) << page;
  }
  EXPECT_FALSE(std::filesystem::exists(dir.File("fonts-4.png")));
}

// ---------------------------------------------------------------------------
// Malformed and unsupported input: one line, status 1, the offending byte.

struct BadCase {
  const char* name;
  std::string bytes;
  const char* message;  // after "pagerast-png: standard input: "
};

TEST(PngConv, RefusesMalformedInput) {
  // Header 16, empty comment block 2, end 2. The offsets below build on this: the first operation
  // stands at byte 18, one after a set-colour at 20, and the fields of a second image at 20 plus
  // their own offset, so its ncolors is at 31.
  const std::string good = Rle().Header(2, 1).NoComments().End().bytes;  // 20 bytes
  // The messages fall into two kinds. "Not a well-formed RLE file" is for bytes that break the
  // format, while "cannot convert image N" is for a readable header that asks for something
  // unsupported, such as several colours, other depths, colour maps or sizes out of range.
  const BadCase cases[] = {
      {"empty input", "", "not a well-formed RLE file (no image at byte 0)"},
      {"wrong magic", "\x52\xCD" + good.substr(2), "not a well-formed RLE file (bad magic number 0xcd52 at byte 0)"},
      {"bytes after the last image", good + "xy",
       "not a well-formed RLE file (bad magic number 0x7978 at byte 20)"},
      {"one stray byte after the last image", good + "R",
       "not a well-formed RLE file (unexpected end of file at byte 21)"},
      {"unknown flag bits", Rle().Header(2, 1, 0x14).NoComments().End().bytes,
       "not a well-formed RLE file (unknown header flags 0x14 at byte 10)"},
      {"comment not NUL-terminated", Rle().Header(2, 1).Word(3).Raw("abc").Byte(0).End().bytes,
       "not a well-formed RLE file (comment without its terminating NUL at byte 20)"},
      {"unknown opcode 4", Rle().Header(2, 1).NoComments().Op(4, 0).End().bytes,
       "not a well-formed RLE file (unknown opcode 0x04 at byte 18)"},
      {"opcode 0", Rle().Header(2, 1).NoComments().Op(0, 0).bytes,
       "not a well-formed RLE file (unknown opcode 0x00 at byte 18)"},
      {"opcode with its high bit set", Rle().Header(2, 1).NoComments().Op(0x87, 0).bytes,
       "not a well-formed RLE file (unknown opcode 0x87 at byte 18)"},
      {"data before set colour", Rle().Header(2, 1).NoComments().Data({1}).End().bytes,
       "not a well-formed RLE file (pixel data before any set-colour operation at byte 18)"},
      {"run before set colour", Rle().Header(2, 1).NoComments().RunOf(2, 1).End().bytes,
       "not a well-formed RLE file (pixel data before any set-colour operation at byte 18)"},
      {"data past the right edge", Rle().Header(2, 1).NoComments().SetColour(0).Data({1, 2, 3}).End().bytes,
       "not a well-formed RLE file (pixel data past the right edge (column 0, 3 pixels, width 2) at byte 20)"},
      {"run past the right edge after a skip",
       Rle().Header(2, 1).NoComments().SetColour(0).SkipPixels(1).RunOf(2, 1).End().bytes,
       "not a well-formed RLE file (pixel data past the right edge (column 1, 2 pixels, width 2) at byte 22)"},
      {"data above the top row", Rle().Header(2, 1).NoComments().SetColour(0).SkipLines(1).Data({1}).End().bytes,
       "not a well-formed RLE file (pixel data above the top row at byte 22)"},
      {"alpha without the alpha flag", Rle().Header(2, 1, 8).NoComments().SetColour(255).End().bytes,
       "not a well-formed RLE file (alpha channel selected but the header has none at byte 18)"},
      {"a colour channel a grey image lacks", Rle().Header(2, 1).NoComments().SetColour(1).End().bytes,
       "not a well-formed RLE file (colour channel 1 selected in a grey image at byte 18)"},
      {"no end of image", Rle().Header(2, 1).NoComments().SetColour(0).bytes,
       "not a well-formed RLE file (unexpected end of file at byte 20)"},
      {"three colour channels", Rle().Header(2, 1, 4 | 8, 0, 3).NoComments().End().bytes,
       "cannot convert image 1 (3 colour channels; only grey images are converted at byte 11)"},
      {"sixteen bits", Rle().Header(2, 1, 4 | 8, 0, 1, 16).NoComments().End().bytes,
       "cannot convert image 1 (16 bits per pixel value; only 8 are converted at byte 12)"},
      {"a colour map", Rle().Header(2, 1, 4 | 8, 0, 1, 8, 1, 1).NoComments().End().bytes,
       "cannot convert image 1 (colour maps are not converted at byte 13)"},
      {"no columns", Rle().Header(0, 5).NoComments().End().bytes,
       "cannot convert image 1 (empty image of 0 by 5 pixels at byte 6)"},
      {"no rows", Rle().Header(5, 0).NoComments().End().bytes,
       "cannot convert image 1 (empty image of 5 by 0 pixels at byte 6)"},
      {"hostile size", Rle().Header(65535, 65535).NoComments().End().bytes,
       "cannot convert image 1 (65535 by 65535 pixels is more than the limit of 83555850 at byte 6)"},
      {"second image bad", good + Rle().Header(2, 1, 4 | 8, 0, 2).NoComments().End().bytes,
       "cannot convert image 2 (2 colour channels; only grey images are converted at byte 31)"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    RunResult r = Convert({"-o", dir.File("x")}, c.bytes);
    EXPECT_EQ(r.status, 1) << c.name;
    // The case's name is attached because the loop goes on after a failed check, and the expected
    // text alone would not say which input was meant.
    EXPECT_EQ(r.err, std::string("pagerast-png: standard input: ") + c.message + "\n") << c.name;
  }
}

TEST(PngConv, NamesTheFileInItsMessages) {
  TempDir dir;
  testutil::WriteFile(dir.File("bad.rle"), "not an image");
  RunResult r = Convert({"-o", dir.File("x"), dir.File("bad.rle")});
  EXPECT_EQ(r.status, 1);
  // The magic number is read as a little-endian word, so "no", bytes 6E 6F, is reported as 0x6f6e.
  EXPECT_EQ(r.err, "pagerast-png: " + dir.File("bad.rle") + ": not a well-formed RLE file (bad magic number 0x6f6e at byte 0)\n");
}

TEST(PngConv, ImagesBeforeAnErrorAreKept) {
  TempDir dir;
  std::string good = Rle().Header(1, 1).NoComments().SetColour(0).Data({7}).End().bytes;
  // A whole image is 26 bytes: header 16, comments 2, set colour 2, data with its filler 4 and end
  // 2. Five more bytes make the file end at 31, inside the second header.
  RunResult r = Convert({"-o", dir.File("k")}, good + good.substr(0, 5));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "pagerast-png: standard input: not a well-formed RLE file (unexpected end of file at byte 31)\n");
  Png png = ReadPng(dir.File("k-1.png"));
  ASSERT_TRUE(png.ok) << png.error;
  EXPECT_EQ(png.pixels, std::vector<uint8_t>{248});
  // No file may appear for an image that could not be read to its end.
  EXPECT_FALSE(std::filesystem::exists(dir.File("k-2.png")));
}

// Every prefix of a small valid file of two images, in which every kind of
// header field and operation occurs, is refused with the end-of-file
// message at its own length, except the one that ends with the first image.
TEST(PngConv, EveryTruncationFailsCleanly) {
  Rle rle;
  rle.Header(300, 3).Comments({"Creator=PAGERAST", "N=1"});
  // After three bytes of data and a skip of 260 the run starts at column 263 and ends at 267,
  // inside the width of 300. Both comments together take 21 bytes, so the block carries a filler
  // as well.
  rle.SetColour(255).Data({1, 2, 3}).SetColour(0).Data({1, 2, 3}).SkipPixels(260).RunOf(5, 9);
  // Op(6, 299) is the long form of a run of 300, which fills the top row exactly.
  rle.SkipLines(2).SetColour(0).Op(6, 299).Word(4).End();
  const size_t firstEnd = rle.bytes.size();
  // The second image takes the other header forms: no background, no comment block, and a long
  // instruction with a small operand.
  rle.Header(2, 2, 2 | 4).SetColour(0).Data({5, 6}).Op(1, 1, true).SetColour(0).Data({7}).End();
  const std::string file = rle.bytes;

  TempDir dir;
  RunResult whole = Convert({"-o", dir.File("w")}, file);
  // The complete file must convert first, or the refusals below could have some other cause than
  // the cut.
  ASSERT_EQ(whole.status, 0) << whole.err;
  ASSERT_TRUE(ReadPng(dir.File("w-2.png")).ok);

  // The loop starts at 1, since empty input has a message of its own. Cuts just before a filler
  // count too: the missing filler must be reported although no pixel depends on it.
  for (size_t length = 1; length < file.size(); ++length) {
    RunResult r = Convert({"-o", dir.File("t")}, file.substr(0, length));
    if (length == firstEnd) {
      EXPECT_EQ(r.status, 0) << r.err;
      continue;
    }
    EXPECT_EQ(r.status, 1) << length;
    // A crash would end the process by a signal, and the status alone might not tell that from an
    // orderly refusal.
    EXPECT_EQ(r.signal, 0) << length;
    EXPECT_EQ(r.err, "pagerast-png: standard input: not a well-formed RLE file (unexpected end of file at byte " +
                         std::to_string(length) + ")\n");
  }
}

}  // namespace
