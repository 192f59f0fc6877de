// pagerast: DVI file in, PNG pages out.
#include "frontend/front_end.h"

int main(int argc, char** argv) { return frontend::Main(argc, argv); }
