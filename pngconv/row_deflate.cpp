// The row deflater: greedy matches at distance 1 (or a pixel) and one row, blocks of at
// most kBlockTokens tokens, each with its own dynamic Huffman codes
// (RFC 1951), in a zlib wrapper (RFC 1950).
#include "pngconv/row_deflate.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "pngconv/zlib_deflate.h"

namespace pngconv {

namespace {

constexpr size_t kBlockTokens = 1 << 15;
constexpr size_t kMinMatch = 3, kMaxMatch = 258;
constexpr size_t kMaxDistance = 32768;
constexpr uint32_t kMatch = 1u << 31;  // token: a match (else a literal byte)
constexpr uint32_t kFar = 1u << 30;    // token: a match one row back (else one byte back)
// token: a literal pixel (else a literal byte), its bytes those of the
// pixel kPixelIndex bits give, counted from the start of the row the
// block begins in (a block's tokens cover at most 32768 x 258 bytes, some
// 2.8 million pixels, far below the 2^29 the bits hold)
constexpr uint32_t kPixel = 1u << 29;
constexpr uint32_t kPixelIndex = kPixel - 1;
constexpr int kEndOfBlock = 256;
constexpr int kLitLenSymbols = 286, kDistSymbols = 30, kCodeLengthSymbols = 19;

constexpr uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                      31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint16_t kDistBase[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
                                    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr uint8_t kDistExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
constexpr uint8_t kCodeLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// The length code (index into kLengthBase) of every match length.
constexpr std::array<uint8_t, kMaxMatch + 1> kLengthCode = [] {
  std::array<uint8_t, kMaxMatch + 1> code{};
  for (size_t len = kMinMatch; len <= kMaxMatch; ++len) {
    uint8_t c = 0;
    while (c + 1 < 29 && kLengthBase[c + 1] <= len) ++c;
    code[len] = c;
  }
  return code;
}();

int DistanceCode(size_t distance) {
  int c = 0;
  while (c + 1 < kDistSymbols && kDistBase[c + 1] <= distance) ++c;
  return c;
}

// How many of the first max bytes at p equal those at q.
size_t MatchLength(const uint8_t* p, const uint8_t* q, size_t max) {
  size_t n = 0;
  for (; n + 8 <= max; n += 8) {
    uint64_t a, b;
    memcpy(&a, p + n, 8);
    memcpy(&b, q + n, 8);
    if (a != b) {
      if constexpr (std::endian::native == std::endian::little)
        return n + static_cast<size_t>(std::countr_zero(a ^ b)) / 8;
      else
        return n + static_cast<size_t>(std::countl_zero(a ^ b)) / 8;
    }
  }
  while (n < max && p[n] == q[n]) ++n;
  return n;
}

// Code lengths of at most maxBits for the n symbols of freq; a symbol of
// frequency 0 gets none, except that at least two symbols get codes (a
// code of one symbol is refused by decoders for the code-length code).
void BuildLengths(uint32_t* freq, int n, int maxBits, uint8_t* lengths) {
  int used = static_cast<int>(std::count_if(freq, freq + n, [](uint32_t f) { return f > 0; }));
  for (int s = 0; used < 2 && s < n; ++s)
    if (freq[s] == 0) freq[s] = 1, ++used;
  // Leaves in ascending frequency, then the internal nodes as the two
  // smallest of both queues are joined.
  std::array<uint16_t, kLitLenSymbols> leaf{};
  int m = 0;
  for (int s = 0; s < n; ++s)
    if (freq[s] > 0) leaf[m++] = static_cast<uint16_t>(s);
  std::stable_sort(leaf.begin(), leaf.begin() + m, [&](uint16_t a, uint16_t b) { return freq[a] < freq[b]; });
  std::array<uint64_t, 2 * kLitLenSymbols> weight{};
  std::array<uint16_t, 2 * kLitLenSymbols> parent{};
  for (int i = 0; i < m; ++i) weight[i] = freq[leaf[i]];
  int nextLeaf = 0, nextNode = m;
  auto take = [&](int made) {
    if (nextLeaf < m && (nextNode >= made || weight[nextLeaf] <= weight[nextNode])) return nextLeaf++;
    return nextNode++;
  };
  for (int made = m; made < 2 * m - 1; ++made) {
    int a = take(made), b = take(made);
    weight[made] = weight[a] + weight[b];
    parent[a] = parent[b] = static_cast<uint16_t>(made);
  }
  std::array<uint8_t, 2 * kLitLenSymbols> depth{};
  std::array<int, 64> count{};
  for (int i = 2 * m - 3; i >= 0; --i) depth[i] = static_cast<uint8_t>(depth[parent[i]] + 1);
  for (int i = 0; i < m; ++i) ++count[std::min<int>(depth[i], maxBits)];
  // Lengths cut to maxBits oversubscribe the code: move leaves down until
  // the Kraft sum fits again (each step lowers it by one unit).
  uint64_t kraft = 0;
  for (int len = 1; len <= maxBits; ++len) kraft += static_cast<uint64_t>(count[len]) << (maxBits - len);
  while (kraft > (uint64_t{1} << maxBits)) {
    --count[maxBits];
    for (int len = maxBits - 1; len > 0; --len)
      if (count[len] > 0) {
        --count[len];
        count[len + 1] += 2;
        break;
      }
    --kraft;
  }
  // The longest codes to the rarest symbols.
  memset(lengths, 0, static_cast<size_t>(n));
  int next = 0;
  for (int len = maxBits; len > 0; --len)
    for (int k = 0; k < count[len]; ++k) lengths[leaf[next++]] = static_cast<uint8_t>(len);
}

// Canonical codes for lengths, bit-reversed for writing least significant
// bit first.
void BuildCodes(const uint8_t* lengths, int n, uint16_t* codes) {
  int count[16] = {};
  for (int s = 0; s < n; ++s) ++count[lengths[s]];
  count[0] = 0;
  int next[16] = {};
  for (int len = 1, code = 0; len < 16; ++len) {
    code = (code + count[len - 1]) << 1;
    next[len] = code;
  }
  for (int s = 0; s < n; ++s) {
    int len = lengths[s];
    if (len == 0) continue;
    unsigned code = static_cast<unsigned>(next[len]++), reversed = 0;
    for (int b = 0; b < len; ++b) reversed |= ((code >> b) & 1u) << (len - 1 - b);
    codes[s] = static_cast<uint16_t>(reversed);
  }
}

class BitWriter {
 public:
  explicit BitWriter(std::vector<uint8_t>& out) : out_(out), pos_(out.size()) {}
  // Room for n more bytes.
  void Reserve(size_t n) {
    if (out_.size() < pos_ + n) out_.resize(std::max(pos_ + n, out_.size() * 2));
  }
  // Up to 56 bits at once: the whole bytes of what is held are written
  // (eight bytes stored, the room Reserve made), fewer than 8 bits kept.
  void Put(uint64_t bits, int count) {
    acc_ |= bits << filled_;
    filled_ += count;
    uint64_t le = acc_;
    if constexpr (std::endian::native == std::endian::big) le = __builtin_bswap64(le);
    memcpy(out_.data() + pos_, &le, 8);
    const int whole = filled_ & ~7;
    pos_ += static_cast<size_t>(whole >> 3);
    acc_ >>= whole;
    filled_ &= 7;
  }
  // Pads to a whole byte and trims out to what was written.
  void Finish() {
    Reserve(8);
    while (filled_ > 0) {
      out_[pos_++] = static_cast<uint8_t>(acc_);
      acc_ >>= 8;
      filled_ -= 8;
    }
    filled_ = 0;
    out_.resize(pos_);
  }

 private:
  std::vector<uint8_t>& out_;
  size_t pos_;
  uint64_t acc_ = 0;
  int filled_ = 0;
};

struct Distance {
  int code = 0;
  uint32_t extra = 0;
};

// One block of tokens with its Huffman codes.
// The symbols' counts of a block, kept as its tokens are made.
struct Frequencies {
  uint32_t literal[kLitLenSymbols];
  uint32_t distance[kDistSymbols];
};

// A block's tokens; pixels (4 bytes each) are what literal pixels count
// from, channels the bytes of each that are written.
void WriteBlock(const uint32_t* tokens, size_t count, Frequencies& freq, const Distance near, const Distance far,
                bool last, BitWriter& bits, const uint8_t* pixels, size_t channels) {
  uint32_t* const litFreq = freq.literal;
  uint32_t* const distFreq = freq.distance;
  litFreq[kEndOfBlock] = 1;
  uint8_t lengths[kLitLenSymbols + kDistSymbols];
  uint8_t* litLengths = lengths;
  uint8_t* distLengths = lengths + kLitLenSymbols;
  BuildLengths(litFreq, kLitLenSymbols, 15, litLengths);
  BuildLengths(distFreq, kDistSymbols, 15, distLengths);
  int hlit = kLitLenSymbols, hdist = kDistSymbols;
  while (hlit > 257 && litLengths[hlit - 1] == 0) --hlit;
  while (hdist > 1 && distLengths[hdist - 1] == 0) --hdist;

  // The code lengths of both codes, run-length coded with symbols 16-18.
  uint8_t sequence[kLitLenSymbols + kDistSymbols];
  memcpy(sequence, litLengths, static_cast<size_t>(hlit));
  memcpy(sequence + hlit, distLengths, static_cast<size_t>(hdist));
  const int total = hlit + hdist;
  struct Item {
    uint8_t symbol, extraBits, extra;
  };
  Item items[kLitLenSymbols + kDistSymbols];
  int itemCount = 0;
  uint32_t clFreq[kCodeLengthSymbols] = {};
  auto emit = [&](int symbol, int extraBits, int extra) {
    items[itemCount++] = {static_cast<uint8_t>(symbol), static_cast<uint8_t>(extraBits), static_cast<uint8_t>(extra)};
    ++clFreq[symbol];
  };
  for (int i = 0; i < total;) {
    const int len = sequence[i];
    int run = 1;
    while (i + run < total && sequence[i + run] == len) ++run;
    i += run;
    if (len == 0) {
      for (; run >= 11; run -= std::min(run, 138)) emit(18, 7, std::min(run, 138) - 11);
      if (run >= 3) emit(17, 3, run - 3), run = 0;
    } else {
      emit(len, 0, 0), --run;
      for (; run >= 3; run -= std::min(run, 6)) emit(16, 2, std::min(run, 6) - 3);
    }
    for (; run > 0; --run) emit(len, 0, 0);
  }
  uint8_t clLengths[kCodeLengthSymbols];
  uint16_t clCodes[kCodeLengthSymbols] = {};
  BuildLengths(clFreq, kCodeLengthSymbols, 7, clLengths);
  BuildCodes(clLengths, kCodeLengthSymbols, clCodes);
  int hclen = kCodeLengthSymbols;
  while (hclen > 4 && clLengths[kCodeLengthOrder[hclen - 1]] == 0) --hclen;

  uint16_t litCodes[kLitLenSymbols] = {}, distCodes[kDistSymbols] = {};
  BuildCodes(litLengths, kLitLenSymbols, litCodes);
  BuildCodes(distLengths, kDistSymbols, distCodes);

  // A token takes 48 bits at most (a match's codes and extra bits), 64
  // for a literal pixel of four bytes.
  bits.Reserve(1024 + (pixels == nullptr ? 6 : 8) * count);
  bits.Put(last ? 1 : 0, 1);
  bits.Put(2, 2);  // dynamic Huffman codes
  bits.Put(static_cast<uint32_t>(hlit - 257), 5);
  bits.Put(static_cast<uint32_t>(hdist - 1), 5);
  bits.Put(static_cast<uint32_t>(hclen - 4), 4);
  for (int i = 0; i < hclen; ++i) bits.Put(clLengths[kCodeLengthOrder[i]], 3);
  for (int i = 0; i < itemCount; ++i) {
    bits.Put(clCodes[items[i].symbol], clLengths[items[i].symbol]);
    if (items[i].extraBits > 0) bits.Put(items[i].extra, items[i].extraBits);
  }
  // Every token as at most two writes: its code with its extra bits.
  struct Write {
    uint32_t bits;
    int count;
  };
  Write literal[256], length[kMaxMatch + 1], distance[2];
  for (int v = 0; v < 256; ++v) literal[v] = {litCodes[v], litLengths[v]};
  for (size_t len = kMinMatch; len <= kMaxMatch; ++len) {
    const int lc = kLengthCode[len];
    const int codeBits = litLengths[257 + lc];
    length[len] = {litCodes[257 + lc] | static_cast<uint32_t>(len - kLengthBase[lc]) << codeBits,
                   codeBits + kLengthExtra[lc]};
  }
  int which = 0;
  for (const Distance& d : {near, far}) {
    const int codeBits = distLengths[d.code];
    distance[which++] = {distCodes[d.code] | d.extra << codeBits, codeBits + kDistExtra[d.code]};
  }
  auto putMatch = [&](uint32_t t) {
    const Write& l = length[t & 0x1FF];
    const Write& d = distance[(t & kFar) ? 1 : 0];
    bits.Put(l.bits | uint64_t{d.bits} << l.count, l.count + d.count);
  };
  if (pixels == nullptr) {
    for (size_t k = 0; k < count; ++k) {
      const uint32_t t = tokens[k];
      if ((t & kMatch) == 0)
        bits.Put(literal[t].bits, literal[t].count);
      else
        putMatch(t);
    }
  } else {
    // Two literals' codes (15 bits at most each) go in one write, three
    // too.
    auto putTwo = [&](uint8_t a, uint8_t b) {
      bits.Put(literal[a].bits | uint64_t{literal[b].bits} << literal[a].count, literal[a].count + literal[b].count);
    };
    for (size_t k = 0; k < count; ++k) {
      const uint32_t t = tokens[k];
      if ((t & kMatch) != 0) {
        putMatch(t);
      } else if ((t & kPixel) == 0) {
        bits.Put(literal[t].bits, literal[t].count);
      } else {
        const uint8_t* p = pixels + 4 * size_t{t & kPixelIndex};
        if (channels == 4) {
          putTwo(p[0], p[1]);
          putTwo(p[2], p[3]);
        } else {
          const Write &r = literal[p[0]], &g = literal[p[1]], &b = literal[p[2]];
          bits.Put(r.bits | uint64_t{g.bits} << r.count | uint64_t{b.bits} << (r.count + g.count),
                   r.count + g.count + b.count);
        }
      }
    }
  }
  bits.Put(litCodes[kEndOfBlock], litLengths[kEndOfBlock]);
}

constexpr uint32_t kAdlerBase = 65521;

// Adds n bytes to Adler-32's sums a and b (RFC 1950), 64 at a time in a
// form the compiler turns into vector code; the 64-bit sums take a
// megabyte between reductions without overflow. Both come back reduced
// when n > 0.
void AddToAdler32(uint64_t& a, uint64_t& b, const uint8_t* p, size_t n) {
  constexpr uint32_t kBase = kAdlerBase;
  while (n > 0) {
    size_t block = std::min<size_t>(n, 1 << 20);
    n -= block;
    for (; block >= 64; block -= 64, p += 64) {
      uint32_t sum = 0, weighted = 0;
      for (uint32_t k = 0; k < 64; ++k) {
        sum += p[k];
        weighted += (64 - k) * p[k];
      }
      b += 64 * a + weighted;
      a += sum;
    }
    for (; block > 0; --block) {
      a += *p++;
      b += a;
    }
    a %= kBase;
    b %= kBase;
  }
}

// Adler-32 of n bytes.
uint32_t Adler32(const uint8_t* p, size_t n) {
  uint64_t a = 1, b = 0;
  AddToAdler32(a, b, p, n);
  return static_cast<uint32_t>(b << 16 | a);
}

// How many bytes from data[i] on are literals for certain: positions where
// neither three bytes equal to those repeat bytes before (the byte before,
// or a pixel's bytes before) nor three equal to the row above begin.
// Looked at 16 positions at a time, where the 18 bytes from i and those a
// row above lie inside the data; 0 elsewhere, and at a position where a
// match may begin.
inline size_t LiteralsAhead(const uint8_t* data, size_t i, size_t size, size_t stride, bool rows, size_t repeat) {
#if defined(__SSE2__)
  size_t n = 0;
  while (i + n >= repeat && (!rows || i + n >= stride) && i + n + 18 <= size) {
    const uint8_t* p = data + i + n;
    const __m128i cur = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i next1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1));
    const __m128i next2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2));
    __m128i may;
    if (repeat == 1) {
      const __m128i prev = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p - 1));
      may = _mm_and_si128(_mm_and_si128(_mm_cmpeq_epi8(cur, prev), _mm_cmpeq_epi8(next1, cur)),
                          _mm_cmpeq_epi8(next2, next1));
    } else {
      const uint8_t* b = p - repeat;
      may = _mm_and_si128(
          _mm_and_si128(_mm_cmpeq_epi8(cur, _mm_loadu_si128(reinterpret_cast<const __m128i*>(b))),
                        _mm_cmpeq_epi8(next1, _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + 1)))),
          _mm_cmpeq_epi8(next2, _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + 2))));
    }
    if (rows) {
      const uint8_t* a = p - stride;
      const __m128i up = _mm_and_si128(
          _mm_and_si128(_mm_cmpeq_epi8(cur, _mm_loadu_si128(reinterpret_cast<const __m128i*>(a))),
                        _mm_cmpeq_epi8(next1, _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + 1)))),
          _mm_cmpeq_epi8(next2, _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + 2))));
      may = _mm_or_si128(may, up);
    }
    const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(may));
    if (mask != 0) return n + static_cast<size_t>(std::countr_zero(mask));
    n += 16;
  }
  return n;
