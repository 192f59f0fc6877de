// GIF pictures through giflib, read from memory: the first frame only.
#include <gif_lib.h>

#include <cstring>
#include <vector>

#include "base/byte_cursor.h"
#include "figures/decoders.h"

namespace figures {

namespace {

int ReadBytes(GifFileType* gif, GifByteType* into, int length) {
  auto* cursor = static_cast<ByteCursor*>(gif->UserData);
  const uint8_t* bytes = length >= 0 ? cursor->Take(static_cast<size_t>(length)) : nullptr;
  if (bytes == nullptr) return 0;
  memcpy(into, bytes, static_cast<size_t>(length));
  return length;
}

std::string GifError(const GifFileType* gif, int code) {
  const char* text = GifErrorString(gif != nullptr ? gif->Error : code);
  return text != nullptr ? text : "cannot decode it";
}

// The row of the frame that its line-th line fills: interlaced frames
// come in four passes (every 8th row from 0, every 8th from 4, every 4th
// from 2, every 2nd from 1).
int RowOfLine(int line, int height, bool interlaced) {
  if (!interlaced) return line;
  static constexpr int kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
  for (int pass = 0; pass < 4; ++pass) {
    const int rows = height > kStart[pass] ? (height - kStart[pass] + kStep[pass] - 1) / kStep[pass] : 0;
    if (line < rows) return kStart[pass] + line * kStep[pass];
    line -= rows;
  }
  return -1;
}

// The transparent colour a graphic control extension names, or -1.
int TransparentIndex(const GifByteType* block) {
  // block[0] is the length (4): flags, delay (2 bytes), index.
  if (block == nullptr || block[0] < 4) return -1;
  return (block[1] & 1) != 0 ? block[4] : -1;
}

bool DecodeFrame(GifFileType* gif, int transparent, Raster& out, std::string& error) {
  if (DGifGetImageDesc(gif) == GIF_ERROR) {
    error = GifError(gif, 0);
    return false;
  }
  const GifImageDesc& frame = gif->Image;
  const ColorMapObject* colours = frame.ColorMap != nullptr ? frame.ColorMap : gif->SColorMap;
  if (colours == nullptr || colours->Colors == nullptr) {
    error = "the frame has no colour table";
    return false;
  }
  if (!RasterSizeAllowed(frame.Width, frame.Height)) {
    Raster unused;  // for the reason alone: the size is refused before anything is allocated
    AllocateRaster(frame.Width, frame.Height, unused, error);
    return false;
  }
  std::vector<GifPixelType> line(static_cast<size_t>(frame.Width));
  for (int i = 0; i < frame.Height; ++i) {
    if (DGifGetLine(gif, line.data(), frame.Width) == GIF_ERROR) {
      error = GifError(gif, 0);
      return false;
    }
    // The screen is made once the frame's first line is there: a file
    // cut short in its header costs nothing, whatever size it claims.
    if (i == 0 && !AllocateRaster(gif->SWidth, gif->SHeight, out, error)) return false;
    const int64_t y = frame.Top + static_cast<int64_t>(RowOfLine(i, frame.Height, frame.Interlace));
    if (y < 0 || y >= out.height) continue;  // rows off the screen are decoded and dropped
    for (int x = 0; x < frame.Width; ++x) {
      const int64_t column = frame.Left + static_cast<int64_t>(x);
      const int index = line[static_cast<size_t>(x)];
      if (column >= out.width || index == transparent || index >= colours->ColorCount) continue;
      uint8_t* p = out.rgba.data() + (static_cast<size_t>(y) * static_cast<size_t>(out.width) +
                                      static_cast<size_t>(column)) * 4;
      const GifColorType& c = colours->Colors[index];
      p[0] = c.Red;
      p[1] = c.Green;
      p[2] = c.Blue;
      p[3] = 255;
    }
  }
  return !out.rgba.empty() || AllocateRaster(gif->SWidth, gif->SHeight, out, error);
}

bool Decode(GifFileType* gif, Raster& out, std::string& error) {
  if (!RasterSizeAllowed(gif->SWidth, gif->SHeight)) return AllocateRaster(gif->SWidth, gif->SHeight, out, error);
  int transparent = -1;
  for (;;) {
    GifRecordType record;
    if (DGifGetRecordType(gif, &record) == GIF_ERROR) {
      error = GifError(gif, 0);
      return false;
    }
    if (record == TERMINATE_RECORD_TYPE) {
      error = "the file has no picture";
      return false;
    }
    if (record == IMAGE_DESC_RECORD_TYPE) return DecodeFrame(gif, transparent, out, error);
    if (record != EXTENSION_RECORD_TYPE) continue;
    int code = 0;
    GifByteType* block = nullptr;
    if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) {
      error = GifError(gif, 0);
      return false;
    }
    if (code == GRAPHICS_EXT_FUNC_CODE) transparent = TransparentIndex(block);
    while (block != nullptr)
      if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) {
        error = GifError(gif, 0);
        return false;
      }
  }
}

}  // namespace

bool DecodeGif(const uint8_t* data, size_t size, Raster& out, std::string& error) {
  out = Raster{};
  ByteCursor cursor(data, size);
  int code = 0;
  GifFileType* gif = DGifOpen(&cursor, ReadBytes, &code);
  std::string reason;
  bool ok = false;
  if (gif == nullptr)
    reason = GifError(nullptr, code);
  else
    ok = Decode(gif, out, reason);
  if (gif != nullptr) DGifCloseFile(gif, &code);
  if (!ok) {
    out = Raster{};
    error = "GIF file: " + reason;
  }
  return ok;
}

}  // namespace figures
