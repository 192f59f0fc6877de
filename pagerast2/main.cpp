#include "pass2.h"

int main(int argc, char** argv) { return pass2::Main(argc, argv); }
