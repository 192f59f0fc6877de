// Row encoding: blank stretches become skips, runs of equal values become
// run data, everything else byte data. Each row is built in one buffer and
// handed to stdio with a single write.
#include <bit>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "runpix/ops.h"
#include "runpix/runpix.h"

namespace {

using runpix::PutOp;
using runpix::PutWord;

// Shortest zero stretch worth a skip, and shortest equal run worth run data.
// Shorter ones cost less inside byte data.
constexpr int kMinSkip = 3;
constexpr int kMinRun = 3;

// Worst case encoded bytes per pixel: every data op (at least one pixel)
// may carry a long skip before it, a long opcode and a filler byte.
constexpr size_t kMaxBytesPerPixel = 10;
constexpr size_t kChannelSlack = 48;  // room for the copies' overrun too
// Row bytes gathered before they are handed to stdio.
constexpr size_t kFlushAt = 1 << 16;

inline uint64_t Load64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

inline void Store64(uint8_t* p, uint64_t v) { std::memcpy(p, &v, sizeof v); }

// Length of p[0..n) without its trailing zeros.
inline int TrimmedLength(const uint8_t* p, int n) {
  while (n >= 8) {
    uint64_t v = Load64(p + n - 8);
    if (v != 0) {
      // Bytes of v past its last non-zero one.
      int zeros = std::endian::native == std::endian::little ? std::countl_zero(v) >> 3
                                                              : std::countr_zero(v) >> 3;
      return n - zeros;
    }
    n -= 8;
  }
  while (n > 0 && p[n - 1] == 0) --n;
  return n;
}

// A channel row is encoded from two bit maps of its trimmed values
// p[0..n), 64 values a word: bit i of `equal` is set when p[i + 1] == p[i]
// (i + 1 < n), bit i of `triple` when three equal values begin at p[i].
// Every stretch boundary from a value on is a boundary of maximal
// stretches, so an op begins at every value: a triple begins a skip (zero)
// or run data (any other value) that takes the whole stretch of equal
// values, and anything else begins byte data that ends at the next triple.
static_assert(kMinSkip == 3 && kMinRun == 3, "the maps look for three equal values");
constexpr int kMaxMapWords = (static_cast<int>(runpix::kMaxOperand) + 63) / 64 + 2;

struct StretchMaps {
  uint64_t equal[kMaxMapWords];
  uint64_t triple[kMaxMapWords];
};

// Bits k of the result: q[k + 1] == q[k], for k < 64 (q has 65 bytes).
inline uint64_t EqualBits64(const uint8_t* q) {
#if defined(__SSE2__)
  uint64_t bits = 0;
  for (int k = 0; k < 64; k += 16) {
    __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + k));
    __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + k + 1));
    auto m = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(a, b)));
    bits |= uint64_t{m} << k;
  }
  return bits;
#else
  uint64_t bits = 0;
  for (int k = 0; k < 64; ++k) bits |= uint64_t{q[k] == q[k + 1]} << k;
  return bits;
#endif
}

// Fills the maps for p[0..n), n > 0; the two words past n's are zero.
void BuildStretchMaps(const uint8_t* p, int n, StretchMaps* maps) {
  // Equal neighbours are compared in [0, n - 1); bit n - 1 and above stay clear.
  const int words = (n + 63) >> 6;
  int w = 0;
  for (; 64 * w + 65 <= n; ++w) maps->equal[w] = EqualBits64(p + 64 * w);
  if (w < words) {
    // The last word: its values copied out, so that nothing is read past n.
    uint8_t tail[80] = {};
    const int have = n - 64 * w;
    std::memcpy(tail, p + 64 * w, static_cast<size_t>(have));
    const uint64_t keep = (uint64_t{1} << (have - 1)) - 1;  // have <= 64
    maps->equal[w] = EqualBits64(tail) & keep;
  }
  maps->equal[words] = maps->equal[words + 1] = 0;
  for (int k = 0; k < words; ++k)
    maps->triple[k] = maps->equal[k] & ((maps->equal[k] >> 1) | (maps->equal[k + 1] << 63));
  maps->triple[words] = maps->triple[words + 1] = 0;
}

