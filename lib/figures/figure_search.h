// Finding a figure's file from the name a document gives it.
#pragma once

#include <string>

namespace figures {

// Finds the figure's file: beside the DVI file first (in dviFolder, "" for
// the working folder; a name starting with "/" as it is), then through TeX
// Live's search for pictures, as dvips does. Only regular files count.
// Names that could be taken for something else are refused with the
// reason and looked for nowhere: an empty name, one starting with "-" (an
// option to a program) or "`" (a command to dvips), one with a control
// character. TeX Live is asked only for names of letters, digits, blanks
// and "_ . + - / @", so that nothing in it is expanded. On success path
// names the file, never starting with "-".
bool FindFigureFile(const std::string& name, const std::string& dviFolder, std::string& path,
                    std::string& reason);

// Whether TeX Live may be asked for the name (as above).
bool IsPlainFigureName(const std::string& name);

}  // namespace figures