#else
  (void)data, (void)i, (void)size, (void)stride, (void)rows, (void)repeat;
  return 0;
#endif
}

// Adds the first three bytes of each of n pixels (4 bytes each) to
// Adler-32's sums, 4 pixels (12 bytes of the sum) at a time: each
// stretch adds 12 times a to b, and its bytes weighted by how many of the
// stretch's bytes lie from them to its end. Sums stay far below 2^64
// for up to 2^16 pixels; both come back reduced.
void AddPixelsToAdler32(uint64_t& a, uint64_t& b, const uint8_t* p, size_t n) {
  size_t k = 0;
#if defined(__SSE2__)
  const size_t groups = n / 4;
  if (groups > 0) {
    const uint8_t keepBytes[16] = {0xFF, 0xFF, 0xFF, 0, 0xFF, 0xFF, 0xFF, 0, 0xFF, 0xFF, 0xFF, 0, 0xFF, 0xFF, 0xFF, 0};
    const __m128i keep = _mm_loadu_si128(reinterpret_cast<const __m128i*>(keepBytes));
    const __m128i zero = _mm_setzero_si128();
    const __m128i weightLow = _mm_set_epi16(0, 7, 8, 9, 0, 10, 11, 12);
    const __m128i weightHigh = _mm_set_epi16(0, 1, 2, 3, 0, 4, 5, 6);
    __m128i sums = zero, before = zero, weighted = zero;
    for (size_t g = 0; g < groups; ++g) {
      const __m128i v = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * g)), keep);
      before = _mm_add_epi64(before, sums);
      sums = _mm_add_epi64(sums, _mm_sad_epu8(v, zero));
      weighted = _mm_add_epi32(weighted, _mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi8(v, zero), weightLow),
                                                       _mm_madd_epi16(_mm_unpackhi_epi8(v, zero), weightHigh)));
    }
    uint64_t s[2], e[2];
    uint32_t w[4];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(s), sums);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(e), before);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(w), weighted);
    b += 12 * groups * a + 12 * (e[0] + e[1]) + (uint64_t{w[0]} + w[1] + w[2] + w[3]);
    a += s[0] + s[1];
    k = 4 * groups;
  }