// The 64 map bits from bit i on (the words past the map's end are zero).
inline uint64_t MapBitsFrom(const uint64_t* map, int i) {
  const int w = i >> 6, b = i & 63;
  return (map[w] >> b) | ((map[w + 1] << 1) << (63 - b));
}

// Length of the stretch of values equal to p[i] from p[i].
inline int StretchLength(const uint64_t* equal, int i) {
  const uint64_t bits = MapBitsFrom(equal, i);
  if (bits != ~uint64_t{0}) return std::countr_one(bits) + 1;
  int length = 64;
  while (MapBitsFrom(equal, i + length) == ~uint64_t{0}) length += 64;
  return length + std::countr_one(MapBitsFrom(equal, i + length)) + 1;
}

// The first triple from p[i] on, or n (i <= n).
inline int NextTriple(const uint64_t* triple, int i, int n) {
  const uint64_t bits = MapBitsFrom(triple, i);
  if (bits != 0) return i + std::countr_zero(bits);
  const int words = (n + 63) >> 6;
  for (int w = (i >> 6) + 1; w < words; ++w)
    if (triple[w] != 0) return 64 * w + std::countr_zero(triple[w]);
  return n;
}

// Copies the count bytes p[i..i + count) to o, a word at a time. Reads stay
// inside p[0..n); up to 31 bytes past o + count may be overwritten.
inline void CopyData(uint8_t* o, const uint8_t* p, int i, int count, int n) {
  if (count <= 32 && i + 32 <= n) {
    // Most byte data is short: one fixed copy.
    std::memcpy(o, p + i, 32);
    return;
  }
  int k = 0;
  for (; k + 8 <= count; k += 8) Store64(o + k, Load64(p + i + k));
  if (k == count) return;
  if (i + k + 8 <= n) {
    Store64(o + k, Load64(p + i + k));
  } else if (count >= 8) {
    Store64(o + count - 8, Load64(p + i + count - 8));
  } else {
    for (; k < count; ++k) o[k] = p[i + k];
  }
}

// Encodes the pixel ops of one channel row (everything after its set
// colour). n is the trimmed length: p[n - 1] is non-zero. The caller
// provides kMaxBytesPerPixel * n bytes at o, and 32 more.
uint8_t* EncodeChannel(const uint8_t* p, int n, uint8_t* o) {
  thread_local StretchMaps maps;
  BuildStretchMaps(p, n, &maps);
  unsigned skip = 0;  // columns to skip before the next data op
  int i = 0;
  while (i < n) {
    if ((maps.triple[i >> 6] >> (i & 63)) & 1) {
      const int r = StretchLength(maps.equal, i);
      if (p[i] == 0) {
        skip += static_cast<unsigned>(r);
      } else {
        if (skip > 0) o = PutOp(o, runpix::kSkipPixels, skip);
        skip = 0;
        o = PutOp(o, runpix::kRunData, static_cast<unsigned>(r - 1));
        o = PutWord(o, p[i]);
      }
      i += r;
      continue;
    }
    // Byte data up to the next stretch that is better skipped or run.
    const int j = NextTriple(maps.triple, i + 1, n);
    if (skip > 0) o = PutOp(o, runpix::kSkipPixels, skip);
    skip = 0;
    const auto count = static_cast<unsigned>(j - i);
    o = PutOp(o, runpix::kByteData, count - 1);
    CopyData(o, p, i, static_cast<int>(count), n);
    o += count;
    *o = 0;  // the filler after an odd count
    o += count & 1;
    i = j;
  }
  return o;
}

std::vector<uint8_t>& RowBuffer() {
  thread_local std::vector<uint8_t> buffer;
  return buffer;
}

}  // namespace

