// The pagerast command in a folder of its own, with the passes it runs
// beside it as in an installed tree: the built passes, or stand-ins.
#pragma once

#include <string>

namespace testutil {

// Makes FOLDER/pagerast, a copy of the built command, with FOLDER/pagerast1
// and FOLDER/pagerast2 links to the built passes. Returns the command's
// path.
std::string MakeFrontEndTree(const std::string& folder);

// The same with stand-in passes: bash scripts with these bodies.
std::string MakeFrontEndTree(const std::string& folder, const std::string& passOne, const std::string& passTwo);

}  // namespace testutil
