// Image headers and the end of an image.
#include <cstring>
#include <vector>

#include "runpix/ops.h"
#include "runpix/runpix.h"

namespace {

using runpix::PutWord;

constexpr uint8_t kFlagNoBackground = 2;
constexpr uint8_t kFlagAlpha = 4;
constexpr uint8_t kFlagComments = 8;

// Number of columns or rows from first to last, within what a 16-bit
// length field can declare; an empty or reversed range declares 0.
int DeclaredLength(int first, int last) {
  long long n = static_cast<long long>(last) - first + 1;
  if (n < 0) return 0;
  if (n > static_cast<long long>(runpix::kMaxOperand)) return static_cast<int>(runpix::kMaxOperand);
  return static_cast<int>(n);
}

// Colour channels the image declares (the file's channel 255 is alpha).
int DeclaredColours(const rle_hdr* hdr) {
  if (hdr->ncolors < 0) return 0;
  return hdr->ncolors > 255 ? 255 : hdr->ncolors;
}

}  // namespace

void rle_put_setup(rle_hdr* hdr) {
  if (hdr == nullptr || hdr->rle_file == nullptr) return;
  if (hdr->open) rle_puteof(hdr);

  int width = DeclaredLength(hdr->xmin, hdr->xmax);
  int height = DeclaredLength(hdr->ymin, hdr->ymax);
  int colours = DeclaredColours(hdr);
  bool background = hdr->background == 2;

  // Comments in order, as many as the 16-bit length can hold.
  int ncomments = hdr->ncomments < 0 ? 0
                  : hdr->ncomments > RLE_MAX_COMMENTS ? RLE_MAX_COMMENTS
                                                      : hdr->ncomments;
  size_t commentBytes = 0;
  std::vector<const char*> comments;
  for (int i = 0; i < ncomments; ++i) {
    const char* c = hdr->comments[i];
    if (c == nullptr) continue;
    size_t n = std::strlen(c) + 1;
    if (commentBytes + n > runpix::kMaxOperand) break;
    commentBytes += n;
    comments.push_back(c);
  }

  uint8_t flags = 0;
  if (!background) flags |= kFlagNoBackground;
  if (hdr->alpha) flags |= kFlagAlpha;
  if (!comments.empty()) flags |= kFlagComments;

  std::vector<uint8_t> out(15 + 256 + 2 + commentBytes + 1);
  uint8_t* o = out.data();
  *o++ = 0x52;
  *o++ = 0xCC;
  o = PutWord(o, static_cast<unsigned>(hdr->xmin) & 0xFFFFu);
  o = PutWord(o, static_cast<unsigned>(hdr->ymin) & 0xFFFFu);
  o = PutWord(o, static_cast<unsigned>(width));
  o = PutWord(o, static_cast<unsigned>(height));
  *o++ = flags;
  *o++ = static_cast<uint8_t>(colours);
  *o++ = 8;  // bits per channel value
  *o++ = 0;  // no colour map
  *o++ = 0;
  if (background) {
    for (int c = 0; c < colours; ++c)
      *o++ = c < 4 ? static_cast<uint8_t>(hdr->bg_color[c]) : 0;
    if (colours % 2 == 0) *o++ = 0;
  } else {
    *o++ = 0;
  }
  if (!comments.empty()) {
    o = PutWord(o, static_cast<unsigned>(commentBytes));
    for (const char* c : comments) {
      size_t n = std::strlen(c) + 1;
      std::memcpy(o, c, n);
      o += n;
    }
    if (commentBytes % 2 != 0) *o++ = 0;
  }
  runpix::WriteBytes(hdr->rle_file, out.data(), static_cast<size_t>(o - out.data()));

  hdr->imageWidth = width;
  hdr->imageHeight = height;
  hdr->nextRow = 0;
  hdr->writtenRow = 0;
  hdr->open = 1;
}

void rle_puteof(rle_hdr* hdr) {
  if (hdr == nullptr || hdr->rle_file == nullptr || !hdr->open) return;
  uint8_t op[2] = {runpix::kEndOfImage, 0};
  runpix::WriteBytes(hdr->rle_file, op, sizeof op);
  fflush(hdr->rle_file);
  hdr->open = 0;
}