#endif
  for (; k < n; ++k)
    for (int c = 0; c < 3; ++c) {
      a += p[4 * k + c];
      b += a;
    }
  a %= kAdlerBase;
  b %= kAdlerBase;
}

// Adler-32 of a colour image's PNG rows (see CompressPixels) without
// making them: a filter byte 0, then every pixel's first channels bytes.
uint32_t Adler32OfPixelRows(const uint8_t* rgba, size_t width, size_t height, size_t channels) {
  constexpr size_t kPixelsAtOnce = size_t{1} << 16;
  uint64_t a = 1, b = 0;
  for (size_t y = 0; y < height; ++y) {
    b += a;  // the filter byte 0
    const uint8_t* p = rgba + 4 * y * width;
    for (size_t left = width; left > 0;) {
      const size_t n = std::min(left, kPixelsAtOnce);
      if (channels == 4)
        AddToAdler32(a, b, p, 4 * n);
      else
        AddPixelsToAdler32(a, b, p, n);
      left -= n, p += 4 * n;
    }
  }
  return static_cast<uint32_t>(b % kAdlerBase << 16 | a % kAdlerBase);
}

// How many of the n pixels (4 bytes each) from p on equal those from q
// in the bytes keep marks (a word as the four bytes lie in memory).
inline size_t PixelRun(const uint8_t* p, const uint8_t* q, size_t n, uint32_t keep) {
  size_t k = 0;
#if defined(__SSE2__)
  const __m128i mask = _mm_set1_epi32(static_cast<int>(keep));
  for (; k + 4 <= n; k += 4) {
    const __m128i differ = _mm_and_si128(_mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 4 * k)),
                                                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 4 * k))),
                                         mask);
    const unsigned same = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi32(differ, _mm_setzero_si128())));
    if (same != 0xFFFF) return k + static_cast<size_t>(std::countr_zero(~same)) / 4;
  }
