// The DVI opcode tables, built from ranges and checked entry by entry.
#include "dvi/opcodes.h"

namespace {

struct Tables {
  int8_t cls[256];
  int8_t len[256];
};

constexpr void Fill(Tables& t, int first, int last, DviClass c) {
  for (int op = first; op <= last; ++op) t.cls[op] = c;
}

// Parameter kinds for a four-opcode group whose first parameter is a
// number of 1, 2, 3 or 4 bytes, unsigned below four bytes.
constexpr void UnsignedGroup(Tables& t, int first) {
  t.len[first] = ParamUnsigned1;
  t.len[first + 1] = ParamUnsigned2;
  t.len[first + 2] = ParamUnsigned3;
  t.len[first + 3] = ParamSigned4;
}

// Parameter kinds for a four-opcode group of signed 1- to 4-byte moves.
constexpr void SignedGroup(Tables& t, int first) {
  for (int i = 0; i < 4; ++i) t.len[first + i] = static_cast<int8_t>(ParamSigned1 + i);
}

constexpr Tables MakeTables() {
  Tables t{};
  for (int op = 0; op < 256; ++op) t.len[op] = ParamNone;
  Fill(t, 0, 127, ClassChar);           // set_char_0 .. set_char_127
  Fill(t, 128, 131, ClassSet);          // set1 .. set4
  UnsignedGroup(t, 128);
  Fill(t, 132, 132, ClassSetRule);      // set_rule
  Fill(t, 133, 136, ClassPut);          // put1 .. put4
  UnsignedGroup(t, 133);
  Fill(t, 137, 137, ClassPutRule);      // put_rule
  Fill(t, 138, 138, ClassNop);          // nop
  Fill(t, 139, 139, ClassBop);          // bop
  Fill(t, 140, 140, ClassEop);          // eop
  Fill(t, 141, 141, ClassPush);         // push
  Fill(t, 142, 142, ClassPop);          // pop
  Fill(t, 143, 146, ClassRight);        // right1 .. right4
  SignedGroup(t, 143);
  Fill(t, 147, 147, ClassW0);           // w0
  Fill(t, 148, 151, ClassW);            // w1 .. w4
  SignedGroup(t, 148);
  Fill(t, 152, 152, ClassX0);           // x0
  Fill(t, 153, 156, ClassX);            // x1 .. x4
  SignedGroup(t, 153);
  Fill(t, 157, 160, ClassDown);         // down1 .. down4
  SignedGroup(t, 157);
  Fill(t, 161, 161, ClassY0);           // y0
  Fill(t, 162, 165, ClassY);            // y1 .. y4
  SignedGroup(t, 162);
  Fill(t, 166, 166, ClassZ0);           // z0
  Fill(t, 167, 170, ClassZ);            // z1 .. z4
  SignedGroup(t, 167);
  Fill(t, 171, 234, ClassFontNum);      // fnt_num_0 .. fnt_num_63
  Fill(t, 235, 238, ClassFont);         // fnt1 .. fnt4
  UnsignedGroup(t, 235);
  Fill(t, 239, 242, ClassSpecial);      // xxx1 .. xxx4
  UnsignedGroup(t, 239);
  Fill(t, 243, 246, ClassFontDef);      // fnt_def1 .. fnt_def4
  UnsignedGroup(t, 243);
  Fill(t, 247, 247, ClassPre);          // pre
  Fill(t, 248, 248, ClassPost);         // post
  Fill(t, 249, 249, ClassPostPost);     // post_post
  Fill(t, 250, 255, ClassUndefined);    // undefined opcodes
  return t;
}

constexpr Tables kTables = MakeTables();
static_assert(sizeof kTables.cls == 256 && sizeof kTables.len == 256);
static_assert(kTables.cls[132] == ClassSetRule && kTables.len[243] == ParamUnsigned1);
static_assert(kTables.cls[DviSetCharLast] == ClassChar && kTables.cls[DviSetCharLast + 1] == ClassSet);

}  // namespace

#define ROW16(t, i) \
  t[i], t[i + 1], t[i + 2], t[i + 3], t[i + 4], t[i + 5], t[i + 6], t[i + 7], t[i + 8], \
      t[i + 9], t[i + 10], t[i + 11], t[i + 12], t[i + 13], t[i + 14], t[i + 15]
#define ALL256(t)                                                                         \
  ROW16(t, 0), ROW16(t, 16), ROW16(t, 32), ROW16(t, 48), ROW16(t, 64), ROW16(t, 80),      \
      ROW16(t, 96), ROW16(t, 112), ROW16(t, 128), ROW16(t, 144), ROW16(t, 160),           \
      ROW16(t, 176), ROW16(t, 192), ROW16(t, 208), ROW16(t, 224), ROW16(t, 240)

const int8_t DVI_DT[256] = {ALL256(kTables.cls)};
const int8_t DVI_OpLen[256] = {ALL256(kTables.len)};
