// JPEG pictures through libjpeg(-turbo), read from memory.
#include <cstdio>  // jpeglib.h wants FILE declared first

#include <jpeglib.h>

#include <csetjmp>
#include <cstring>

#include "base/budgets.h"
#include "figures/decoders.h"

namespace figures {

namespace {

// Scans of a progressive JPEG read at most: real files have ten or so; a
// file of thousands of tiny scans would make decoding take minutes.
constexpr int kMostScans = 500;
// Working memory libjpeg may take besides the picture (its coefficient
// buffers for a progressive picture are counted here).
constexpr long kWorkingBytes = 512L << 20;

struct JpegErrors {
  jpeg_error_mgr manager;
  jmp_buf landing;
  char message[JMSG_LENGTH_MAX];
};

void OnError(j_common_ptr info) {
  auto* errors = reinterpret_cast<JpegErrors*>(info->err);
  (*info->err->format_message)(info, errors->message);
  longjmp(errors->landing, 1);
}

// Warnings (a file cut short, extra bytes) are not failures: libjpeg
// fills what is missing and the picture is drawn.
void OnMessage(j_common_ptr, int) {}

void OnProgress(j_common_ptr info) {
  auto* d = reinterpret_cast<j_decompress_ptr>(info);
  if (d->input_scan_number > kMostScans) {
    auto* errors = reinterpret_cast<JpegErrors*>(info->err);
    snprintf(errors->message, sizeof errors->message, "more than %d scans", kMostScans);
    longjmp(errors->landing, 1);
  }
}

// Four samples of CMYK to RGB; Adobe's files store them inverted.
void CmykToRgba(const uint8_t* cmyk, uint8_t* rgba, JDIMENSION width, bool inverted) {
  for (JDIMENSION x = 0; x < width; ++x, cmyk += 4, rgba += 4) {
    unsigned c = cmyk[0], m = cmyk[1], y = cmyk[2], k = cmyk[3];
    if (!inverted) {
      c = 255 - c;
      m = 255 - m;
      y = 255 - y;
      k = 255 - k;
    }
    rgba[0] = static_cast<uint8_t>((c * k + 127) / 255);
    rgba[1] = static_cast<uint8_t>((m * k + 127) / 255);
    rgba[2] = static_cast<uint8_t>((y * k + 127) / 255);
    rgba[3] = 255;
  }
}

// Everything the jump may cross is plain data or belongs to the caller.
bool Decode(jpeg_decompress_struct& info, JpegErrors& errors, jpeg_progress_mgr& progress, const uint8_t* data,
            size_t size, Raster& out, std::string& error) {
  if (setjmp(errors.landing)) {
    error = errors.message;
    return false;
  }
  jpeg_create_decompress(&info);
  info.mem->max_memory_to_use = kWorkingBytes;
  progress.progress_monitor = OnProgress;
  info.progress = &progress;
  jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
  jpeg_read_header(&info, TRUE);
  if (!AllocateRaster(info.image_width, info.image_height, out, error)) return false;
  const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
  info.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
  jpeg_start_decompress(&info);
  if (info.output_width != info.image_width || info.output_height != info.image_height ||
      info.output_components != 4) {
    error = "unexpected output layout";
    return false;
  }
  const size_t stride = static_cast<size_t>(out.width) * 4;
  // CMYK rows are converted in place: the four samples of a pixel become
  // its four bytes.
  while (info.output_scanline < info.output_height) {
    uint8_t* row = out.rgba.data() + info.output_scanline * stride;
    JSAMPROW rows[1] = {row};
    if (jpeg_read_scanlines(&info, rows, 1) != 1) {
      error = "the decoder stopped";
      return false;
    }
    if (cmyk) CmykToRgba(row, row, info.output_width, info.saw_Adobe_marker != 0);
  }
  jpeg_finish_decompress(&info);
  return true;
}

}  // namespace

bool DecodeJpeg(const uint8_t* data, size_t size, Raster& out, std::string& error) {
  out = Raster{};
  if (size < 3 || data[0] != 0xff || data[1] != 0xd8) {
    error = "JPEG file: not a JPEG file";
    return false;
  }
  jpeg_decompress_struct info{};
  JpegErrors errors{};
  jpeg_progress_mgr progress{};
  info.err = jpeg_std_error(&errors.manager);
  errors.manager.error_exit = OnError;
  errors.manager.emit_message = OnMessage;
  std::string reason;
  const bool ok = Decode(info, errors, progress, data, size, out, reason);
  jpeg_destroy_decompress(&info);
  if (!ok) {
    out = Raster{};
    error = "JPEG file: " + (reason.empty() ? std::string("cannot decode it") : reason);
  }
  return ok;
}

}  // namespace figures
