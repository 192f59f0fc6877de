// The font configuration file and the font search.
#include "fonts/font_search.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <string>

#include "base/report.h"
#include "base/running_program.h"
#include "drivers/registry.h"
#include "dvi/units.h"
#include "fonts/config_words.h"
#include "fonts/texlive_search.h"

namespace {

// One place to look for fonts, in file order.
struct FontEntry {
  FontEntry* next;
  const FontOps* type;
  char* pathTemplate;
  char* engine;  // null: every engine
  int slop;
  bool texLive;  // ask TeX Live's file search instead of expanding the template
};

constexpr const char* kDefaultConfig = "/usr/imports/lib/tex/fontdesc";
// The configuration installed with the programs, used when neither
// TEXFONTDESC nor the default file names one: first where it lies from
// the programs' own folder (share/pagerast beside bin/), so that an
// installation under any prefix, or moved, finds its own; then where the
// build meant to install it.
#ifdef PAGERAST_FONTDESC_FROM_PROGRAMS
constexpr const char* kConfigFromPrograms = PAGERAST_FONTDESC_FROM_PROGRAMS;
#else
constexpr const char* kConfigFromPrograms = "../share/pagerast/texlive.fontdesc";
#endif
#ifdef PAGERAST_INSTALLED_FONTDESC
constexpr const char* kConfiguredConfig = PAGERAST_INSTALLED_FONTDESC;
#else
constexpr const char* kConfiguredConfig = nullptr;
#endif
// A test's one place to look instead.
const char* installedConfigForTests = nullptr;
constexpr int kPathSize = 1024;
constexpr int kBaseNameSize = 256;
constexpr int kMaxLine = 510;
// Font files are opened without waiting for a FIFO's writer; the driver
// then refuses anything but a regular file.
constexpr int kFontOpenFlags = O_RDONLY | O_NONBLOCK | O_CLOEXEC;
constexpr int kMaxWords = 20;
// Slops beyond this are cut to it: a search tries 2 slop + 1 paths per
// entry, and no resolution is that far from another worth having.
constexpr int kMaxSlop = 1000;

bool initialised = false;
FontEntry* entries = nullptr;
FontEntry** entriesTail = &entries;

const char* configName = nullptr;  // while reading, for messages
int configLine = 0;
FILE* configFile = nullptr;        // while reading; a reset closes it

char firstPath[kPathSize];
char laterPath[kPathSize];
// Where a virtual font's path is expanded: a VF file is looked for before
// the real font files but is optional, so its paths never become the path
// a missing font's complaint names, nor count as a failed open that lets
// a fallback type serve.
char virtualPath[kPathSize];

[[noreturn]] void LineError(const char* message) {
  ReportFatal(0, "\"%s\", line %d: %s", configName, configLine, message);
}

// The decimal number at the start of text, as atoi reads it, but
// saturating instead of overflowing; negative values give 0.
int ParseSlop(const char* text) {
  while (isspace(static_cast<unsigned char>(*text))) ++text;
  bool negative = false;
  if (*text == '+' || *text == '-') negative = *text++ == '-';
  long value = 0;
  while (*text >= '0' && *text <= '9') {
    if (value <= kMaxSlop) value = value * 10 + (*text - '0');
    ++text;
  }
  if (negative) return 0;
  return value > kMaxSlop ? kMaxSlop : static_cast<int>(value);
}

void AddEntry(const FontOps* type, char* pathTemplate, char* engine, int slop, bool texLive = false) {
  auto* entry = static_cast<FontEntry*>(malloc(sizeof(FontEntry)));
  if (entry == nullptr) ReportFatal(-1, "out of memory for font configuration (sorry)");
  *entry = FontEntry{nullptr, type, pathTemplate, engine, slop, texLive};
  *entriesTail = entry;
  entriesTail = &entry->next;
}

// Reads one line into buf (kMaxLine + 1 bytes); false at the end of the
// file. The newline is dropped; a longer line is fatal.
bool ReadLine(FILE* file, char* buf) {
  int length = 0;
  int c;
  while ((c = getc(file)) != EOF && c != '\n') {
    if (length == kMaxLine) LineError("line too long");
    buf[length++] = static_cast<char>(c);
  }
  buf[length] = '\0';
  return c != EOF || length > 0;
}

// One entry per colon-separated element of value: element/suffix, or the
// suffix alone for an empty element.
void AddEnvEntries(const FontOps* type, char* engine, int slop, const char* value,
                   const char* suffix) {
  size_t suffixLength = strlen(suffix);
  const char* element = value;
  for (;;) {
    const char* colon = strchr(element, ':');
    size_t length = colon != nullptr ? static_cast<size_t>(colon - element) : strlen(element);
    size_t size = length + (length > 0 ? 1 : 0) + suffixLength + 1;
    auto* text = static_cast<char*>(malloc(size));
    if (text == nullptr) ReportFatal(-1, "out of memory while saving $%s", value);
    char* p = text;
    if (length > 0) {
      memcpy(p, element, length);
      p += length;
      *p++ = '/';
    }
    memcpy(p, suffix, suffixLength + 1);
    AddEntry(type, text, engine, slop);
    if (colon == nullptr) break;
    element = colon + 1;
  }
}

// A double cut to the int32 range, truncated; NaN gives 0.
int32_t SaturateToInt32(double x) {
  if (std::isnan(x)) return 0;
  if (x >= 2147483647.0) return INT32_MAX;
  if (x <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(x);
}

// The number a template's %d gives for the entry's type: the font's dots
// times the type's factor, kept far from the int limits so that number +/-
// slop cannot overflow.
int32_t ResolutionNumber(double dots, const FontOps* type) {
  int32_t number = SaturateToInt32(dots * type->resolutionFactor + 0.5);
  if (number > INT32_MAX / 2) number = INT32_MAX / 2;
  if (number < INT32_MIN / 2) number = INT32_MIN / 2;
  return number;
}

bool AppliesTo(const FontEntry* e, const char* engine) {
  return engine == nullptr || e->engine == nullptr || strcmp(engine, e->engine) == 0;
}

bool IsGlyphFileType(const FontOps* type) { return type == &PkOps || type == &GfOps; }

// The first outline entry after e for the engine, or null.
const FontEntry* NextOutlineEntry(const FontEntry* e, const char* engine) {
  for (e = e->next; e != nullptr; e = e->next)
    if (e->type == &Type1Ops && AppliesTo(e, engine)) return e;
  return nullptr;
}

// Where an outline entry tried ahead of its turn expands its path: a miss
// there leaves the paths of the search as they were.
char outlineAheadPath[kPathSize];

// Opens the font through the outline entry e ahead of its turn; null when
// e has no file for it or cannot draw it (said by the driver), with
// nothing else changed.
Font* OpenOutlineAhead(const FontEntry* e, const char* name, int32_t scaledSize, int32_t designSize,
                       double dots, bool rasters) {
  const int32_t number = ResolutionNumber(dots, e->type);
  int fd = -1;
  if (e->texLive) {
    char wanted[kPathSize];
    if (TexLiveFind(e->type, name, number, e->slop, false, outlineAheadPath, kPathSize, wanted, sizeof wanted))
      fd = open(outlineAheadPath, kFontOpenFlags);
  } else {
    ExpandPathTemplate(outlineAheadPath, e->pathTemplate, name, number);
    fd = open(outlineAheadPath, kFontOpenFlags);
  }
  if (fd < 0) return nullptr;
  Font* font = NewFont(e->type, outlineAheadPath, name, scaledSize, designSize, rasters ? FONT_RASTERS : 0);
  if (font == nullptr) {
    close(fd);
    return nullptr;
  }
  if (e->type->open(font, fd) != 0) {
    DiscardFont(font);
    return nullptr;
  }
  return font;
}

Font* SearchFont(const char* name, int32_t scaledSize, int32_t designSize, const char* engine,
                 const char** path, bool rasters, bool virtualFonts, bool mayMake = true) {
  if (!initialised) FontConfigInit(nullptr);

  double ratio = static_cast<double>(scaledSize) / static_cast<double>(designSize);
  double dots = TheConversion.magFactor * TheConversion.dpi * ratio;

  char* out = firstPath;
  bool failed = false;  // an open attempt has failed in this search
  const FontEntry* start = entries;
  // A font with no METAFONT source has no PK file in TeX Live's tree, and
  // looking for one there costs a walk of every PK directory at several
  // resolutions: it is first looked for in the outline entry after the
  // first TeX Live glyph entry, which is then not asked again.
  bool outlineConsidered = false;
  const FontEntry* outlineAsked = nullptr;
again:
  int fd = -1;
  const FontEntry* found = nullptr;
  for (const FontEntry* e = start; e != nullptr && fd < 0; e = e->next) {
    if (!AppliesTo(e, engine) || e == outlineAsked) continue;
    if (e->type->fallback != FontFallback::kNone && !failed) continue;
    if (e->type == &VfOps) {
      // A VF file not found is no failed attempt: the font is then looked
      // for as an ordinary one, and the path in messages stays that one's.
      if (!virtualFonts) continue;
      if (e->texLive) {
        char wanted[kPathSize];
        if (TexLiveFind(e->type, name, 0, 0, false, virtualPath, kPathSize, wanted, sizeof wanted))
          fd = open(virtualPath, kFontOpenFlags);
      } else {
        ExpandPathTemplate(virtualPath, e->pathTemplate, name, 0);
        fd = open(virtualPath, kFontOpenFlags);
      }
      if (fd >= 0) {
        out = virtualPath;
        found = e;
      }
      continue;
    }
    // A virtual font's own metrics come from its TFM file: glyph files
    // (types with a resolution) are not asked, nor made.
    if (!rasters && !virtualFonts && e->type->resolutionFactor != 0.0) continue;
    if (e->texLive && IsGlyphFileType(e->type) && !outlineConsidered) {
      outlineConsidered = true;
      const FontEntry* outline = NextOutlineEntry(e, engine);
      if (outline != nullptr && !TexLiveHasMetafontSource(name)) {
        outlineAsked = outline;
        if (Font* font = OpenOutlineAhead(outline, name, scaledSize, designSize, dots, rasters)) {
          snprintf(out, kPathSize, "%s", font->path);
          *path = out;
          return font;
        }
      }
    }
    const int32_t number = ResolutionNumber(dots, e->type);
    if (e->texLive) {
      char wanted[kPathSize];
      if (TexLiveFind(e->type, name, number, e->slop, mayMake, out, kPathSize, wanted, sizeof wanted)) {
        fd = open(out, kFontOpenFlags);
      }
      if (fd < 0) {
        // The file TeX Live was asked for stands for the path tried.
        if (out == firstPath) snprintf(firstPath, kPathSize, "%s", wanted);
        failed = true;
        out = laterPath;
      } else {
        found = e;
      }
      continue;
    }
    for (int i = 0; i <= e->slop; ++i) {
      ExpandPathTemplate(out, e->pathTemplate, name, number + i);
      if ((fd = open(out, kFontOpenFlags)) >= 0) break;
      failed = true;
      out = laterPath;
      if (i > 0) {
        ExpandPathTemplate(out, e->pathTemplate, name, number - i);
        if ((fd = open(out, kFontOpenFlags)) >= 0) break;
      }
    }
    if (fd >= 0) found = e;
  }

  if (fd < 0) {
    if (!failed) {
      *path = nullptr;
      errno = ENXIO;
    } else {
      *path = firstPath;
      errno = ENOENT;
    }
    return nullptr;
  }
  *path = out;

  Font* font = NewFont(found->type, out, name, scaledSize, designSize, rasters ? FONT_RASTERS : 0);
  if (font == nullptr) {
    close(fd);
    return nullptr;
  }
  errno = 0;
  if (found->type->open(font, fd) != 0) {
    int saved = errno;
    DiscardFont(font);
    // An outline font's entry opens the one map every font shares: a font
    // the map lacks, or whose outline cannot be drawn, is looked for in
    // the entries after it, where a fallback may serve.
    if (found->type == &Type1Ops) {
      failed = true;
      if (out == firstPath) out = laterPath;
      start = found->next;
      goto again;
    }
    errno = saved;
    return nullptr;
  }
  // The driver may name the file that serves (an outline font names its
  // outline, not its map).
  if (strcmp(font->path, out) != 0) snprintf(out, kPathSize, "%s", font->path);

  if (found->type->fallback != FontFallback::kNone) {
    ReportWarning("Warning: no font for %s", FontDisplayName(font));
    if (firstPath[0] != '\0') ReportWarning("(wanted, e.g., \"%s\")", firstPath);
    ReportWarning("I will substitute %s for the missing glyphs",
                  found->type->fallback == FontFallback::kBoxes ? "boxes" : "white space");
  }
  return font;
}

// Every kind of line starts with a type, an engine and a slop.
void NeedTypeEngineSlop(int count) {
  switch (count) {
    case 1: LineError("missing font typename");
    case 2: LineError("missing font spec (engine)");
    case 3: LineError("missing slop value");
    default: break;
  }
}

// Warns about words past the `needed` ones; the line's font type, or null
// after a warning when no type has its name.
const FontOps* LineFontType(const char* path, char** words, int count, int needed) {
  if (count > needed)
    ReportWarning("%s, line %d: warning: %d extra word(s) ignored", path, configLine, count - needed);
  const FontOps* type = FindFontType(words[1]);
  if (type == nullptr)
    ReportWarning("\"%s\", line %d: unknown font type \"%s\" ignored", path, configLine, words[1]);
  return type;
}

// "texlive TYPE ENGINE SLOP": TeX Live's file search finds the type's files.
void AddTexLiveEntry(const char* path, char** words, int count) {
  NeedTypeEngineSlop(count);
  const FontOps* type = LineFontType(path, words, count, 4);
  if (type == nullptr) return;
  if (!TexLiveSearches(type)) {
    ReportWarning("\"%s\", line %d: TeX Live has no %s files; line ignored", path, configLine, words[1]);
    return;
  }
  char* engine = strcmp(words[2], "*") == 0 ? nullptr : SaveString(words[2]);
  AddEntry(type, nullptr, engine, ParseSlop(words[3]), true);
}

}  // namespace

Font* NewFont(const FontOps* ops, const char* path, const char* name, int32_t scaledSize,
              int32_t designSize, int flags) {
  auto* font = static_cast<Font*>(calloc(1, sizeof(Font)));
  if (font == nullptr) {
    errno = ENOMEM;
    return nullptr;
  }
  double ratio = static_cast<double>(scaledSize) / static_cast<double>(designSize);
  font->flags = flags;
  font->ops = ops;
  font->path = SaveString(path);
  font->name = SaveString(name);
  font->scaledSize = scaledSize;
  font->designSize = designSize;
  font->magnification = SaturateToInt32(ratio * 1000.0 + 0.5);
  font->spaceThreshold = scaledSize / 6;
  font->backspaceThreshold = -4 * font->spaceThreshold;
  font->verticalThreshold = 5 * font->spaceThreshold;
  return font;
}

void DiscardFont(Font* font) {
  free(font->glyphs);
  free(font->path);
  free(font->name);
  free(font);
}

char* SaveString(const char* text) {
  size_t size = strlen(text) + 1;
  auto* copy = static_cast<char*>(malloc(size));
  if (copy == nullptr) ReportFatal(-1, "no room for %d bytes of string", static_cast<int>(size));
  memcpy(copy, text, size);
  return copy;
}

void FontConfigInit(const char* path) {
  if (initialised) ReportFatal(0, "attempt to reinit fonts");
  initialised = true;
  entries = nullptr;
  entriesTail = &entries;
  if (path == nullptr) path = getenv("TEXFONTDESC");
  if (path == nullptr) path = InstalledFontConfig();
  if (path == nullptr) path = kDefaultConfig;
  ReadFontConfig(path);
}

bool RasterSearchStartsWithTexLive(const char* engine) {
  if (!initialised) FontConfigInit(nullptr);
  for (const FontEntry* e = entries; e != nullptr; e = e->next) {
    if (!AppliesTo(e, engine) || e->type->fallback != FontFallback::kNone || e->type == &VfOps) continue;
    return e->texLive;
  }
  return false;
}

const char* InstalledFontConfig() {
  if (access(kDefaultConfig, F_OK) == 0) return nullptr;
  if (installedConfigForTests != nullptr)
    return access(installedConfigForTests, F_OK) == 0 ? installedConfigForTests : nullptr;
  static const std::string fromPrograms = BesideRunningProgram(kConfigFromPrograms);
  if (!fromPrograms.empty() && access(fromPrograms.c_str(), F_OK) == 0) return fromPrograms.c_str();
  if (kConfiguredConfig != nullptr && access(kConfiguredConfig, F_OK) == 0) return kConfiguredConfig;
  return nullptr;
}

void SetInstalledFontConfig(const char* path) { installedConfigForTests = path; }

namespace {

// Opens the configuration file without waiting on a FIFO, and refuses
// anything but a regular file (a directory would read as an empty
// configuration, a FIFO or terminal hang the run). The null device stands
// for an empty configuration.
FILE* OpenConfigFile(const char* path) {
  int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  struct stat st, null;
  if (fd < 0 || fstat(fd, &st) != 0) ReportFatal(-1, "cannot read font configuration file \"%s\"", path);
  bool isNull = S_ISCHR(st.st_mode) && stat("/dev/null", &null) == 0 && st.st_rdev == null.st_rdev;
  if (S_ISDIR(st.st_mode)) ReportFatal(EISDIR, "cannot read font configuration file \"%s\"", path);
  if (!S_ISREG(st.st_mode) && !isNull)
    ReportFatal(0, "cannot read font configuration file \"%s\": not a regular file", path);
  FILE* file = fdopen(fd, "rb");
  if (file == nullptr) ReportFatal(-1, "cannot read font configuration file \"%s\"", path);
  return file;
}

}  // namespace

void ReadFontConfig(const char* path) {
  FILE* file = OpenConfigFile(path);
  configName = path;
  configLine = 0;
  configFile = file;

  char line[kMaxLine + 1];
  char* words[kMaxWords];
  for (;;) {
    ++configLine;
    if (!ReadLine(file, line)) break;
    int count = SplitWords(line, words, kMaxWords);
    if (count < 0) LineError("too many words");
    if (count == 0) continue;
    bool isEnv;
    if (strcmp(words[0], "font") == 0)
      isEnv = false;
    else if (strcmp(words[0], "fontenv") == 0)
      isEnv = true;
    else if (strcmp(words[0], "texlive") == 0) {
      AddTexLiveEntry(path, words, count);
      continue;
    } else
      continue;

    NeedTypeEngineSlop(count);
    if (count == 4) LineError(isEnv ? "need environment variable" : "need pathname");
    if (count == 5 && isEnv) LineError("need suffix");
    const FontOps* type = LineFontType(path, words, count, isEnv ? 6 : 5);
    if (type == nullptr) continue;
    const char* value = nullptr;
    if (isEnv && (value = getenv(words[4])) == nullptr) continue;

    char* engine = strcmp(words[2], "*") == 0 ? nullptr : SaveString(words[2]);
    int slop = ParseSlop(words[3]);
    if (isEnv)
      AddEnvEntries(type, engine, slop, value, words[5]);
    else
      AddEntry(type, SaveString(words[4]), engine, slop);
  }
  fclose(file);
  configFile = nullptr;
  configName = nullptr;
}

void FontBaseName(const char* name, char* out, int size) {
  size_t keep = strlen(name);
  while (keep > 0 && name[keep - 1] >= '0' && name[keep - 1] <= '9') --keep;
  if (keep >= static_cast<size_t>(size))
    ReportFatal(0, "font name `%s' too long for %%b (sorry)", name);
  memcpy(out, name, keep);
  out[keep] = '\0';
}

void ExpandPathTemplate(char* out, const char* pathTemplate, const char* fontName, int number) {
  char base[kBaseNameSize];
  bool haveBase = false;
  char digits[16];
  bool haveDigits = false;
  int written = 0;

  auto put = [&](char c) {
    if (written >= kPathSize) ReportFatal(0, "font path `%s' too long (sorry)", pathTemplate);
    out[written++] = c;
  };
  auto putText = [&](const char* text) {
    while (*text != '\0') put(*text++);
  };

  for (const char* p = pathTemplate; *p != '\0'; ++p) {
    if (*p != '%') {
      put(*p);
      continue;
    }
    char escape = *++p;
    if (escape == '\0') {
      put('%');
      break;
    }
    switch (escape) {
      case 'f':
      case 'n':
      case 's':
        putText(fontName);
        break;
      case 'b':
        if (!haveBase) {
          FontBaseName(fontName, base, kBaseNameSize);
          haveBase = true;
        }
        putText(base);
        break;
      case 'd':
      case 'm':
        if (!haveDigits) {
          snprintf(digits, sizeof digits, "%d", number);
          haveDigits = true;
        }
        putText(digits);
        break;
      default:
        put(escape);
        break;
    }
  }
  put('\0');
}

Font* FindFont(const char* name, int32_t scaledSize, int32_t designSize, const char* engine,
               const char** path) {
  return SearchFont(name, scaledSize, designSize, engine, path, false, true);
}

Font* FindMetricFont(const char* name, int32_t scaledSize, int32_t designSize,
                     const char* engine, const char** path) {
  return SearchFont(name, scaledSize, designSize, engine, path, false, false);
}

Font* FindRasterFont(const char* name, int32_t scaledSize, int32_t designSize,
                     const char* engine, const char** path, bool mayMake) {
  return SearchFont(name, scaledSize, designSize, engine, path, true, false, mayMake);
}

void ResetFontConfig() {
  // Engines are shared by the entries of one line; free each copy once.
  for (FontEntry* e = entries; e != nullptr;) {
    FontEntry* next = e->next;
    free(e->pathTemplate);
    if (e->engine != nullptr) {
      for (FontEntry* later = next; later != nullptr; later = later->next)
        if (later->engine == e->engine) later->engine = nullptr;
      free(e->engine);
    }
    free(e);
    e = next;
  }
  entries = nullptr;
  entriesTail = &entries;
  initialised = false;
  // A fatal error in the middle of a file leaves it open.
  if (configFile != nullptr) fclose(configFile);
  configFile = nullptr;
}
