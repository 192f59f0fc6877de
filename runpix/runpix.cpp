// Header records: defaults, names, comments and the channel mask.
#include "runpix/runpix.h"

#include <cstring>

namespace {

// Channels the mask can hold: alpha (-1) and colour channels 0..254; 255
// is the file's number for alpha.
constexpr int kLastChannel = 254;

bool ChannelInRange(int channel) { return channel >= RLE_ALPHA && channel <= kLastChannel; }

void FillDefaults(rle_hdr* hdr) {
  std::memset(hdr, 0, sizeof *hdr);
  hdr->rle_file = stdout;
  hdr->ncolors = 1;
  for (int c = 0; c <= kLastChannel; ++c) rle_set_channel(hdr, c);
}

// Length of the name part of a "Name=value" comment.
size_t NameLength(const char* comment) {
  const char* eq = std::strchr(comment, '=');
  return eq != nullptr ? static_cast<size_t>(eq - comment) : std::strlen(comment);
}

}  // namespace

void rle_set_channel(rle_hdr* hdr, int channel) {
  if (hdr == nullptr || !ChannelInRange(channel)) return;
  int bit = channel + 1;
  hdr->channelMask[bit >> 3] = static_cast<unsigned char>(hdr->channelMask[bit >> 3] | (1u << (bit & 7)));
}

bool rle_channel_set(const rle_hdr* hdr, int channel) {
  if (hdr == nullptr || !ChannelInRange(channel)) return false;
  int bit = channel + 1;
  return (hdr->channelMask[bit >> 3] >> (bit & 7)) & 1u;
}

rle_hdr* rle_hdr_init(rle_hdr* hdr) {
  // The static record is refilled on every call, so a caller that changed
  // its earlier copy in place still gets the defaults.
  static thread_local rle_hdr defaults;
  if (hdr == nullptr) hdr = &defaults;
  FillDefaults(hdr);
  return hdr;
}

const char* cmd_name(char** argv) {
  if (argv == nullptr || argv[0] == nullptr) return "";
  const char* slash = std::strrchr(argv[0], '/');
  return slash != nullptr ? slash + 1 : argv[0];
}

void rle_names(rle_hdr* hdr, const char* cmd, const char* file, int img_num) {
  if (hdr == nullptr) return;
  hdr->cmd = cmd;
  hdr->file_name = file;
  hdr->img_num = img_num;
}

void rle_putcom(const char* comment, rle_hdr* hdr) {
  if (hdr == nullptr || comment == nullptr) return;
  if (hdr->ncomments < 0 || hdr->ncomments > RLE_MAX_COMMENTS) hdr->ncomments = 0;
  size_t name = NameLength(comment);
  for (int i = 0; i < hdr->ncomments; ++i) {
    const char* old = hdr->comments[i];
    if (old != nullptr && NameLength(old) == name && std::strncmp(old, comment, name) == 0) {
      hdr->comments[i] = comment;
      return;
    }
  }
  if (hdr->ncomments < RLE_MAX_COMMENTS) hdr->comments[hdr->ncomments++] = comment;
}
