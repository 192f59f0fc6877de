// pagerast-png: RLE images in, PNG files out.
#include "pngconv/pngconv.h"

int main(int argc, char** argv) { return pngconv::PngConvMain(argc, argv); }
