// The names of a run's files: from -o, or from the document's own name,
// one file name for each page's place in the document.
#pragma once

#include <string>

namespace frontend {

struct OutputNames {
  enum class Kind {
    Prefix,   // PREFIX-N.png (or PREFIX.rle)
    Pattern,  // the name with %d or %0Nd put in for the place
    Exact,    // one file of that name
  };
  Kind kind = Kind::Prefix;
  std::string folder;  // where the files go: "." for the current folder
  std::string shown;   // the folder as the user gave it, with its slash, or ""
  std::string base;    // the file-name part, as given
  bool rle = false;

  // The file of the page at this place (1 for the document's first page),
  // within the folder; for the RLE images, of the whole document.
  std::string FileName(long place) const;
  // How the message at the end names the files: paper-N.png, page%d.png.
  std::string Shown() const;
};

// From -o (empty when not given), the document's name without its folder
// and .dvi, and whether the RLE images are wanted. False, with a one-line
// reason, for a %-sequence other than %d, %0Nd (N from 1 to 9) and %%, or
// a pattern for the RLE images, which are one file. A -o that ends in a
// slash or names a folder puts the document's own name there; otherwise
// its file-name part is a pattern when it holds %d or %0Nd, an exact name
// when it ends in .png (.rle for the RLE images), else a prefix.
bool ChooseOutputNames(const std::string& option, const std::string& document, bool rle, bool optionIsFolder,
                       OutputNames& names, std::string& reason);

}  // namespace frontend
