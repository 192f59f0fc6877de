// pagerast2: page stream in, RLE images (or PNG files) out.
#include "pagerast2/pass_two.h"

int main(int argc, char** argv) { return pass2::Main(argc, argv); }