#endif
  for (; k < n; ++k) {
    uint32_t a, b;
    memcpy(&a, p + 4 * k, 4);
    memcpy(&b, q + 4 * k, 4);
    if (((a ^ b) & keep) != 0) break;
  }
  return k;
}

Distance DistanceFor(size_t distance) {
  Distance d;
  d.code = DistanceCode(distance);
  d.extra = static_cast<uint32_t>(distance - kDistBase[d.code]);
  return d;
}

}  // namespace

// The zlib stream of size bytes whose Adler-32 is adler, a block at a
// time: tokenise(tokens, i, count, freq, rows, near, far, pixels) adds the
// tokens of the bytes from i on to the block's count of them and their
// symbol counts, and moves i past them, and sets pixels to what the
// block's literal pixels count from (channels bytes of each written);
// each block is written with its own codes.
template <typename Tokenise>
void RowDeflater::Deflate(size_t size, size_t stride, size_t repeat, uint32_t adler, std::vector<uint8_t>& out,
                          Tokenise tokenise, size_t channels) {
  out.push_back(0x78);  // deflate, 32 KB window
  out.push_back(0x01);  // fastest compression; check bits
  const bool rows = stride > 1 && stride <= kMaxDistance;
  const Distance near = DistanceFor(repeat), far = DistanceFor(rows ? stride : 1);
  BitWriter bits(out);
  tokens_.resize(kBlockTokens);
  size_t i = 0;
  Frequencies freq;
  do {
    size_t count = 0;
    memset(&freq, 0, sizeof freq);
    const uint8_t* pixels = nullptr;
    tokenise(tokens_.data(), i, count, freq, rows, near, far, pixels);
    WriteBlock(tokens_.data(), count, freq, near, far, i >= size, bits, pixels, channels);
  } while (i < size);
  bits.Finish();
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(adler >> shift));
}

