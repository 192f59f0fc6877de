// The RLE writer (runpix) behind the image output interface, and the RLE
// destination that puts the images one after another on a stream.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "base/report.h"
#include "pagerast2/image_output.h"
#include "runpix/runpix.h"

namespace pass2 {

namespace {

// The header record is made once and changed in place: every image is
// written from it, and the writer keeps its row position there. The writer
// writes on a stream of its own that appends to the bytes set last.
class RleOutput final : public ImageOutput {
 public:
  ~RleOutput() {
    bytes_ = nullptr;  // what an unfinished image left in the stream's buffer goes nowhere
    if (file_ != nullptr) fclose(file_);
  }

  void Open(char** argv) {
    if (file_ == nullptr) {
      file_ = fopencookie(this, "wb", cookie_io_functions_t{nullptr, Append, nullptr, nullptr});
      if (file_ == nullptr) ReportFatal(-1, "out of memory");
    }
    header_ = *rle_hdr_init(nullptr);
    rle_names(&header_, cmd_name(argv), nullptr, 0);
    header_.rle_file = file_;
    rle_putcom(kCreatorComment, &header_);
    noteDotsPerInch_ = -1;
  }

  void SetBytes(std::vector<uint8_t>* bytes) override {
    // Bytes still in the stream's buffer belong where they were written.
    if (file_ != nullptr) fflush(file_);
    bytes_ = bytes;
  }

  void BeginImage(const ImageShape& shape) override {
    header_.xmin = 0;
    header_.xmax = shape.columns - 1;
    header_.ymin = 0;
    header_.ymax = shape.rows - 1;
    header_.ncolors = shape.colourChannels;
    header_.alpha = shape.alpha ? 1 : 0;
    if (shape.alpha) rle_set_channel(&header_, RLE_ALPHA);
    if (shape.dotsPerInch != noteDotsPerInch_) {
      note_ = ResolutionComment(shape.dotsPerInch);
      noteDotsPerInch_ = shape.dotsPerInch;
      rle_putcom(note_.c_str(), &header_);
    }
    rle_put_setup(&header_);
  }

  void WriteRow(const uint8_t* grey, int count) override {
    // The writer only reads the rows; alpha and grey share the values.
    auto* values = const_cast<rle_pixel*>(grey);
    rle_pixel* channels[2] = {values, values};  // alpha, then grey
    rle_putrow(&channels[1], count, &header_);
  }

  void SkipRows(int n) override { rle_skiprow(&header_, n); }

  void EndImage() override {
    rle_puteof(&header_);
    fflush(file_);
    if (outOfMemory_) {
      // The stream refused the bytes it could not append; the page fails.
      outOfMemory_ = false;
      clearerr(file_);
      throw std::bad_alloc();
    }
  }

 private:
  // Called from inside the C library: memory that runs out is noted, not
  // thrown through it.
  static ssize_t Append(void* cookie, const char* data, size_t size) {
    auto* self = static_cast<RleOutput*>(cookie);
    try {
      if (self->bytes_ != nullptr) self->bytes_->insert(self->bytes_->end(), data, data + size);
    } catch (const std::bad_alloc&) {
      self->outOfMemory_ = true;
      return -1;
    }
    return static_cast<ssize_t>(size);
  }

  rle_hdr header_{};
  std::string note_;          // the resolution comment, which the header holds by pointer
  int noteDotsPerInch_ = -1;  // the resolution note_ names
  FILE* file_ = nullptr;
  std::vector<uint8_t>* bytes_ = nullptr;
  bool outOfMemory_ = false;  // an append failed since the image began
};

thread_local RleOutput theOutput;

class RleStream final : public ImageDestination {
 public:
  void Open(FILE* out) { out_ = out; }

  bool Write(const std::vector<uint8_t>& bytes, std::string& error) override {
    // The system's reason is taken here: the thread that writes may not be
    // the one that flushes the stream at the end.
    if (bytes.empty() || fwrite(bytes.data(), 1, bytes.size(), out_) == bytes.size()) return true;
    error = std::string("error writing the images: ") + strerror(errno);
    return false;
  }

 private:
  FILE* out_ = nullptr;
};

RleStream theDestination;

}  // namespace

ImageOutput* RleImageOutput(char** argv) {
  theOutput.Open(argv);
  return &theOutput;
}

ImageDestination* RleDestination(FILE* out) {
  theDestination.Open(out);
  return &theDestination;
}

}  // namespace pass2
