// pagerast-dvipng: dvipng's command line, as preview tools write it.
#pragma once

namespace frontend {

// The whole program; returns its exit status.
int DvipngMain(int argc, char** argv);

}  // namespace frontend