void RowDeflater::CompressWithZlib(const uint8_t* data, size_t size, std::vector<uint8_t>& out) {
  if (!ZlibCompress(data, size, zlibLevel_, out)) throw std::bad_alloc();
}

void RowDeflater::Compress(const uint8_t* data, size_t size, size_t stride, std::vector<uint8_t>& out,
                           size_t repeat) {
  if (zlibLevel_ >= 0) return CompressWithZlib(data, size, out);
  if (repeat < 1 || repeat > kMaxDistance) repeat = 1;
  Deflate(size, stride, repeat, Adler32(data, size), out,
          [&](uint32_t* const tokens, size_t& i, size_t& count, Frequencies& freq, bool rows, const Distance& near,
              const Distance& far, const uint8_t*&) {
            while (i < size && count < kBlockTokens) {
              // Where no match can start, bytes are literals: found 16 at a time.
              if (const size_t n = LiteralsAhead(data, i, size, stride, rows, repeat); n > 0) {
                const size_t take = std::min(n, kBlockTokens - count);
                for (size_t k = 0; k < take; ++k) {
                  tokens[count + k] = data[i + k];
                  ++freq.literal[data[i + k]];
                }
                count += take;
                i += take;
                continue;
              }
              const size_t max = std::min(kMaxMatch, size - i);
              size_t best = 0;
              uint32_t kind = 0;
              // A match needs its first three bytes equal; most literals fail
              // that at once.
              if (max >= kMinMatch) {
                const uint8_t* p = data + i;
                const uint8_t* back = p - (i >= repeat ? repeat : 0);
                if (i >= repeat && p[0] == back[0] && p[1] == back[1] && p[2] == back[2])
                  best = MatchLength(p, back, max);
                const uint8_t* above = p - (i >= stride ? stride : 0);
                if (rows && i >= stride && best < max && p[0] == above[0] && p[1] == above[1] && p[2] == above[2]) {
                  size_t up = MatchLength(p, above, max);
                  if (up > best) best = up, kind = kFar;
                }
              }
              if (best >= kMinMatch) {
                tokens[count++] = kMatch | kind | static_cast<uint32_t>(best);
                ++freq.literal[257 + kLengthCode[best]];
                ++freq.distance[kind != 0 ? far.code : near.code];
                i += best;
              } else {
                ++freq.literal[data[i]];
                tokens[count++] = data[i++];
              }
            }
          });
}

