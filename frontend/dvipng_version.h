// What pagerast-dvipng says of itself: the answer to --version and the
// banner that opens a run's standard output, as dvipng's open.
#pragma once

namespace frontend {

// --version (tools check the version of dvipng whose command line is
// read; matplotlib wants at least 1.6): a first line "dvipng (pagerast-dvipng V) 1.15", so that a
// check taking the last word of the first line that starts with "dvipng"
// finds dvipng's version, and a second line ending in it too, for the
// checks that read the second line's last word.
const char* VersionText();

// The first line of a run's standard output: "This is pagerast-dvipng V
// (dvipng 1.15's command line)".
const char* BannerLine();

}  // namespace frontend
