// pagerast-dvipng's version and banner.
#include "frontend/dvipng_version.h"

// Builds both texts from two string macros that join the neighbouring literals at compile time, so
// the returned pointers stay valid for the whole run.
#define PAGERAST_DVIPNG_VERSION "0.1"
#define DVIPNG_LINE_VERSION "1.15"

namespace frontend {

const char* VersionText() {
  return "dvipng (pagerast-dvipng " PAGERAST_DVIPNG_VERSION ") " DVIPNG_LINE_VERSION "\n"
         "pagerast-dvipng " PAGERAST_DVIPNG_VERSION ", reading the command line of dvipng " DVIPNG_LINE_VERSION "\n";
}

const char* BannerLine() {
  return "This is pagerast-dvipng " PAGERAST_DVIPNG_VERSION " (dvipng " DVIPNG_LINE_VERSION "'s command line)\n";
}

}  // namespace frontend
