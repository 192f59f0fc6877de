// Opcode classes and parameter kinds of DVI commands.
#pragma once

#include <cstdint>

enum DviClass : int8_t {
  ClassChar = 0,
  ClassSet = 1,
  ClassSetRule = 2,
  ClassPut = 3,
  ClassPutRule = 4,
  ClassNop = 5,
  ClassBop = 6,
  ClassEop = 7,
  ClassPush = 8,
  ClassPop = 9,
  ClassRight = 10,
  ClassW0 = 11,
  ClassW = 12,
  ClassX0 = 13,
  ClassX = 14,
  ClassDown = 15,
  ClassY0 = 16,
  ClassY = 17,
  ClassZ0 = 18,
  ClassZ = 19,
  ClassFontNum = 20,
  ClassFont = 21,
  ClassSpecial = 22,
  ClassFontDef = 23,
  ClassPre = 24,
  ClassPost = 25,
  ClassPostPost = 26,
  ClassUndefined = 27,
};

enum DviParam : int8_t {
  ParamNone = 0,
  ParamSigned1 = 1,
  ParamSigned2 = 2,
  ParamSigned3 = 3,
  ParamSigned4 = 4,
  ParamUnsigned1 = 5,
  ParamUnsigned2 = 6,
  ParamUnsigned3 = 7,
};

// The bytes of a command's parameter of the given kind.
constexpr int DviParamBytes(int kind) {
  switch (kind) {
    case ParamSigned1: case ParamUnsigned1: return 1;
    case ParamSigned2: case ParamUnsigned2: return 2;
    case ParamSigned3: case ParamUnsigned3: return 3;
    case ParamSigned4: return 4;
    default: return 0;
  }
}

// set_char_0 .. set_char_127: the opcode is the code of the character set.
constexpr int DviSetCharLast = 127;

// Indexed by opcode 0-255.
extern const int8_t DVI_DT[256];
extern const int8_t DVI_OpLen[256];
