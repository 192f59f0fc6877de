// pagerast-dvipng: dvipng's command line in, preview images out.
#include "frontend/dvipng_program.h"

int main(int argc, char** argv) { return frontend::DvipngMain(argc, argv); }
