// Preview tools' command lines, read word by word.
#include "frontend/dvipng_options.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "base/whole_number.h"
#include "frontend/dvipng_lengths.h"

namespace frontend {

namespace {

// Reads a preview command line word by word into a PreviewOptions record. The reader tells file
// names from options, looks each option up in a table of names, takes its value from the same or
// the next word, and passes both to one switch that checks and stores them. Options take effect in
// the order given, on top of defaults the caller has already put in the record. A failure stops
// the reading at once, and what earlier words stored stays in the record.
enum class Id {
  Resolution, Quality, Crop, Offset, Depth, Height, Width, Dvinum, Quiet, Output, First, Last, Pages,
  Picky, Strict, Freetype, Mode, BaseDpi, NoMakeFonts, Compression, Truecolor, Gamma, Foreground,
  Background, Border, Gif, NoGhostscript, Follow, Batch, Version, Help,
  Inert,  // dvipng's own that change nothing here: --png, --palette, -v, ...
};

// takesValue settles what text after the name means: a glued value when true; when false, only a
// lone 0 is accepted.
struct Name {
  const char* word;  // without its dashes
  Id id;
  bool takesValue;
};

// Longest first, so that a word is read as the longest name it starts
// with: -picky before -p, -bdpi before -bd, -version before -v.
constexpr Name kNames[] = {
    {"noghostscript", Id::NoGhostscript, false},
    {"nogssafer", Id::Inert, false},
    {"truecolor", Id::Truecolor, false},
    {"freetype", Id::Freetype, false},
    {"version", Id::Version, false},
    {"palette", Id::Inert, false},
    {"norawps", Id::Inert, false},
    {"dvinum", Id::Dvinum, false},
    {"height", Id::Height, false},
    {"strict", Id::Strict, false},
    {"follow", Id::Follow, false},
    {"depth", Id::Depth, false},
    {"width", Id::Width, false},
    {"picky", Id::Picky, false},
    {"gamma", Id::Gamma, true},
    {"batch", Id::Batch, false},
    {"mode", Id::Mode, true},
    {"bdpi", Id::BaseDpi, true},
    {"nogs", Id::NoGhostscript, false},
    {"help", Id::Help, false},
    {"gif", Id::Gif, false},
    {"png", Id::Inert, false},
    {"pp", Id::Pages, true},
    {"fg", Id::Foreground, true},
    {"bg", Id::Background, true},
    {"bd", Id::Border, true},
    {"D", Id::Resolution, true},
    {"Q", Id::Quality, true},
    {"T", Id::Crop, true},
    {"O", Id::Offset, true},
    {"o", Id::Output, true},
    {"p", Id::First, true},
    {"l", Id::Last, true},
    {"q", Id::Quiet, false},
    {"M", Id::NoMakeFonts, false},
    {"z", Id::Compression, true},
    {"v", Id::Inert, false},
};

// How one option word reads: its name, and its value when glued on, or
// whether a switch is turned off.
struct Match {
  // Points into kNames, so it outlives the word that was matched; null when no name fits.
  const Name* name = nullptr;
  bool valueGlued = false;
  std::string value;
  bool switchOn = true;
};

// Takes the first name in kNames that fits, so the table's order decides: "pp3" is pp with the
// value 3, while "p3" falls through to p.
Match MatchWord(std::string_view word) {
  for (const Name& n : kNames) {
    const std::string_view name(n.word);
    if (word.substr(0, name.size()) != name) continue;
    const std::string_view rest = word.substr(name.size());
    if (rest.empty()) return {&n, false, "", true};
    if (n.takesValue) return {&n, true, std::string(rest), true};
    // Other text after a switch sends the search on to shorter names: "version2" fails at version,
    // then at v, and ends unmatched.
    if (rest == "0") return {&n, false, "", false};
  }
  return {};
}

// The size test comes first because the subtraction would wrap round for a text shorter than the
// ending.
bool EndsWith(const std::string& text, std::string_view end) {
  return text.size() >= end.size() && std::string_view(text).substr(text.size() - end.size()) == end;
}

// A positive decimal: digits with at most one point.
bool ReadPositiveDecimal(const std::string& text, double& value) {
  // These tests leave at least one digit and at most 30 characters, so std::stod neither throws
  // nor overflows. Both "5." and ".5" pass.
  if (text.empty() || text.size() > 30 || strspn(text.c_str(), "0123456789.") != text.size() ||
      std::count(text.begin(), text.end(), '.') > 1 || text == ".")
    return false;
  value = std::stod(text);
  // Zero is refused only here, after value has been overwritten, so the result must be checked
  // before value is used.
  return value > 0;
}

// Applies one option with its value (empty for a switch).
bool Apply(Id id, bool on, const std::string& shown, const std::string& value, PreviewOptions& o,
           std::vector<std::string>& warnings, std::string& reason) {
  std::string warning;
  switch (id) {
    case Id::Resolution: return TakePixelsPerInch(value.c_str(), o.resolution, reason);
    case Id::Quality: return TakeDotsPerPixel(value.c_str(), o.resolution, reason);
    case Id::Crop:
      if (value == "tight") {
        o.crop = CropKind::Tight;
      } else if (value == "bbox") {
        o.crop = CropKind::Bbox;
      } else {
        if (!ReadLengthPair(value, o.windowWidth, o.windowHeight, warning, reason)) {
          reason = shown + " wants tight, bbox or a width and height: " + reason;
          return false;
        }
        // The sizes are already stored by now, but the crop kind changes only after this check, so
        // a refused window leaves it as it was.
        if (o.windowWidth <= 0 || o.windowHeight <= 0) {
          reason = shown + " " + value + ": the width and height must be more than 0";
          return false;
        }
        o.crop = CropKind::Window;
      }
      break;
    case Id::Offset:
      if (!ReadLengthPair(value, o.offsetX, o.offsetY, warning, reason)) {
        reason = shown + " wants the origin's place in the image: " + reason;
        return false;
      }
      break;
    case Id::Depth: o.depth = on; break;
    case Id::Height: o.height = on; break;
    case Id::Width: o.width = on; break;
    case Id::Dvinum: o.dvinum = on; break;
    case Id::Quiet: o.quiet = on; break;
    case Id::Output: o.output = value; break;
    case Id::First: o.first = value; break;
    case Id::Last: o.last = value; break;
    case Id::Pages: o.pages = value; break;
    case Id::Picky: o.picky = on; break;
    case Id::Strict: o.strict = on; break;
    // Either form fills the optional, so --freetype0 (false) stays distinct from the option not
    // being given.
    case Id::Freetype: o.freetype = on; break;
    case Id::Mode:
      // A METAFONT mode is a word: it travels to mktexpk.
      if (value.empty() || value.size() > 64 || value.find_first_not_of(
          "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_") != std::string::npos) {
        reason = shown + " wants a METAFONT mode (letters, digits and _), not \"" + value + "\"";
        return false;
      }
      o.mode = value;
      break;
    case Id::BaseDpi: {
      const int64_t dpi = WholeNumber(value.c_str(), 10000);
      // Zero is refused too, because 0 in baseDpi means that --bdpi was not given.
      if (dpi < 1) {
        reason = shown + " wants the mode's resolution, a whole number from 1 to 10000, not \"" + value + "\"";
        return false;
      }
      o.baseDpi = static_cast<int>(dpi);
      break;
    }
    // The switch is worded as a negative, so its sense is reversed: -M clears makeFonts and -M0
    // sets it again.
    case Id::NoMakeFonts: o.makeFonts = !on; break;
    case Id::Compression: {
      const int64_t level = WholeNumber(value.c_str(), 9);
      // Zero is a real level, so only a negative result is refused; "not given" is -1 in the
      // record.
      if (level < 0) {
        reason = shown + " wants a compression level from 0 to 9, not \"" + value + "\"";
        return false;
      }
      o.compression = static_cast<int>(level);
      break;
    }
    case Id::Truecolor: o.truecolor = on; break;
    case Id::Gamma:
      if (!ReadPositiveDecimal(value, o.gamma)) {
        reason = shown + " wants a positive number, not \"" + value + "\"";
        return false;
      }
      break;
    case Id::Foreground: o.foreground = value; break;
    case Id::Background: o.background = value; break;
    case Id::Border:
      // A number is the border's width in pixels; anything else its colour.
      if (!value.empty() && strspn(value.c_str(), "0123456789") == value.size()) {
        const int64_t width = WholeNumber(value.c_str(), 1000);
        if (width < 0) {
          reason = shown + " wants a border of at most 1000 pixels, not \"" + value + "\"";
          return false;
        }
        o.borderWidth = static_cast<int>(width);
      } else {
        o.borderColour = value;
      }
      break;
    case Id::Gif:
      // --gif0 asks for nothing and passes; only the switch turned on ends the reading.
      if (!on) break;
      reason = shown + ": GIF images are not written; leave it out for PNG files";
      return false;
    case Id::NoGhostscript: o.ghostscript = !on; break;
    case Id::Follow: o.follow = on; break;
    case Id::Batch: o.batch = on; break;
    case Id::Version: o.version = on; break;
    case Id::Help: o.help = on; break;
    case Id::Inert: break;
  }
  // Reached only when the value was accepted; a refused one returns earlier with its reason alone.
  if (!warning.empty()) warnings.push_back(shown + ": " + warning);
  return true;
}

}  // namespace

PreviewOptions DefaultPreviewOptions(PreviewFlavour flavour) {
  PreviewOptions o;
  if (flavour == PreviewFlavour::Dvipng) {
    // 100 pixels per inch with 4 dots per pixel means drawing at 400 dots per inch.
    o.resolution.pixelsPerInch = 100;
    o.resolution.defaultReduction = 4;
    o.crop = CropKind::Bbox;
  } else {
    // Must be set here, since the record itself starts at Bbox and the pagerast command takes any
    // crop but Page as a request for previews.
    o.crop = CropKind::Page;
  }
  return o;
}

bool ReadPreviewCommandLine(const std::vector<std::string>& words, PreviewFlavour flavour, PreviewOptions& o,
                            std::vector<std::string>& warnings, std::string& reason) {
  bool optionsEnded = false;
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    // The size test makes a lone "-" a file and lets word[1] be read below. After "--", a word
    // such as "-x" is a file too, "-x.dvi".
    if (optionsEnded || word.size() < 2 || word[0] != '-') {
      // A file: "-" is standard input, any other name without .dvi gets it.
      o.files.push_back(word == "-" || EndsWith(word, ".dvi") ? word : word + ".dvi");
      continue;
    }
    if (word == "--") {
      optionsEnded = true;
      continue;
    }
    const std::string_view bare = std::string_view(word).substr(word[1] == '-' ? 2 : 1);
    const Match match = MatchWord(bare);
    if (match.name == nullptr) {
      // With the other flavour the reading goes on at the next word, so in "-foo bar" the word bar
      // becomes the file bar.dvi.
      if (flavour == PreviewFlavour::Pagerast) {
        reason = "unknown option " + word;
        return false;
      }
      warnings.push_back("unknown option " + word);
      continue;
    }
    // The option as the user spelt it, without a glued value.
    const std::string shown = word.substr(0, word.size() - bare.size()) + match.name->word;
    std::string value = match.value;
    if (match.name->takesValue && !match.valueGlued) {
      // The next word is the value whatever it looks like: "-o -q" names the output "-q" and does
      // not set quiet.
      if (i + 1 >= words.size()) {
        reason = "option " + shown + " wants a value";
        return false;
      }
      // Moving i on keeps the value from being read again as a file or an option.
      value = words[++i];
    }
    if (!Apply(match.name->id, match.switchOn, shown, value, o, warnings, reason)) return false;
  }
  return true;
}

}  // namespace frontend
