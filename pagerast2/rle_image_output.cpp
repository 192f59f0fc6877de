// The RLE writer (runpix) behind the image output interface.
#include "pagerast2/image_output.h"
#include "runpix/runpix.h"

namespace pass2 {

namespace {

// The header record is made once and changed in place: every image is
// written from it, and the writer keeps its row position there.
class RleOutput final : public ImageOutput {
 public:
  void Open(FILE* out, char** argv) {
    header_ = *rle_hdr_init(nullptr);
    rle_names(&header_, cmd_name(argv), nullptr, 0);
    header_.rle_file = out;
    rle_putcom("Creator=PAGERAST", &header_);
    rle_putcom("Note=Created from DVI file at 300 dots/inch", &header_);
  }

  void BeginImage(const ImageShape& shape) override {
    header_.xmin = 0;
    header_.xmax = shape.columns - 1;
    header_.ymin = 0;
    header_.ymax = shape.rows - 1;
    header_.ncolors = shape.colourChannels;
    header_.alpha = shape.alpha ? 1 : 0;
    if (shape.alpha) rle_set_channel(&header_, RLE_ALPHA);
    rle_put_setup(&header_);
  }

  void WriteRow(const uint8_t* grey, int count) override {
    // The writer only reads the rows; alpha and grey share the values.
    auto* values = const_cast<rle_pixel*>(grey);
    rle_pixel* channels[2] = {values, values};  // alpha, then grey
    rle_putrow(&channels[1], count, &header_);
  }

  void SkipRows(int n) override { rle_skiprow(&header_, n); }

  void EndImage() override { rle_puteof(&header_); }

 private:
  rle_hdr header_{};
};

RleOutput theOutput;

}  // namespace

ImageOutput* RleImageOutput(FILE* out, char** argv) {
  theOutput.Open(out, argv);
  return &theOutput;
}

}  // namespace pass2
