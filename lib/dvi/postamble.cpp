// Reading the postamble's parameters and handing on its font definitions.
#include "dvi/postamble.h"

#include "dvi/find_postamble.h"
#include "base/bigendian_input.h"
#include "dvi/dvi_complaints.h"

namespace {

// Finds the postamble, reads its parameters in file order and passes them to one handler, then
// walks the commands after them, passing each font definition to another. Once the postamble is
// found the stream only moves forward, so skipping or reordering a read would misplace everything
// after it.
constexpr int kNop = 138;
constexpr int kFntDef1 = 243;
constexpr int kFntDef4 = 246;
constexpr int kPostPost = 249;
constexpr int32_t kPost = 248 - 256;  // post as ReadSigned1 sees it

// Reads one fnt_def after its opcode and hands it over.
void ReadFontDef(FILE* stream, int opcode, FontDefHandler onFontDef) {
  FontDef def{};
  // Opcodes 243 to 246 carry a font number of one to four bytes: 244 gives 1 here and reads two.
  // Only the four-byte form is signed.
  switch (opcode - kFntDef1) {
    case 0: def.number = ReadUnsigned1(stream); break;
    case 1: def.number = ReadUnsigned2(stream); break;
    case 2: def.number = ReadUnsigned3(stream); break;
    default: def.number = ReadSigned4(stream); break;
  }
  def.checksum = ReadSigned4(stream);
  def.scaledSize = ReadSigned4(stream);
  def.designSize = ReadSigned4(stream);
  def.areaLength = ReadUnsigned1(stream);
  def.nameLength = ReadUnsigned1(stream);
  // Both lengths are single unsigned bytes, so at most 510 characters and the terminator are
  // stored.
  char name[2 * 255 + 1];
  int length = def.areaLength + def.nameLength;
  for (int i = 0; i < length; ++i) name[i] = static_cast<char>(ReadSigned1(stream));
  name[length] = '\0';
  def.name = name;
  onFontDef(&def);
}

}  // namespace

void ScanPostamble(FILE* stream, PostambleHandler onPostamble, FontDefHandler onFontDef) {
  const int found = FindPostamble(stream);
  if (found > 0) ComplainForeignDvi(found);
  if (found != 0) ComplainNoPostamble();
  if (ReadSigned1(stream) != kPost) ComplainMissing("POST");
  PostambleInfo info{};
  info.pagePointer = ReadSigned4(stream);
  info.numerator = ReadSigned4(stream);
  info.denominator = ReadSigned4(stream);
  info.dviMag = ReadSigned4(stream);
  info.maxHeight = ReadSigned4(stream);
  info.maxWidth = ReadSigned4(stream);
  info.maxStack = ReadSigned2(stream);
  info.pageCount = ReadSigned2(stream);
  onPostamble(&info);
  for (;;) {
    // Read as an unsigned byte, unlike the signed read of post above, so EOF stays distinct from
    // opcodes 0-255.
    int c = getc_unlocked(stream);
    if (c == EOF) ComplainEndOfFile();
    if (c == kNop) continue;
    if (c >= kFntDef1 && c <= kFntDef4) {
      ReadFontDef(stream, c, onFontDef);
      continue;
    }
    if (c == kPostPost) return;
    ComplainMissing("POSTPOST");
  }
}
