// pagerast1: DVI file in, page stream out.
#include "pagerast1/pass_one.h"

int main(int argc, char** argv) { return pass1::Main(argc, argv); }
