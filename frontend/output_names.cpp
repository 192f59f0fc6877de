// Output names: prefixes, exact names and %d patterns.
#include "frontend/output_names.h"

#include <cctype>
#include <cstdio>

#include "frontend/name_pattern.h"

namespace frontend {

namespace {

// The test is for strictly longer text, so a name that is nothing but the suffix does not count:
// `-o .png` stays a prefix and page 1 becomes .png-1.png.
bool EndsWith(const std::string& text, const char* suffix) {
  const std::string end(suffix);
  return text.size() > end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The %-sequence at place i of a pattern as a message shows it: as far
// as its letter, or four characters of it.
std::string SequenceAt(const std::string& pattern, size_t i) {
  // Stops at the first letter or after four characters, whichever comes first: %12x is shown
  // whole, %0123d as %012, and a lone % at the end as itself.
  size_t end = i + 1;
  while (end < pattern.size() && end - i < 4 && !isalpha(static_cast<unsigned char>(pattern[end]))) ++end;
  if (end < pattern.size() && end - i < 4) ++end;
  return pattern.substr(i, end - i);
}

}  // namespace

// Expects a base that ChooseOutputNames has accepted, so the walk's return value is not looked at.
// Only a pattern is walked here; the other kinds use base as it stands.
std::string OutputNames::FileName(long place) const {
  switch (kind) {
    case Kind::Exact: return base;
    case Kind::Prefix: return rle ? base + ".rle" : base + "-" + std::to_string(place) + ".png";
    case Kind::Pattern: break;
  }
  std::string name;
  WalkNamePattern(base, nullptr, [&](std::string_view text) { name += text; },
                  [&](int width) {
                    // Width 0 gives the bare number, and a width is a minimum: with %03d place 7
                    // becomes 007 and place 1234 stays 1234. 32 bytes hold any 64-bit long with
                    // its sign.
                    char digits[32];
                    snprintf(digits, sizeof digits, "%0*ld", width, place);
                    name += digits;
                  });
  return name;
}

// Puts `shown` before the name, not `folder`, so files in the current folder appear without a
// "./".
std::string OutputNames::Shown() const {
  if (kind == Kind::Prefix) return shown + base + (rle ? ".rle" : "-N.png");
  return shown + base;
}

bool ChooseOutputNames(const std::string& option, const std::string& document, bool rle, bool optionIsFolder,
                       OutputNames& names, std::string& reason) {
  names = OutputNames{};
  names.rle = rle;
  std::string path = option;
  if (path.empty()) {
    path = document;
  } else if (path.back() == '/' || optionIsFolder) {
    path += (path.back() == '/' ? "" : "/") + document;
  } else {
    const size_t slash = path.rfind('/');
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    bool places = false;
    // A dry run over the file-name part alone: it finds a bad sequence and notes whether any
    // number occurs. A % in the folder part is never examined.
    const size_t bad = WalkNamePattern(base, nullptr, [](std::string_view) {}, [&](int) { places = true; });
    if (bad != std::string_view::npos) {
      reason = "-o " + option + ": " + SequenceAt(base, bad) + " is none of %d, %0Nd (N from 1 to 9) and %%";
      return false;
    }
    if (places && rle) {
      reason = "-o " + option + ": the RLE images of a document go into one file; leave out the page's place";
      return false;
    }
    // A number wins over the ending, so page%d.png is a pattern. Nothing is appended to a pattern:
    // page%d gives page1, without .png.
    if (places)
      names.kind = OutputNames::Kind::Pattern;
    else if (EndsWith(base, rle ? ".rle" : ".png"))
      names.kind = OutputNames::Kind::Exact;
  }
  const size_t slash = path.rfind('/');
  names.base = slash == std::string::npos ? path : path.substr(slash + 1);
  names.shown = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  // A file directly under the root needs its own case, as cutting before the slash at 0 would
  // leave an empty folder.
  names.folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  // A pattern's %% stands for one %; elsewhere the name is taken as it is.
  if (names.kind != OutputNames::Kind::Pattern && !option.empty() && path == option) {
    std::string plain;
    WalkNamePattern(names.base, nullptr, [&](std::string_view text) { plain += text; }, [](int) {});
    names.base = plain;
  }
  return true;
}

}  // namespace frontend