void rle_putrow(rle_pixel** rows, int rowlen, rle_hdr* hdr) {
  if (hdr == nullptr || hdr->rle_file == nullptr || !hdr->open || rows == nullptr) return;
  if (hdr->nextRow >= hdr->imageHeight) return;  // above the image: dropped
  int row = hdr->nextRow++;

  int width = rowlen < hdr->imageWidth ? rowlen : hdr->imageWidth;
  if (width <= 0) return;

  // The channels to write, alpha first, with their trimmed lengths.
  struct Channel {
    int fileChannel;
    const uint8_t* pixels;
    int length;
  };
  Channel channels[256];
  int nchannels = 0;
  size_t worst = 0;
  auto consider = [&](int channel, int fileChannel) {
    if (!rle_channel_set(hdr, channel)) return;
    const uint8_t* p = rows[channel];
    if (p == nullptr) return;
    // Alpha and grey usually share one row of values.
    int n = nchannels > 0 && channels[nchannels - 1].pixels == p ? channels[nchannels - 1].length
                                                                 : TrimmedLength(p, width);
    if (n == 0) return;
    channels[nchannels++] = {fileChannel, p, n};
    worst += kMaxBytesPerPixel * static_cast<size_t>(n) + kChannelSlack;
  };
  if (hdr->alpha) consider(RLE_ALPHA, runpix::kFileAlphaChannel);
  int colours = hdr->ncolors < 0 ? 0 : hdr->ncolors > 255 ? 255 : hdr->ncolors;
  for (int c = 0; c < colours; ++c) consider(c, c);
  if (nchannels == 0) return;  // blank row: covered by the next skip-lines

  std::vector<uint8_t>& buffer = RowBuffer();
  size_t need = (worst < kFlushAt ? worst : kFlushAt) + kMaxBytesPerPixel * static_cast<size_t>(width) +
                2 * kChannelSlack;
  if (buffer.size() < need) buffer.resize(need);
  uint8_t* start = buffer.data();
  uint8_t* o = start;

  // The reader's cursor stands on the last row written (row 0 at first).
  int gap = row - hdr->writtenRow;
  while (gap > 0) {
    unsigned step = static_cast<unsigned>(gap) > runpix::kMaxOperand ? runpix::kMaxOperand
                                                                     : static_cast<unsigned>(gap);
    o = PutOp(o, runpix::kSkipLines, step);
    gap -= static_cast<int>(step);
  }
  hdr->writtenRow = row;

  const uint8_t* lastSource = nullptr;
  uint8_t* lastBody = nullptr;
  size_t lastBodySize = 0;
  for (int k = 0; k < nchannels; ++k) {
    const Channel& ch = channels[k];
    if (static_cast<size_t>(o - start) >= kFlushAt) {
      runpix::WriteBytes(hdr->rle_file, start, static_cast<size_t>(o - start));
      o = start;
      lastSource = nullptr;
    }
    o = PutOp(o, runpix::kSetColour, static_cast<unsigned>(ch.fileChannel));
    // Alpha and grey usually share one row of values (and so its trimmed
    // length): encode it once.
    if (ch.pixels == lastSource) {
      std::memmove(o, lastBody, lastBodySize);
      o += lastBodySize;
      continue;
    }
    uint8_t* body = o;
    o = EncodeChannel(ch.pixels, ch.length, o);
    lastSource = ch.pixels;
    lastBody = body;
    lastBodySize = static_cast<size_t>(o - body);
  }
  runpix::WriteBytes(hdr->rle_file, start, static_cast<size_t>(o - start));
}

void rle_skiprow(rle_hdr* hdr, int n) {
  if (hdr == nullptr || !hdr->open || n <= 0) return;
  // Rows at or above the image's top are never written, so stop counting there.
  int room = hdr->imageHeight - hdr->nextRow;
  hdr->nextRow += n < room ? n : (room > 0 ? room : 0);
}
