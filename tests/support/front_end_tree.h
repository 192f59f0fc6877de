// The pagerast command in a folder of its own, with the passes it runs
// beside it as in an installed tree: the built passes, or stand-ins.
#pragma once

#include <string>

namespace testutil {

// Makes FOLDER/pagerast, a copy of the built command, with FOLDER/pagerast1
// and FOLDER/pagerast2 running the built passes as it calls them. Passes
// built without the options the command gives them (pass one's -S and
// -L FD, pass two's -F) have those played by the scripts: -S is left out
// (the documents of these tests carry no \special), each page's place is
// taken from pass one's progress mark, which is the place in these
// documents, and the font list is taken out of pass two's messages.
// Returns the command's path.
std::string MakeFrontEndTree(const std::string& folder);

// The same with stand-in passes: bash scripts with these bodies.
std::string MakeFrontEndTree(const std::string& folder, const std::string& passOne, const std::string& passTwo);

}  // namespace testutil
