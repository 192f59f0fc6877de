// A figure's file: beside the DVI file, then TeX Live's pictures.
#include "figures/figure_search.h"

#include <sys/stat.h>

#include <climits>

#include "figures/figure_file.h"
#include "fonts/texlive_search.h"

namespace figures {

namespace {

// True means refused, with reason set. The empty test comes first, so the later tests and Beside
// can rely on a first character.
bool Refused(const std::string& name, std::string& reason) {
  if (name.empty()) {
    reason = "the figure has no file name";
    return true;
  }
  if (name[0] == '-') {
    reason = "refusing a figure name that starts with '-'";
    return true;
  }
  if (name[0] == '`') {
    reason = "refusing a figure name that is a command";
    return true;
  }
  // The cast keeps bytes above 0x7f from comparing as negative where char is signed: 0xC3 counts
  // as 195, not -61, so UTF-8 names pass.
  for (char c : name)
    if (static_cast<unsigned char>(c) < ' ' || c == 0x7f) {
      reason = "refusing a figure name with a control character";
      return true;
    }
  return false;
}

// The path beside the DVI file; never one starting with "-".
std::string Beside(const std::string& name, const std::string& dviFolder) {
  if (name[0] == '/') return name;
  if (dviFolder.empty()) return "./" + name;
  return dviFolder.back() == '/' ? dviFolder + name : dviFolder + "/" + name;
}

}  // namespace

bool IsPlainFigureName(const std::string& name) {
  if (name.empty() || name[0] == '-') return false;
  // Bytes outside ASCII fail here, so an accented name is looked for only beside the DVI file.
  for (char c : name) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                       c == '.' || c == '+' || c == '-' || c == '/' || c == '@' || c == ' ';
    if (!plain) return false;
  }
  return true;
}

bool FindFigureFile(const std::string& name, const std::string& dviFolder, std::string& path,
                    std::string& reason) {
  if (Refused(name, reason)) return false;
  std::string error;
  const std::string beside = Beside(name, dviFolder);
  if (IsReadableRegularFile(beside, error)) {
    // A dviFolder of "-out" gives "-out/a.png", which becomes "./-out/a.png": the same file, but
    // no longer like an option.
    path = beside[0] == '-' ? "./" + beside : beside;
    return true;
  }
  if (name[0] != '/' && IsPlainFigureName(name)) {
    char found[PATH_MAX];
    if (TexLiveFindFigure(name.c_str(), found, sizeof found)) {
      const std::string foundPath = found[0] == '-' ? std::string("./") + found : std::string(found);
      // What the search finds must pass the same test as a file beside the DVI file.
      if (IsReadableRegularFile(foundPath, error)) {
        path = foundPath;
        return true;
      }
    }
  }
  reason = "cannot find the figure file " + name;
  // Something of that name beside the DVI file that is no figure's file
  // is named with what is wrong with it.
  struct stat st {};
  if (stat(beside.c_str(), &st) == 0) {
    // Asked again for its message alone, since the check of TeX Live's file may have overwritten
    // error.
    IsReadableRegularFile(beside, error);
    reason += " (" + beside + ": " + error + ")";
  }
  return false;
}

}  // namespace figures
