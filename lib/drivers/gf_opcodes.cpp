// The GF opcode tables, built from ranges and checked entry by entry.
#include "drivers/gf_opcodes.h"

// Both tables are checked below, entry by entry, against the ranges of the
// GF command set, so a slip in a row fails the build.

constexpr int8_t GF_TYPE[256] = {
    // 0-63: paint_0 to paint_63: the opcode is the pixel count
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    // 64-66: paint1 to paint3
    1, 1, 1,
    // 67: boc: parameters read by the BOC code
    2,
    // 68: boc1: parameters read by the BOC code
    3,
    // 69: eoc
    4,
    // 70: skip0
    5,
    // 71-73: skip1 to skip3
    6, 6, 6,
    // 74-238: new_row_0 to new_row_164
    7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7,
    7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7,
    7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7,
    7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7,
    7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7,
    7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7,
    7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7,
    7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7,
    7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7,
    7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7,
    7, 7, 7, 7, 7,
    // 239-242: xxx1 to xxx4: the parameter is the length of the special
    8, 8, 8, 8,
    // 243: yyy
    9,
    // 244: no_op
    10,
    // 245: char_loc: parameters read by the postamble code
    11,
    // 246: char_loc0: parameters read by the postamble code
    12,
    // 247: pre
    13,
    // 248: post
    14,
    // 249: post_post
    15,
    // 250-255: undefined
    16, 16, 16, 16, 16, 16,
};

constexpr int8_t GF_OpLen[256] = {
    // 0-63: paint_0 to paint_63: the opcode is the pixel count
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    // 64-66: paint1 to paint3
    1, 2, 3,
    // 67: boc: parameters read by the BOC code
    0,
    // 68: boc1: parameters read by the BOC code
    0,
    // 69: eoc
    0,
    // 70: skip0
    0,
    // 71-73: skip1 to skip3
    1, 2, 3,
    // 74-238: new_row_0 to new_row_164
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0,
    // 239-242: xxx1 to xxx4: the parameter is the length of the special
    1, 2, 3, 4,
    // 243: yyy
    4,
    // 244: no_op
    0,
    // 245: char_loc: parameters read by the postamble code
    0,
    // 246: char_loc0: parameters read by the postamble code
    0,
    // 247: pre
    0,
    // 248: post
    0,
    // 249: post_post
    0,
    // 250-255: undefined
    0, 0, 0, 0, 0, 0,
};

static_assert(sizeof GF_TYPE == 256 && sizeof GF_OpLen == 256);

namespace {

struct OpRange {
  int first, last, type;
  int len0;   // parameter length of the first opcode of the range
  int lenStep;  // how much the length grows from one opcode to the next
};

constexpr OpRange kRanges[] = {
    {0, 63, 0, 0, 0},    {64, 66, 1, 1, 1},    {67, 67, 2, 0, 0},    {68, 68, 3, 0, 0},
    {69, 69, 4, 0, 0},   {70, 70, 5, 0, 0},    {71, 73, 6, 1, 1},    {74, 238, 7, 0, 0},
    {239, 242, 8, 1, 1}, {243, 243, 9, 4, 0},  {244, 244, 10, 0, 0}, {245, 245, 11, 0, 0},
    {246, 246, 12, 0, 0}, {247, 247, 13, 0, 0}, {248, 248, 14, 0, 0}, {249, 249, 15, 0, 0},
    {250, 255, 16, 0, 0},
};

constexpr bool TablesMatchRanges() {
  int next = 0;
  for (const OpRange& r : kRanges) {
    if (r.first != next) return false;
    for (int op = r.first; op <= r.last; ++op) {
      if (GF_TYPE[op] != r.type) return false;
      if (GF_OpLen[op] != r.len0 + (op - r.first) * r.lenStep) return false;
    }
    next = r.last + 1;
  }
  return next == 256;
}

static_assert(TablesMatchRanges());

}  // namespace
