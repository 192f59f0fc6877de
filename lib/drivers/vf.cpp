// The "vf" font type: virtual fonts, whose characters are packets of DVI
// code setting characters of other fonts. The type gives the first pass
// the packets and the local fonts; it has no shapes of its own, and the
// widths a document advances by come from the virtual font's TFM file.
#include "drivers/vf.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/byte_cursor.h"
#include "drivers/font_file.h"
#include "drivers/registry.h"
#include "dvi/opcodes.h"

namespace {

// VF opcodes, named here only where they frame the file; the commands inside a packet go by the
// DVI tables instead. A byte from 0 to 241 that opens a packet is not an opcode but the packet's
// length, so 242 is the first value with a meaning of its own.
constexpr uint32_t kPre = 247;
constexpr uint32_t kVfId = 202;
constexpr uint32_t kLongPacket = 242;
constexpr uint32_t kFontDef1 = 243;
constexpr uint32_t kFontDef4 = 246;
constexpr uint32_t kPost = 248;

// Packet dimensions are fix_words of the virtual font's design size; like
// TFM dimensions they stay below 16 in magnitude, which is what TeX's
// integer scaling handles.
constexpr int32_t kDimensionLimit = 1 << 24;

// Formats the reason, cut to size bytes, and always gives -1, so a caller can report and leave
// with a single return. The attribute has the compiler check the arguments against the format.
__attribute__((format(printf, 3, 4))) int Fail(char* reason, size_t size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  vsnprintf(reason, size, format, args);
  va_end(args);
  return -1;
}

// A fix_word counts in units of 2^-20, so 1 << 24 stands for 16.0. The lower bound is included and
// the upper is not: -16.0 passes, 16.0 fails.
bool IsDimension(int32_t v) { return v >= -kDimensionLimit && v < kDimensionLimit; }

// Checks one packet's commands; fills its push depth.
int CheckPacket(const VfFile* file, uint32_t code, VfPacket* packet, char* reason, size_t size) {
  ByteCursor c(packet->dvi, packet->length);
  int32_t depth = 0;
  // Reads past the end are not tested one by one: they clear Ok(), which stops the loop, and the
  // test after it reports them. Checks made inside the loop ask Ok() first where a truncated
  // parameter could otherwise be blamed for the wrong fault.
  while (c.Ok() && c.Remaining() > 0) {
    const uint32_t opcode = c.Unsigned(1);
    if (opcode <= DviSetCharLast) continue;
    const int n = DviParamBytes(DVI_OpLen[opcode]);
    const bool isSigned = DVI_OpLen[opcode] >= ParamSigned1 && DVI_OpLen[opcode] <= ParamSigned4;
    // The table marks even the 4-byte form of the unsigned groups as signed, so font numbers and
    // special lengths of four bytes come through Signed.
    const int32_t param = isSigned ? c.Signed(n) : static_cast<int32_t>(c.Unsigned(n));
    bool dimensionOk = true;
    switch (DVI_DT[opcode]) {
      case ClassSet: case ClassPut: case ClassNop:
      case ClassW0: case ClassX0: case ClassY0: case ClassZ0:
        break;
      // The table lists no parameter for rules, so param is empty here and both dimensions are
      // read by hand, height first.
      case ClassSetRule: case ClassPutRule: {
        const int32_t height = c.Signed(4);
        const int32_t width = c.Signed(4);
        dimensionOk = IsDimension(height) && IsDimension(width);
        break;
      }
      case ClassPush:
        // pushDepth keeps the deepest level reached, not the final one: push push pop push leaves
        // depth at 2 and pushDepth at 2. It starts at 0 from ReadPackets.
        if (++depth > packet->pushDepth) packet->pushDepth = depth;
        break;
      case ClassPop:
        if (depth == 0)
          return Fail(reason, size, "VF character %u pops more than it pushes", code);
        --depth;
        break;
      case ClassRight: case ClassW: case ClassX:
      case ClassDown: case ClassY: case ClassZ:
        dimensionOk = IsDimension(param);
        break;
      case ClassFontNum: case ClassFont: {
        // Opcodes 171 to 234 carry the font number themselves, so 176 selects font 5; fnt1 to fnt4
        // have it in param. The lookup can be done at once because every font definition comes
        // before the first packet.
        const int32_t number = DVI_DT[opcode] == ClassFont ? param : static_cast<int32_t>(opcode) - 171;
        if (c.Ok() && FindVfLocalFont(file, number) == nullptr)
          return Fail(reason, size, "VF character %u selects font %d, which the file does not define",
                      code, number);
        break;
      }
      case ClassSpecial:
        // The special's text is skipped unread. The cast turns a four-byte length that was read as
        // negative back into its large unsigned value.
        c.Skip(static_cast<uint32_t>(param));
        break;
      default:
        // Page, font definition, preamble, postamble and undefined opcodes end up here.
        return Fail(reason, size, "VF character %u holds opcode %u, which a packet may not use", code,
                    opcode);
    }
    if (c.Ok() && !dimensionOk)
      return Fail(reason, size, "VF character %u moves or draws 16 design sizes or more", code);
  }
  if (!c.Ok()) return Fail(reason, size, "VF character %u runs past the end of its packet", code);
  return 0;
}

int ReadFontDef(ByteCursor& c, uint32_t opcode, VfFile* out, int32_t* capacity, char* reason,
                size_t size) {
  VfLocalFont f = {};
  // The opcode gives the size of the number: 243 has one byte, 245 three, all unsigned, while 246
  // has four signed bytes. CheckPacket reads fnt4 as signed too, so the same bytes name the same
  // font in both places.
  f.number = opcode == kFontDef4 ? c.Signed(4) : static_cast<int32_t>(c.Unsigned(static_cast<int>(opcode - kFontDef1 + 1)));
  f.checksum = c.Unsigned(4);
  f.scaledSize = c.Signed(4);
  f.designSize = c.Signed(4);
  // The lengths of the area and of the name are added, since the two strings follow each other and
  // are kept as one. The sum is at most 510.
  const uint32_t nameLength = c.Unsigned(1) + c.Unsigned(1);
  const uint8_t* name = c.Take(nameLength);
  if (!c.Ok()) return Fail(reason, size, "VF file ends inside a font definition");
  if (FindVfLocalFont(out, f.number) != nullptr)
    return Fail(reason, size, "VF font %d is defined twice", f.number);
  if (f.scaledSize <= 0 || f.scaledSize >= kDimensionLimit || f.designSize < 16)
    return Fail(reason, size, "VF font %d has an absurd size (%d, design size %d)", f.number,
                f.scaledSize, f.designSize);
  // VfFile has no field for the room in fonts, so ReadVfFile holds it in capacity while it parses.
  // The array grows 0, 4, 8, 16 and so on.
  if (out->fontCount == *capacity) {
    const int32_t larger = *capacity == 0 ? 4 : 2 * *capacity;
    // The result goes to a local first: if realloc fails, out->fonts still points to the old
    // array, which FreeVfFile then releases.
    auto* fonts = static_cast<VfLocalFont*>(realloc(out->fonts, static_cast<size_t>(larger) * sizeof(VfLocalFont)));
    if (fonts == nullptr) return Fail(reason, size, "no memory for the VF file's fonts");
    out->fonts = fonts;
    *capacity = larger;
  }
  // The name in the file has no terminator, so it needs a copy with one more byte.
  f.name = static_cast<char*>(malloc(nameLength + 1));
  if (f.name == nullptr) return Fail(reason, size, "no memory for the VF file's fonts");
  memcpy(f.name, name, nameLength);
  f.name[nameLength] = '\0';
  // The count goes up only once the entry is complete with its name, so FreeVfFile never meets a
  // half-built one.
  out->fonts[out->fontCount++] = f;
  return 0;
}

// Reads packets until the postamble, the only way out with 0; running out of bytes first is an
// error. It needs out->fonts to be complete, as CheckPacket looks fonts up there.
int ReadPackets(ByteCursor& c, VfFile* out, char* reason, size_t size) {
  for (;;) {
    if (c.Remaining() == 0) return Fail(reason, size, "VF file ends before its postamble");
    const size_t at = c.Offset();
    const uint32_t opcode = c.Unsigned(1);
    if (opcode == kPost) {
      // The postamble is the byte 248 repeated to the end of the file, in any number.
      while (c.Remaining() > 0)
        if (c.Unsigned(1) != kPost) return Fail(reason, size, "VF file has bytes after its postamble");
      return 0;
    }
    if (opcode >= kFontDef1 && opcode <= kFontDef4)
      return Fail(reason, size, "VF font definition at byte %zu follows a character packet", at);
    if (opcode > kLongPacket)
      return Fail(reason, size, "VF byte %zu is %u, not a packet", at, opcode);
    uint32_t length, code;
    int32_t width;
    // The long form has four bytes each for length, code and width. The short form has its length
    // in the opcode, one byte of code and three of unsigned width: 5, 65, three width bytes, then
    // five bytes of DVI code.
    if (opcode == kLongPacket) {
      length = c.Unsigned(4);
      code = c.Unsigned(4);
      width = c.Signed(4);
    } else {
      length = opcode;
      code = c.Unsigned(1);
      width = static_cast<int32_t>(c.Unsigned(3));
    }
    if (!c.Ok()) return Fail(reason, size, "VF file ends inside the packet at byte %zu", at);
    // This must come before packets is indexed, because a long packet can carry any 32-bit code.
    // It also makes the later cast to a signed code lossless.
    if (code >= static_cast<uint32_t>(VfCodes))
      return Fail(reason, size, "VF character code %u is beyond %d", code, VfCodes - 1);
    VfPacket& packet = out->packets[code];
    // A null dvi marks a code without a packet, so a non-null one means the code was already seen.
    if (packet.dvi != nullptr) return Fail(reason, size, "VF character %u has two packets", code);
    const uint8_t* dvi = c.Take(length);
    if (dvi == nullptr)
      return Fail(reason, size, "VF character %u runs past the end of the file", code);
    packet = VfPacket{dvi, length, width, 0};
    if (CheckPacket(out, code, &packet, reason, size) != 0) return -1;
    const int32_t signedCode = static_cast<int32_t>(code);
    // Equal bounds mean that no packet has been recorded yet. Codes 65, 70 and 60 in turn give
    // [65,66), [65,71) and [60,71).
    if (out->minCode == out->endCode) {
      out->minCode = signedCode;
      out->endCode = signedCode + 1;
    } else {
      if (signedCode < out->minCode) out->minCode = signedCode;
      if (signedCode >= out->endCode) out->endCode = signedCode + 1;
    }
  }
}

int vf_open_bytes(Font* font, const uint8_t* data, size_t size) {
  auto* file = static_cast<VfFile*>(calloc(1, sizeof(VfFile)));
  char reason[160];
  if (file == nullptr) return -1;
  // On failure ReadVfFile has already released what it allocated, leaving only the VfFile itself
  // to free.
  if (ReadVfFile(data, size, file, reason, sizeof reason) != 0) {
    free(file);
    RefuseFontFile(font, "VF", PathQuotes::kBare, reason);
    return -1;
  }
  if (SetGlyphRange(font, file->minCode, file->endCode) != 0) {
    // The cleanup may change errno, so the value left by SetGlyphRange is put back for the caller.
    const int saved = errno;
    FreeVfFile(file);
    free(file);
    errno = saved;
    return -1;
  }
  font->fileDesignSize = file->designSize;
  font->checksum = file->checksum;
  font->hppp = 0;
  font->vppp = 0;
  // From here the font owns the VfFile, until vf_free. The failing paths above leave details
  // untouched.
  font->details = file;
  return 0;
}

int vf_open(Font* font, int fd) { return OpenFromFile(font, fd, vf_open_bytes); }

// The packets' own copies of the widths; the first pass takes the widths
// from the virtual font's TFM file instead.
int vf_getgly(Font* font, int lo, int hi) {
  // lo and hi index packets directly, so they must lie within 0 and VfCodes. Codes without a
  // packet are passed over and do not get GLYPH_VALID.
  const auto* file = static_cast<const VfFile*>(font->details);
  for (int code = lo; code < hi; ++code) {
    const VfPacket& packet = file->packets[code];
    if (packet.dvi == nullptr) continue;
    Glyph* g = GlyphSlot(font, code);
    g->flags |= GLYPH_VALID;
    g->tfmWidth = packet.tfmWidth;
  }
  return 0;
}

int vf_rasterise(Font*, int, int) { return 0; }

// Clearing details makes a second call harmless, as is a call for a font that has none.
void vf_free(Font* font) {
  auto* file = static_cast<VfFile*>(font->details);
  if (file == nullptr) return;
  FreeVfFile(file);
  free(file);
  font->details = nullptr;
}

}  // namespace