void RowDeflater::CompressZeros(size_t size, size_t stride, std::vector<uint8_t>& out) {
  if (zlibLevel_ >= 0) {
    zlibRows_.assign(size, 0);
    return CompressWithZlib(zlibRows_.data(), size, out);
  }
  // The Adler-32 of zeros: the first sum stays 1, the second adds it once a
  // byte. Compress's tokens for zeros: the first byte a literal (nothing
  // lies before it), then runs of the byte before, 258 at most, and the
  // last one or two bytes literals when fewer than three are left.
  Deflate(size, stride, 1, static_cast<uint32_t>(size % 65521) << 16 | 1, out,
          [&](uint32_t* const tokens, size_t& i, size_t& count, Frequencies& freq, bool, const Distance& near,
              const Distance&, const uint8_t*&) {
            while (i < size && count < kBlockTokens) {
              const size_t left = std::min(kMaxMatch, size - i);
              if (i >= 1 && left >= kMinMatch) {
                tokens[count++] = kMatch | static_cast<uint32_t>(left);
                ++freq.literal[257 + kLengthCode[left]];
                ++freq.distance[near.code];
                i += left;
              } else {
                tokens[count++] = 0;
                ++freq.literal[0];
                ++i;
              }
            }
          });
}

void RowDeflater::CompressPixels(const uint8_t* rgba, size_t width, size_t height, size_t channels,
                                 std::vector<uint8_t>& out) {
  if (zlibLevel_ >= 0) {
    // The rows Compress would be given: a filter byte 0, then each pixel's
    // first channels bytes.
    zlibRows_.resize((width * channels + 1) * height);
    uint8_t* row = zlibRows_.data();
    for (size_t y = 0; y < height; ++y) {
      *row++ = 0;
      for (size_t x = 0; x < width; ++x, row += channels) memcpy(row, rgba + (y * width + x) * 4, channels);
    }
    return CompressWithZlib(zlibRows_.data(), zlibRows_.size(), out);
  }
  if (channels == 4)
    CompressPixelsOf<4>(rgba, width, height, out);
  else
    CompressPixelsOf<3>(rgba, width, height, out);
}

