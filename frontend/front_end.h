// The pagerast command: runs both passes on a DVI file and writes one PNG
// file per page (or the RLE images), leaving nothing half-written.
#pragma once

namespace frontend {

// The whole program; returns its exit status.
int Main(int argc, char** argv);

}  // namespace frontend