// The preamble is read from the caller's bytes, and nothing is allocated until it has passed. Font
// definitions and packets are then read from a private copy, in that order. A failure after the
// copy goes through FreeVfFile, so out owns nothing when -1 is returned.
int ReadVfFile(const uint8_t* data, size_t size, VfFile* out, char* reason, size_t reasonSize) {
  *out = VfFile{};
  ByteCursor head(data, size);
  if (head.Unsigned(1) != kPre || head.Unsigned(1) != kVfId)
    return Fail(reason, reasonSize, "VF file does not begin with its preamble");
  // The preamble's comment is a length byte followed by that many bytes, none of which are kept.
  head.Skip(head.Unsigned(1));
  out->checksum = head.Unsigned(4);
  out->designSize = head.Signed(4);
  if (!head.Ok()) return Fail(reason, reasonSize, "VF file ends inside its preamble");
  if (out->designSize <= 0)
    return Fail(reason, reasonSize, "VF design size %d is absurd", out->designSize);

  out->bytes = static_cast<uint8_t*>(malloc(size));
  if (out->bytes == nullptr) return Fail(reason, reasonSize, "no memory for a VF file of %zu bytes", size);
  memcpy(out->bytes, data, size);
  out->size = size;
  // The second cursor resumes where the first stopped, but in the copy, so the packets' dvi
  // pointers stay valid after the caller's data is gone.
  ByteCursor c(out->bytes, size, head.Offset());
  int32_t capacity = 0;
  int result = 0;
  // The next byte is only looked at here, so the first packet's opening byte is still unread when
  // ReadPackets starts.
  while (result == 0 && c.Remaining() > 0 && *c.Here() >= kFontDef1 && *c.Here() <= kFontDef4)
    result = ReadFontDef(c, c.Unsigned(1), out, &capacity, reason, reasonSize);
  if (result == 0) result = ReadPackets(c, out, reason, reasonSize);
  if (result != 0) FreeVfFile(out);
  return result;
}

// The final reset to an empty VfFile leaves null pointers and a zero count, so freeing twice does
// no harm. The VfFile itself belongs to the caller, and packet pointers taken from it are dead
// afterwards.
void FreeVfFile(VfFile* file) {
  for (int32_t i = 0; i < file->fontCount; ++i) free(file->fonts[i].name);
  free(file->fonts);
  free(file->bytes);
  *file = VfFile{};
}

// details has a different meaning for each font type, so the cast is valid only once ops has shown
// the font to be of this one.
const VfFile* VirtualFontFile(const Font* font) {
  return font->ops == &VfOps ? static_cast<const VfFile*>(font->details) : nullptr;
}

// A linear search; ReadFontDef refuses duplicate numbers, so at most one entry matches. The
// pointer leads into the fonts array and lasts only until that grows or is freed.
const VfLocalFont* FindVfLocalFont(const VfFile* file, int32_t number) {
  for (int32_t i = 0; i < file->fontCount; ++i)
    if (file->fonts[i].number == number) return &file->fonts[i];
  return nullptr;
}

const FontOps VfOps = {"vf", FontFallback::kNone, 0.0, vf_open, vf_open_bytes,
                       vf_getgly, vf_rasterise, vf_free};
