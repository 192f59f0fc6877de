// What the commands that run both passes share: where the pass programs
// are, and the scratch folder a run writes its files into before they are
// moved to their names.
#pragma once

#include <string>

namespace frontend {

// A pass: beside this program (an installed tree), in its folder of the
// build tree (NAME/NAME beside frontend/), else by name on PATH.
std::string PassProgram(const char* name);

// A new scratch folder in the folder, or "" after a message.
std::string MakeScratchFolder(const std::string& folder);

// Removes a scratch folder and the files in it.
void RemoveFolder(const std::string& folder);

bool IsDirectory(const std::string& path);

// The installed font configuration that draws every font it has an
// outline for from the outline (texlive-outlines.fontdesc): where the
// installed files lie from this program's folder (share/pagerast/ beside
// bin/, or the build tree's copy), else where it was configured to be
// installed; "" when neither is there.
std::string OutlineFontConfig();

}  // namespace frontend
