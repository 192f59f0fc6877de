// TeX Live's file search for fonts: kpathsea finds TFM, VF and glyph files
// where TeX Live keeps them, and runs mktexpk for a PK file not yet made.
#include "fonts/texlive_search.h"

#include <kpathsea/kpathsea.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <set>
#include <string>
#include <vector>

#include "base/budgets.h"
#include "base/device.h"
#include "base/report.h"
#include "base/running_program.h"
#include "fonts/font.h"
#include "fonts/font_maker.h"

namespace {

bool started = false;
bool ready = false;

// The METAFONT mode and base resolution kpathsea's glyph search is set up
// for, and whether a glyph file has been looked for since: kpathsea keeps
// a format's search path, with the mode's directories in it, from its
// first question on.
std::string searchMode;
int32_t searchModeDpi = 0;
bool glyphsAsked = false;

enum class Kind { kNone, kPk, kGf, kTfm, kVf, kMap };

// The map an outline font's entry reads.
constexpr const char* kFontMap = "psfonts.map";

Kind KindOf(const FontOps* type) {
  const char* name = type->name;
  if (strcmp(name, "pk") == 0) return Kind::kPk;
  if (strcmp(name, "gf") == 0) return Kind::kGf;
  if (strcmp(name, "vf") == 0) return Kind::kVf;
  if (strcmp(name, "type1") == 0) return Kind::kMap;
  for (const char* metric : {"tfm", "box", "blank", "invis"})
    if (strcmp(name, metric) == 0) return Kind::kTfm;
  return Kind::kNone;
}

// Gives kpathsea the device's METAFONT mode and its resolution, as TeX
// Live's own PK files of that mode are found and made: the PK tree's
// directories of the mode, and the base that magnifications count from.
void SetUpMode() {
  const Device& device = RunDevice();
  kpse_init_prog("PAGERAST", static_cast<unsigned>(device.modeDpi), device.mfMode, nullptr);
  searchMode = device.mfMode;
  searchModeDpi = device.modeDpi;
}

// A program may learn its device's mode after it has set TeX Live's search
// up (the second pass reads it from the page stream, after the set-up that
// runs while the first pass looks for its fonts): the search follows the
// device until the first glyph file is looked for. The mode stays that one
// for the rest of the process.
void FollowDeviceMode() {
  const Device& device = RunDevice();
  if (!glyphsAsked && (device.modeDpi != searchModeDpi || searchMode != device.mfMode)) SetUpMode();
  glyphsAsked = true;
}

// Sets kpathsea up once; false when it cannot be.
bool Start() {
  if (started) return ready;
  started = true;
  // kpathsea reads its configuration, texmf.cnf, for the program
  // "pagerast"; it wants the running program's file, and ends the process
  // when argv[0] does not lead to it, so it is given the file itself.
  static const std::string self = RunningProgramFile();
  if (self.empty()) return false;
  kpse_set_program_name(self.c_str(), "pagerast");
  SetUpMode();
  ready = true;
  return true;
}

// Whether the user lets mktexpk run (MKTEXPK=0 says no).
bool MakingAllowed() {
  char* value = kpse_var_value("MKTEXPK");
  bool allowed = value == nullptr || strcmp(value, "0") != 0;
  free(value);
  return allowed;
}

// Whether METAFONT can make the font. A font with no source (the URW
// clones, Latin Modern, cm-super) is no work for mktexpk: its outline is
// drawn directly by a type1 entry, and a run of mktexpk that can only
// fail would cost a fraction of a second for every font and size.
bool HasMetafontSource(const char* name) {
  char* source = kpse_find_file(name, kpse_mf_format, false);
  free(source);
  return source != nullptr;
}

bool Copy(const char* path, char* out, size_t size) {
  size_t length = strlen(path);
  if (length >= size) return false;
  memcpy(out, path, length + 1);
  return true;
}

// A glyph file of the font at a resolution within slop of dpi; null when
// there is none. TeX Live's search never runs mktexpk itself: MakeGlyph
// does, where the run can be watched.
char* FindGlyph(Kind kind, const char* name, int32_t dpi, int slop) {
  kpse_file_format_type format = kind == Kind::kPk ? kpse_pk_format : kpse_gf_format;
  kpse_set_program_enabled(format, false, kpse_src_cmdline);
  kpse_glyph_file_type glyph{};
  char* found = kpse_find_glyph(name, static_cast<unsigned>(dpi), format, &glyph);
  if (found == nullptr) return nullptr;
  // Files found at kpathsea's fallback resolutions, or of its fallback
  // font, are another size or another font: not this one.
  long apart = static_cast<long>(glyph.dpi) - dpi;
  bool sameFont = glyph.source == kpse_glyph_source_normal || glyph.source == kpse_glyph_source_alias ||
                  glyph.source == kpse_glyph_source_maketex;
  if (!sameFont || apart > slop || apart < -slop) {
    free(found);
    return nullptr;
  }
  return found;
}

// The seconds mktexpk may take for one file: PAGERAST_MAKE_SECONDS, or
// the budget's.
unsigned MakeSeconds() {
  unsigned seconds = budget::FontMakeSeconds;
  if (const char* text = getenv("PAGERAST_MAKE_SECONDS")) {
    long value = strtol(text, nullptr, 10);
    if (value > 0 && value < 86400) seconds = static_cast<unsigned>(value);
  }
  return seconds;
}

// Every font and resolution mktexpk was run for in this run, with the file
// it made ("" when it made none): neither is asked of it twice.
struct MakeAttempt {
  std::string name;
  int32_t dpi;
  std::string made;
};
std::vector<MakeAttempt> attempts;
int failedMakes = 0;
bool makesSpent = false;  // the budget of mktexpk runs is used up

// The PK file mktexpk makes for the font, or null; a run whose mktexpk
// does not finish in time is stopped.
char* MakeGlyph(const char* name, int32_t dpi, const char* wanted) {
  for (const MakeAttempt& a : attempts)
    if (a.dpi == dpi && a.name == name) return a.made.empty() ? nullptr : strdup(a.made.c_str());
  if (attempts.size() >= static_cast<size_t>(budget::MaxFontMakes)) {
    if (!makesSpent)
      ReportWarning("mktexpk has been run for %d fonts; no more are made in this run", budget::MaxFontMakes);
    makesSpent = true;
    return nullptr;
  }
  std::string made;
  // In the mode the search looks in, so that the file made is found again.
  const MktexpkRequest request{name, static_cast<unsigned>(dpi), static_cast<unsigned>(searchModeDpi),
                               searchMode.c_str(), MakeSeconds()};
  const MakeOutcome outcome = RunMktexpk(request, made);
  if (outcome == MakeOutcome::kTooSlow)
    ReportFatal(0, "mktexpk did not finish %s in time; stopped (PAGERAST_MAKE_SECONDS sets the limit)", wanted);
  if (outcome != MakeOutcome::kMade) {
    made.clear();
    ++failedMakes;
  }
  attempts.push_back({name, dpi, made});
  return made.empty() ? nullptr : strdup(made.c_str());
}

// Names refused so far, each reported once (and, past the budget of
// repeated warnings, counted).
std::set<std::string> refusedNames;
RepeatedWarning refusals{"refusing the font name"};

// Refuses a name TeX Live must not see, with one warning per name.
bool Refused(const char* name) {
  if (IsTexFontName(name)) return false;
  if (refusedNames.insert(name).second && ShowRepeatedWarning(&refusals)) {
    std::string shown(name);
    for (char& c : shown)
      if (c < ' ' || c > '~') c = '?';
    ReportWarning("refusing the font name '%s' (not a TeX font name: letters, digits and _ . + - only)",
                  shown.c_str());
  }
  return true;
}

}  // namespace