template <size_t kChannels>
void RowDeflater::CompressPixelsOf(const uint8_t* rgba, size_t width, size_t height, std::vector<uint8_t>& out) {
  static constexpr size_t channels = kChannels;
  if (width == 0) height = 0;
  const size_t stride = width * channels + 1;
  const size_t size = stride * height;
  // The bytes of a pixel that are written, as a word lies in memory.
  uint32_t keep = ~uint32_t{0};
  if constexpr (channels == 3) {
    const uint8_t bytes[4] = {0xFF, 0xFF, 0xFF, 0};
    memcpy(&keep, bytes, 4);
  }
  // Whether no match against ref (the pixel before pixel p, or the one
  // above; pixel x of its row) begins at any of p's bytes: none of three
  // bytes in a row from there equal to ref's, those of the pixel after
  // taken in too.
  auto noMatchIn = [width](const uint8_t* p, const uint8_t* ref, size_t x) {
    // Any match takes in the pixel's first three bytes or its last.
    if (p[channels - 1] != ref[channels - 1]) return p[0] != ref[0] || p[1] != ref[1] || p[2] != ref[2];
    bool same[2 * channels];
    for (size_t c = 0; c < channels; ++c) same[c] = p[c] == ref[c];
    // At the end of a row, the match may go on into the next: left to the
    // search.
    if (x + 1 == width) return false;
    for (size_t c = 0; c < channels; ++c) same[channels + c] = p[4 + c] == ref[4 + c];
    bool none = true;
    for (size_t j = 0; j < channels; ++j) none = none && !(same[j] && same[j + 1] && same[j + 2]);
    return none;
  };
  // Where the tokens have got to: row y, its filter byte written or not,
  // and its pixels before x and the first `part` bytes of pixel x.
  size_t y = 0, x = 0, part = 0;
  bool filterDone = false;
  // How many bytes from pixel x's byte `part` on (the filter byte before
  // pixel 0 when atFilter) equal those at the same place in the pixels
  // at ref (the pixel before, or the one above), at most kMaxMatch: first
  // the rest of pixel x, then whole pixels, then the first bytes of the
  // pixel that differs. A row back, the match goes on through the next
  // row's filter byte (equal to the one above) into its pixels.
  auto matchLength = [&](const uint8_t* row, bool atFilter, const uint8_t* ref, bool far) {
    size_t n = atFilter ? 1 : 0, at = x, from = atFilter ? 0 : part;
    const uint8_t* p = row;
    for (;;) {
      if (at < width) {
        const uint8_t* a = p + 4 * at;
        const uint8_t* b = ref + 4 * at;
        if (from > 0) {
          while (from < channels && a[from] == b[from]) ++from, ++n;
          if (from < channels || n >= kMaxMatch) break;
          ++at, a += 4, b += 4, from = 0;
        }
        const size_t most = std::min(width - at, (kMaxMatch - std::min(n, kMaxMatch)) / channels + 1);
        const size_t run = PixelRun(a, b, most, keep);
        n += channels * run, at += run;
        if (at < width) {
          a += 4 * run, b += 4 * run;
          for (size_t c = 0; c < channels && a[c] == b[c]; ++c) ++n;
          break;
        }
      }
      // The end of the row.
      if (!far || n >= kMaxMatch || y + (p - row) / (4 * width) + 1 >= height) break;
      p += 4 * width, ref += 4 * width, at = 0, from = 0, ++n;
    }
    return std::min(n, kMaxMatch);
  };
  // Byte pos of the rows, and how many bytes from pos on equal those a
  // pixel before them (n of them already), at most kMaxMatch: for a match
  // a pixel back that goes on past the end of a row, or begins at its
  // start, bytes that are not a pixel's apart.
  auto byteAt = [&](size_t pos) -> uint8_t {
    const size_t r = pos / stride, column = pos % stride;
    if (column == 0) return 0;
    const size_t pixel = (column - 1) / channels;
    return rgba[4 * (r * width + pixel) + (column - 1 - pixel * channels)];
  };
  auto nearOnward = [&](size_t pos, size_t n) {
    for (; n < kMaxMatch && pos < size && byteAt(pos) == byteAt(pos - channels); ++n, ++pos) {
    }
    return n;
  };
  Deflate(
      size, stride, channels, Adler32OfPixelRows(rgba, width, height, channels), out,
      [&](uint32_t* const tokens, size_t& i, size_t& count, Frequencies& freq, bool rows, const Distance& near,
          const Distance& far, const uint8_t*& pixels) {
        const uint8_t* const base = rgba + 4 * y * width;
        pixels = base;
        const uint8_t* row = base;
        // Moves on n bytes.
        auto advance = [&](size_t n) {
          i += n;
          while (n > 0) {
            if (!filterDone) {
              filterDone = true, --n;
              continue;
            }
            const size_t inRow = channels * (width - x) - part;
            if (n < inRow) {
              const size_t at = channels * x + part + n;
              x = at / channels, part = at % channels;
              return;
            }
            n -= inRow;
            ++y, x = 0, part = 0, filterDone = false;
            row += 4 * width;
          }
          if (filterDone && x == width) ++y, x = 0, part = 0, filterDone = false, row += 4 * width;
        };
        // A block holds as many bytes' tokens as the byte compressor's: a
        // literal pixel counts as its bytes.
        size_t held = 0;
        while (held < kBlockTokens && y < height) {
          const uint8_t* above = rows && y > 0 ? row - 4 * width : nullptr;
          const uint8_t* p = row + 4 * x;
          if (filterDone && part == 0 && held + channels <= kBlockTokens && x > 0 && noMatchIn(p, p - 4, x) &&
              (above == nullptr || noMatchIn(p, above + 4 * x, x))) {
            // Most pixels of text: a literal pixel.
            tokens[count++] = kPixel | static_cast<uint32_t>((p - base) / 4);
            held += channels;
            for (size_t c = 0; c < channels; ++c) ++freq.literal[p[c]];
            i += channels;
            if (++x == width) ++y, x = 0, filterDone = false, row += 4 * width;
            continue;
          }
          size_t nearLength = 0, farLength = 0;
          if (filterDone && x > 0) {
            nearLength = matchLength(row, false, row - 4, false);
            if (nearLength < kMaxMatch && channels * x + part + nearLength == channels * width)  // the row's end
              nearLength = nearOnward(i + nearLength, nearLength);
          } else if (i >= channels) {
            // From a filter byte or a row's first pixel a pixel back lies
            // in the row before.
            nearLength = nearOnward(i, 0);
          }
          // A row back only when longer: the distance a pixel back costs less.
          if (above != nullptr && nearLength < kMaxMatch) farLength = matchLength(row, !filterDone, above, true);
          const size_t best = std::max(nearLength, farLength);
          if (best >= kMinMatch) {
            const bool isFar = farLength > nearLength;
            tokens[count++] = kMatch | (isFar ? kFar : 0) | static_cast<uint32_t>(best);
            ++held;
            ++freq.literal[257 + kLengthCode[best]];
            ++freq.distance[isFar ? far.code : near.code];
            advance(best);
          } else if (!filterDone) {
            ++held;
            tokens[count++] = 0;
            ++freq.literal[0];
            advance(1);
          } else if (part == 0 && held + channels <= kBlockTokens && x > 0 && p[channels - 1] != (p - 4)[channels - 1] &&
                     (above == nullptr || p[channels - 1] != above[4 * x + channels - 1])) {
            // No match can begin within the pixel: its bytes are literals.
            tokens[count++] = kPixel | static_cast<uint32_t>((p - base) / 4);
            held += channels;
            for (size_t c = 0; c < channels; ++c) ++freq.literal[p[c]];
            advance(channels);
          } else {
            tokens[count++] = p[part];
            ++held;
            ++freq.literal[p[part]];
            advance(1);
          }
        }
      },
      channels);
}

}  // namespace pngconv
