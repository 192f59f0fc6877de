// Placeholders for the GF and PXL drivers until their own files
// define them: every open fails as if the file were missing.
#include <unistd.h>

#include <cerrno>

#include "gffont.h"
#include "pxlfont.h"

namespace {

int stub_open(Font*, int fd) {
  close(fd);
  errno = ENOENT;
  return -1;
}
int stub_getgly(Font*, int, int) { return 0; }
int stub_rasterise(Font*, int, int) { return 0; }
void stub_free(Font*) {}

}  // namespace

FontOps GfOps = {"gf", 0, 1.0, stub_open, stub_getgly, stub_rasterise, stub_free, nullptr};
FontOps PxlOps = {"pxl", 0, 5.0, stub_open, stub_getgly, stub_rasterise, stub_free, nullptr};