bool TexLiveSearches(const FontOps* type) { return KindOf(type) != Kind::kNone; }

bool IsTexFontName(const char* name) {
  auto plain = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); };
  if (!plain(name[0])) return false;
  for (const char* p = name + 1; *p != '\0'; ++p)
    if (!plain(*p) && *p != '_' && *p != '.' && *p != '+' && *p != '-') return false;
  return true;
}

bool TexLiveSetUp() {
  if (!Start()) return false;
  // kpathsea reads texmf.cnf and the ls-R file name databases at the
  // first question it is asked that needs them; one is asked now.
  kpse_cnf_get("MKTEXPK");
  return true;
}

bool TexLiveHasMetafontSource(const char* name) {
  // Only a name of the characters TeX font names are made of is asked
  // about: kpathsea would expand a "$" or "~" in it.
  if (!IsTexFontName(name)) return true;
  if (!Start()) return true;
  return HasMetafontSource(name);
}

int TexLiveFailedMakes() { return failedMakes; }

bool TexLiveFind(const FontOps* type, const char* name, int32_t dpi, int slop, bool mayMake, char* out,
                 size_t size, char* wanted, size_t wantedSize) {
  const Kind kind = KindOf(type);
  const bool glyphs = kind == Kind::kPk || kind == Kind::kGf;
  if (glyphs)
    snprintf(wanted, wantedSize, "%s.%d%s", name, dpi, type->name);
  else if (kind == Kind::kMap)
    snprintf(wanted, wantedSize, "%s", kFontMap);
  else
    snprintf(wanted, wantedSize, "%s.%s", name, kind == Kind::kVf ? "vf" : "tfm");
  // An empty name, or one that is a path, is not for TeX Live to look up,
  // nor a resolution kpathsea cannot be asked for.
  if (name[0] == '\0' || strchr(name, '/') != nullptr || kind == Kind::kNone) return false;
  if (glyphs && (dpi <= 0 || dpi > 100000)) return false;
  if (Refused(name) || !Start()) return false;

  char* found = nullptr;
  if (glyphs) {
    FollowDeviceMode();
    found = FindGlyph(kind, name, dpi, slop);
    if (found == nullptr && kind == Kind::kPk && mayMake && MakingAllowed() && HasMetafontSource(name)) {
      const int failedBefore = failedMakes;
      const size_t attemptsBefore = attempts.size();
      found = MakeGlyph(name, dpi, wanted);
      if (found != nullptr && attempts.size() > attemptsBefore)
        ReportWarning("made %s", found);
      else if (failedMakes > failedBefore)
        ReportWarning("mktexpk could not make %s", wanted);
    }
  } else if (kind == Kind::kMap) {
    // One map serves every outline font; the driver looks the font up. It
    // is looked for once per process.
    static char* mapPath = nullptr;
    static bool mapAsked = false;
    if (!mapAsked) mapPath = kpse_find_file(kFontMap, kpse_fontmap_format, false);
    mapAsked = true;
    if (mapPath == nullptr || !Copy(mapPath, out, size)) return false;
    return true;
  } else {
    // Never make a TFM file: a font TeX used has one.
    found = kpse_find_file(name, kind == Kind::kVf ? kpse_vf_format : kpse_tfm_format, false);
  }
  if (found == nullptr) return false;
  bool fits = Copy(found, out, size);
  free(found);
  return fits;
}

bool TexLiveFindFile(TexLiveFile kind, const char* name, char* out, size_t size) {
  if (!IsTexFontName(name) || !Start()) return false;
  kpse_file_format_type format = kind == TexLiveFile::kTfm     ? kpse_tfm_format
                                 : kind == TexLiveFile::kType1 ? kpse_type1_format
                                                               : kpse_enc_format;
  char* found = kpse_find_file(name, format, false);
  if (found == nullptr) return false;
  bool fits = Copy(found, out, size);
  free(found);
  return fits;
}

bool TexLiveFindFigure(const char* name, char* out, size_t size) {
  if (name[0] == '\0' || !Start()) return false;
  char* found = kpse_find_file(name, kpse_pict_format, false);
  if (found == nullptr) return false;
  bool fits = Copy(found, out, size);
  free(found);
  return fits;
}
