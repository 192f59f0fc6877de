// File names of preview runs.
#include "frontend/dvipng_names.h"

#include <cstdio>

#include "frontend/name_pattern.h"

namespace frontend {

std::string PreviewNames::FileName(long number) const {
  std::string name;
  WalkNamePattern(pattern, &base, [&](std::string_view text) { name += text; },
                  [&](int width) {
                    char digits[32];
                    snprintf(digits, sizeof digits, "%0*ld", width, number);
                    name += digits;
                  });
  return name;
}

std::string DviBaseName(const std::string& file) {
  if (file == "-") return "stdin";
  std::string name = file.substr(file.rfind('/') == std::string::npos ? 0 : file.rfind('/') + 1);
  if (name.size() > 4 && name.compare(name.size() - 4, 4, ".dvi") == 0) name.resize(name.size() - 4);
  return name;
}

bool ChoosePreviewNames(const std::string& option, const std::string& file, PreviewFlavour flavour,
                        PreviewNames& names, std::string& reason) {
  names.base = DviBaseName(file);
  // The defaults are in the current folder; the base name is put in
  // through %f, so that a % in it is never read as a sequence.
  names.pattern = !option.empty() ? option : flavour == PreviewFlavour::Dvipng ? "%f%d.png" : "%f-%d.png";
  int numbers = 0;
  const size_t bad = WalkNamePattern(names.pattern, &names.base, [](std::string_view) {}, [&](int) { ++numbers; });
  if (bad != std::string_view::npos) {
    reason = "-o " + option + ": " + names.pattern.substr(bad, 2) + " is not one of %d, %0Nd (N from 1 to 9), %f and %%";
    return false;
  }
  if (numbers > 1) {
    reason = "-o " + option + ": the page's number may appear once";
    return false;
  }
  names.numbered = numbers == 1;
  return true;
}

}  // namespace frontend
