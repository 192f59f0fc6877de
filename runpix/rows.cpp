// Row encoding: blank stretches become skips, runs of equal values become
// run data, everything else byte data. Each row is built in one buffer and
// handed to stdio with a single write.
#include <bit>
#include <cstring>
#include <vector>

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
constexpr size_t kChannelSlack = 16;
// Row bytes gathered before they are handed to stdio.
constexpr size_t kFlushAt = 1 << 16;

inline uint64_t Load64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// Index of the first byte of an 8-byte word (as loaded) that is non-zero.
inline int FirstSetByte(uint64_t v) {
  if constexpr (std::endian::native == std::endian::little)
    return std::countr_zero(v) >> 3;
  else
    return std::countl_zero(v) >> 3;
}

// Length of the zero stretch starting at p[i], i < n.
inline int ZeroLength(const uint8_t* p, int i, int n) {
  int j = i;
  while (j + 8 <= n) {
    uint64_t v = Load64(p + j);
    if (v != 0) return j + FirstSetByte(v) - i;
    j += 8;
  }
  while (j < n && p[j] == 0) ++j;
  return j - i;
}

// Length of the stretch of values equal to p[i] starting at p[i], i < n.
inline int EqualLength(const uint8_t* p, int i, int n) {
  uint8_t v = p[i];
  // Most stretches in grey text are short; settle those bytewise.
  if (i + 1 >= n || p[i + 1] != v) return 1;
  if (i + 2 >= n || p[i + 2] != v) return 2;
  int j = i + 3;
  uint64_t pattern = 0x0101010101010101ull * v;
  while (j + 8 <= n) {
    uint64_t x = Load64(p + j) ^ pattern;
    if (x != 0) return j + FirstSetByte(x) - i;
    j += 8;
  }
  while (j < n && p[j] == v) ++j;
  return j - i;
}

// Length of p[0..n) without its trailing zeros.
inline int TrimmedLength(const uint8_t* p, int n) {
  while (n >= 8 && Load64(p + n - 8) == 0) n -= 8;
  while (n > 0 && p[n - 1] == 0) --n;
  return n;
}

// Where byte data ends: the first j >= i from which three equal values
// begin, or n. Every stretch boundary from i on is a boundary of maximal
// stretches, so this is the first stretch worth a skip or a run.
static_assert(kMinSkip == 3 && kMinRun == 3, "NextTriple looks for three equal values");
inline int NextTriple(const uint8_t* p, int j, int n) {
  constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
  while (j + 10 <= n) {
    uint64_t a = Load64(p + j), b = Load64(p + j + 1), c = Load64(p + j + 2);
    uint64_t x = (a ^ b) | (b ^ c);
    // 0x80 in exactly the bytes of x that are zero.
    uint64_t zero = ~(((x & kLow7) + kLow7) | x | kLow7);
    if (zero != 0) return j + FirstSetByte(zero);
    j += 8;
  }
  for (; j + 2 < n; ++j)
    if (p[j] == p[j + 1] && p[j + 1] == p[j + 2]) return j;
  return n;
}

inline void Store64(uint8_t* p, uint64_t v) { std::memcpy(p, &v, sizeof v); }

// Copies the count bytes p[i..i + count) to o, a word at a time. Reads stay
// inside p[0..n); up to 7 bytes past o + count may be overwritten.
inline void CopyData(uint8_t* o, const uint8_t* p, int i, int count, int n) {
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
// provides kMaxBytesPerPixel * n bytes at o, and 8 more.
uint8_t* EncodeChannel(const uint8_t* p, int n, uint8_t* o) {
  unsigned skip = 0;  // columns to skip before the next data op
  int i = 0;
  while (i < n) {
    if (p[i] == 0) {
      int z = ZeroLength(p, i, n);
      if (z >= kMinSkip) {
        skip += static_cast<unsigned>(z);
        i += z;
        continue;
      }
    } else {
      int r = EqualLength(p, i, n);
      if (r >= kMinRun) {
        if (skip > 0) o = PutOp(o, runpix::kSkipPixels, skip);
        skip = 0;
        o = PutOp(o, runpix::kRunData, static_cast<unsigned>(r - 1));
        o = PutWord(o, p[i]);
        i += r;
        continue;
      }
    }
    // Byte data up to the next stretch that is better skipped or run.
    int j = NextTriple(p, i, n);
    if (skip > 0) o = PutOp(o, runpix::kSkipPixels, skip);
    skip = 0;
    unsigned count = static_cast<unsigned>(j - i);
    o = PutOp(o, runpix::kByteData, count - 1);
    CopyData(o, p, i, static_cast<int>(count), n);
    o += count;
    if (count % 2 != 0) *o++ = 0;
    i = j;
  }
  return o;
}

std::vector<uint8_t>& RowBuffer() {
  static thread_local std::vector<uint8_t> buffer;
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
