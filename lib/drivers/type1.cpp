// The "type1" font type: outline fonts drawn by FreeType, found through a
// font map.
//
// The entry's file is the map (psfonts.map format), read once per process
// while it stays the same file. type1_open_bytes looks the font's TFM name
// up in it and opens what the line names: the outline file, the encoding
// file if any, and the font's TFM file, each looked for beside the map and
// then through TeX Live's search. Widths come from the TFM file, so
// characters advance exactly as with glyph files. Each glyph's box and
// origin are those of FreeType's monochrome rendering at the font's size in
// dots, slanted and extended as the map line says, worked out from the
// hinted outline without rendering it (OutlineBox); the raster is rendered
// once, for a font opened for rasters: at getgly while the raster budget
// allows, else at rasterise; or, for a font drawn where painted, its
// outline is kept then and drawn by the painter that first needs it
// (lib/drivers/outline_drawing.h). The boxes of a font
// opened without rasters may be worked out ahead, on a thread of its own
// (StartGlyphBoxesAhead).
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_SIZES_H

#include "base/budgets.h"
#include "base/device.h"
#include "base/report.h"
#include "drivers/encoding_file.h"
#include "drivers/font_file.h"
#include "drivers/font_map.h"
#include "drivers/outline_drawing.h"
#include "drivers/outline_face.h"
#include "drivers/registry.h"
#include "drivers/type1_ahead.h"
#include "dvi/units.h"
#include "fonts/font_search.h"
#include "fonts/texlive_search.h"
#include "fonts/tfm.h"

namespace {

constexpr size_t kPathSize = 1024;
// Outline and encoding files beyond this are no fonts (base/budgets.h).
constexpr off_t kMaxSupportFile = budget::MaxOutlineFileBytes;
// Slants beyond a run of 2 per rise, and extensions outside 1/10 to 10,
// are no font's shape.
constexpr double kMaxSlant = 2.0;
constexpr double kMinExtend = 0.1;
constexpr double kMaxExtend = 10.0;

FT_Library library = nullptr;
bool libraryFailed = false;

struct BoxesAhead;

struct Type1Details {
  OutlineFace* outline;  // the outline file's face, shared with other fonts of it
  FT_Size size;          // this font's size of it, null until made
  FT_Matrix matrix;      // the map line's slant and extension
  bool transformed;      // matrix is not the identity
  int grid;              // dots of the grid the outline is hinted on (1: the dots)
  BoxesAhead* ahead;     // the glyphs' boxes being worked out ahead, or null
  TfmData tfm;
  bool warnedIndex;          // the bad char_info warning has been given
  bool warnedGlyph;          // a glyph FreeType could not give has been reported
  bool warnedDrawing;        // one it could not draw where it was painted (any thread)
  bool drawWherePainted;     // rasters are drawn where first painted (DrawGlyphsWherePainted)
  OutlineDrawing* drawings[256];  // the outlines kept for that, by code
  uint32_t glyphIndex[256];  // FreeType's glyph of each code; 0: none
};

// FreeType's text for an error code.
const char* FreeTypeText(FT_Error error) {
#undef FTERRORS_H_
#define FT_ERRORDEF(e, v, s) {e, s},
#define FT_ERROR_START_LIST {
#define FT_ERROR_END_LIST {0, nullptr}};
  static const struct {
    int code;
    const char* text;
  } kErrors[] =
#include FT_ERRORS_H
  for (const auto& e : kErrors)
    if (e.text != nullptr && e.code == error) return e.text;
  return "unknown FreeType error";
}

// The directory part of path, with its slash, into out; "" for none.
void DirectoryOf(const char* path, char* out) {
  const char* slash = strrchr(path, '/');
  size_t length = slash != nullptr ? static_cast<size_t>(slash - path) + 1 : 0;
  if (length >= kPathSize) length = 0;
  memcpy(out, path, length);
  out[length] = '\0';
}

// A file named by the map: beside the map first, then TeX Live's.
bool FindSupportFile(const char* mapPath, const char* name, TexLiveFile kind, char* out) {
  if (name[0] == '\0' || strchr(name, '/') != nullptr) {
    // A path names the file itself.
    if (snprintf(out, kPathSize, "%s", name) >= static_cast<int>(kPathSize)) return false;
    return name[0] != '\0' && access(out, R_OK) == 0;
  }
  char directory[kPathSize];
  DirectoryOf(mapPath, directory);
  if (snprintf(out, kPathSize, "%s%s", directory, name) < static_cast<int>(kPathSize) &&
      access(out, R_OK) == 0)
    return true;
  return TexLiveFindFile(kind, name, out, kPathSize);
}

// Reads a whole regular file; false with a warning naming it.
bool ReadSupportFile(const char* path, FontFileBytes* file) {
  int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0) {
    ReportWarning("cannot read %s: %s", path, strerror(errno));
    if (fd >= 0) close(fd);
    return false;
  }
  if (!S_ISREG(st.st_mode) || st.st_size > kMaxSupportFile) {
    close(fd);
    ReportWarning("%s: %s", path, S_ISREG(st.st_mode) ? "file too large" : "not a regular file");
    return false;
  }
  if (!ReadFontFile(fd, file)) {
    ReportWarning("cannot read %s: %s", path, strerror(errno));
    return false;
  }
  return true;
}

void EndBoxesAhead(Type1Details* details);
void WaitForFace(const OutlineFace* outline);

// Bytes of the outlines kept for drawing where painted, by every font.
int64_t outlineBytesKept = 0;

int64_t KeptOutlineBytes(const FT_Outline& outline) {
  return int64_t{sizeof(OutlineDrawing)} + int64_t{outline.n_points} * int64_t{sizeof(FT_Vector) + 1} +
         int64_t{outline.n_contours} * int64_t{sizeof(short)};
}

// Frees the outline kept for code, if any (no painter may be drawing it).
void ForgetDrawing(Type1Details* d, int code) {
  OutlineDrawing* drawing = d->drawings[code];
  if (drawing == nullptr) return;
  outlineBytesKept -= KeptOutlineBytes(drawing->outline);
  FreeOutlineDrawing(drawing);
  d->drawings[code] = nullptr;
}

void ReleaseDetails(Type1Details* details) {
  if (details == nullptr) return;
  EndBoxesAhead(details);
  for (int code = 0; code < 256; ++code) ForgetDrawing(details, code);
  if (details->size != nullptr) FT_Done_Size(details->size);
  ReleaseOutlineFace(details->outline);
  FreeTfm(&details->tfm);
  free(details);
}

// The open fails with the warning given: errno is cleared so that the
// caller's missing-font complaint adds no system text.
int Refuse(Type1Details* details) {
  ReleaseDetails(details);
  errno = 0;
  return -1;
}

// Each code's glyph: by name through the encoding, else through the
// font's own encoding. False when memory runs out.
bool IndexGlyphs(Type1Details* d, const Encoding* encoding) {
  FT_Face face = FaceOf(d->outline);
  if (encoding == nullptr) {
    for (FT_Encoding wanted : {FT_ENCODING_ADOBE_CUSTOM, FT_ENCODING_ADOBE_STANDARD,
                               FT_ENCODING_ADOBE_EXPERT, FT_ENCODING_ADOBE_LATIN_1})
      if (FT_Select_Charmap(face, wanted) == 0) break;
  }
  for (int code = 0; code < 256; ++code) {
    if (encoding == nullptr) {
      d->glyphIndex[code] = face->charmap != nullptr ? FT_Get_Char_Index(face, static_cast<FT_ULong>(code)) : 0;
      continue;
    }
    const char* name = encoding->names[code];
    if (strcmp(name, ".notdef") == 0) continue;
    const int64_t glyph = GlyphByName(d->outline, name);
    if (glyph < 0) return false;
    d->glyphIndex[code] = static_cast<uint32_t>(glyph);
  }
  return true;
}

// One warning for the characters of the TFM file the outline has no glyph
// for: they advance as TeX set them but are not drawn.
void WarnMissingGlyphs(const Font* font, const Type1Details* d, const Encoding* encoding) {
  int missing = 0, first = -1;
  for (int code = d->tfm.bc; code <= d->tfm.ec; ++code) {
    if (d->tfm.charInfo[4 * (code - d->tfm.bc)] == 0 || d->glyphIndex[code] != 0) continue;
    ++missing;
    // A name the font lacks says more than .notdef: it is named first.
    bool named = encoding != nullptr && strcmp(encoding->names[code], ".notdef") != 0;
    bool firstNamed = first >= 0 && encoding != nullptr && strcmp(encoding->names[first], ".notdef") != 0;
    if (first < 0 || (named && !firstNamed)) first = code;
  }
  if (missing == 0) return;
  char more[48] = "";
  if (missing > 1) snprintf(more, sizeof more, " and %d more", missing - 1);
  if (encoding != nullptr && strcmp(encoding->names[first], ".notdef") != 0)
    ReportWarning("%s has no glyph \"%s\" for character %d%s of %s; they are left blank", font->path,
                  encoding->names[first], first, more, font->name);
  else
    ReportWarning("%s has no glyph for character %d%s of %s; they are left blank", font->path, first, more,
                  font->name);
}

int type1_open_bytes(Font* font, const uint8_t* data, size_t size) {
  MapEntry entry;
  int line;
  const char* why;
  int found = FindMapEntry(data, size, font->name, &entry, &line, &why);
  if (found == 0) {
    // Not an outline font this map knows: the search goes on.
    errno = ENOENT;
    return -1;
  }
  if (found < 0) {
    ReportWarning("\"%s\", line %d: %s (font %s)", font->path, line, why, font->name);
    return Refuse(nullptr);
  }
  if (entry.fontFile[0] == '\0') {
    ReportWarning("\"%s\", line %d: no outline file for %s", font->path, line, font->name);
    return Refuse(nullptr);
  }
  const double emDots = font->scaledSize * TheConversion.pixelsPerUnit;
  const double maxEmDots = budget::MaxOutlineEmPapers * PaperRows(RunDevice());
  if (!(emDots > 0.0 && emDots <= maxEmDots)) {
    ReportWarning("%s: absurd size, %.0f dots to the em", font->name, emDots);
    return Refuse(nullptr);
  }
  if (!(std::fabs(entry.slant) <= kMaxSlant && entry.extend >= kMinExtend && entry.extend <= kMaxExtend)) {
    ReportWarning("\"%s\", line %d: absurd transform (SlantFont %g, ExtendFont %g)", font->path, line,
                  entry.slant, entry.extend);
    return Refuse(nullptr);
  }

  auto* d = static_cast<Type1Details*>(calloc(1, sizeof(Type1Details)));
  if (d == nullptr) return -1;

  // The TFM file: the widths.
  char path[kPathSize];
  char tfmName[kMapNameSize + 8];
  snprintf(tfmName, sizeof tfmName, "%s.tfm", font->name);
  FontFileBytes file;
  if (!FindSupportFile(font->path, tfmName, TexLiveFile::kTfm, path)) {
    ReportWarning("%s: no TFM file %s", font->name, tfmName);
    return Refuse(d);
  }
  if (!ReadSupportFile(path, &file)) return Refuse(d);
  int tfmResult = ReadTfm(file.data, file.size, &d->tfm, TfmTables::kWidths);
  free(file.data);
  if (tfmResult != 0 || d->tfm.ec > 255 || d->tfm.bc < 0) {
    ReportWarning("%s: damaged TFM file", path);
    return Refuse(d);
  }

  // The encoding, if the map line re-encodes the font.
  Encoding* encoding = nullptr;
  if (entry.encodingFile[0] != '\0') {
    if (!FindSupportFile(font->path, entry.encodingFile, TexLiveFile::kEncoding, path)) {
      ReportWarning("%s: cannot find the encoding file %s", font->name, entry.encodingFile);
      return Refuse(d);
    }
    if (!ReadSupportFile(path, &file)) return Refuse(d);
    encoding = static_cast<Encoding*>(malloc(sizeof(Encoding)));
    int result = encoding != nullptr ? ReadEncoding(file.data, file.size, encoding, &why) : -1;
    free(file.data);
    if (result != 0) {
      if (encoding != nullptr) ReportWarning("%s: %s", path, why);
      free(encoding);
      if (encoding == nullptr) {
        ReleaseDetails(d);
        return -1;
      }
      return Refuse(d);
    }
  }

  // The outline: the face already made from the file, or a new one.
  char outlinePath[kPathSize];
  if (!FindSupportFile(font->path, entry.fontFile, TexLiveFile::kType1, outlinePath)) {
    ReportWarning("%s: cannot find the outline file %s", font->name, entry.fontFile);
    free(encoding);
    return Refuse(d);
  }
  FT_Error error = 0;
  d->outline = FindOutlineFace(outlinePath);
  if (d->outline != nullptr) WaitForFace(d->outline);
  if (d->outline == nullptr) {
    if (!ReadSupportFile(outlinePath, &file)) {
      free(encoding);
      return Refuse(d);
    }
    if (library == nullptr && !libraryFailed && (error = FT_Init_FreeType(&library)) != 0) {
      libraryFailed = true;
      ReportWarning("FreeType cannot start: %s", FreeTypeText(error));
    }
    if (library == nullptr) {
      free(file.data);
      free(encoding);
      return Refuse(d);
    }
    FT_Face face = nullptr;
    error = FT_New_Memory_Face(library, file.data, static_cast<FT_Long>(file.size), 0, &face);
    if (error != 0) {
      free(file.data);
      ReportWarning("%s: %s", outlinePath, FreeTypeText(error));
      ReportWarning("(are you sure %s is a Type 1 font file?)", outlinePath);
      free(encoding);
      return Refuse(d);
    }
    d->outline = AddOutlineFace(outlinePath, file.data, face);
    if (d->outline == nullptr) {
      free(encoding);
      ReleaseDetails(d);
      errno = ENOMEM;
      return -1;
    }
  }
  FT_Face face = FaceOf(d->outline);
  error = FT_New_Size(face, &d->size);
  if (error == 0) error = FT_Activate_Size(d->size);
  // Outlines hinted on a grid of output pixels are hinted at the pixels'
  // size and then scaled up to dots.
  const int grid = RunDevice().outlineGrid > 1 ? RunDevice().outlineGrid : 1;
  if (error == 0)
    error = FT_Set_Char_Size(face, 0, static_cast<FT_F26Dot6>(std::lround(emDots / grid * 64.0)), 72, 72);
  if (error != 0) {
    ReportWarning("%s: %s", outlinePath, FreeTypeText(error));
    ReportWarning("(are you sure %s is a Type 1 font file?)", outlinePath);
    free(encoding);
    return Refuse(d);
  }
  d->transformed = entry.slant != 0.0 || entry.extend != 1.0;
  d->matrix = {static_cast<FT_Fixed>(std::lround(entry.extend * 65536.0)),
               static_cast<FT_Fixed>(std::lround(entry.slant * 65536.0)), 0, 0x10000};
  d->grid = grid;
  if (!IndexGlyphs(d, encoding)) {
    free(encoding);
    ReleaseDetails(d);
    errno = ENOMEM;
    return -1;
  }

  if (SetGlyphRange(font, d->tfm.bc, d->tfm.ec + 1) != 0) {
    free(encoding);
    ReleaseDetails(d);
    errno = ENOMEM;
    return -1;
  }
  // Messages and the font list name the outline file.
  free(font->path);
  font->path = SaveString(outlinePath);
  WarnMissingGlyphs(font, d, encoding);
  free(encoding);
  font->fileDesignSize = 0;
  font->checksum = 0;
  font->hppp = 0;
  font->vppp = 0;
  font->details = d;
  return 0;
}

// The map last read, kept for the process: every outline font of a run
// looks itself up in the same map, which is read again only when the file
// behind the descriptor is another one or has changed.
struct CachedMap {
  dev_t device;
  ino_t inode;
  off_t size;
  struct timespec modified;
  FontFileBytes bytes;
};
CachedMap cachedMap{};

bool IsCachedMap(const struct stat& st) {
  return cachedMap.bytes.data != nullptr && st.st_dev == cachedMap.device && st.st_ino == cachedMap.inode &&
         st.st_size == cachedMap.size && st.st_mtim.tv_sec == cachedMap.modified.tv_sec &&
         st.st_mtim.tv_nsec == cachedMap.modified.tv_nsec;
}

int type1_open(Font* font, int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
    return OpenFromFile(font, fd, type1_open_bytes);  // refused there
  if (!IsCachedMap(st)) {
    FontFileBytes file;
    if (!ReadFontFile(fd, &file)) return -1;
    free(cachedMap.bytes.data);
    cachedMap = CachedMap{st.st_dev, st.st_ino, st.st_size, st.st_mtim, file};
  } else {
    close(fd);
  }
  return type1_open_bytes(font, cachedMap.bytes.data, cachedMap.bytes.size);
}

// One axis of the pixel box FreeType's monochrome renderer gives an outline
// whose control box runs from low to high (26.6 fixed point): a pixel is in
// when the box covers its centre, rounding the lower edge's half up and the
// upper edge's half down; a box that would hold no pixel gets the one on
// the side the edges' remainders lean to.
void RoundAxis(FT_Pos low, FT_Pos high, long* first, long* end) {
  *first = static_cast<long>((low + 31) >> 6);
  *end = static_cast<long>((high + 32) >> 6);
  if (*first != *end) return;
  if (((low + 31) & 63) - 31 + ((high + 32) & 63) - 32 < 0)
    --*first;
  else
    ++*end;
}

// The box of the loaded glyph's raster, in pixels: left, bottom, right
// and top edges, as FreeType's monochrome rendering will make it.
struct PixelBox {
  long left, bottom, right, top;
  long Width() const { return right - left; }
  long Height() const { return top - bottom; }
};

PixelBox OutlineBox(FT_GlyphSlot slot) {
  FT_BBox cbox;
  FT_Outline_Get_CBox(&slot->outline, &cbox);
  PixelBox box;
  RoundAxis(cbox.xMin, cbox.xMax, &box.left, &box.right);
  RoundAxis(cbox.yMin, cbox.yMax, &box.bottom, &box.top);
  return box;
}

// An outline hinted on a grid of `grid` dots (at the size of that grid's
// cells) made the size it is in dots, its hinted edges then on the grid.
void ScaleToDots(FT_GlyphSlot slot, int grid) {
  if (grid <= 1) return;
  const FT_Matrix scale = {static_cast<FT_Fixed>(grid) * 0x10000, 0, 0, static_cast<FT_Fixed>(grid) * 0x10000};
  FT_Outline_Transform(&slot->outline, &scale);
}

// ---- boxes worked out ahead

// What a glyph's outline gave: FreeType's error, or the box.
struct BoxAhead {
  FT_Error error;
  PixelBox box;
};

// The work of a thread that loads every glyph of one font through the
// font's own face and size, lent to it: exactly the outlines getgly would
// load. Only the thread touches the face, and writes this record, until it
// is joined; the main thread waits for it (WaitForFace) before it touches
// the face again.
struct BoxesAhead {
  pthread_t thread;
  bool running;          // started, not yet joined
  bool usable;           // every box below was worked out
  OutlineFace* outline;  // the face lent, held while the thread runs
  FT_Size size;
  FT_Matrix matrix;
  bool transformed;
  int grid;
  bool wanted[256];      // the codes getgly will load the outline of
  uint32_t glyphIndex[256];
  BoxAhead boxes[256];
};

// The threads running, each with a face lent to it.
BoxesAhead* runningAhead[budget::MaxFontsLoadedAhead];
int runningCount = 0;

void* WorkOutBoxes(void* arg) {
  auto* a = static_cast<BoxesAhead*>(arg);
  FT_Face face = FaceOf(a->outline);
  const FT_Error sizeError = FT_Activate_Size(a->size);
  FT_Set_Transform(face, a->transformed ? &a->matrix : nullptr, nullptr);
  for (int code = 0; code < 256; ++code) {
    if (!a->wanted[code]) continue;
    BoxAhead& b = a->boxes[code];
    b.error = sizeError != 0 ? sizeError : FT_Load_Glyph(face, a->glyphIndex[code], FT_LOAD_TARGET_MONO);
    if (b.error == 0 && face->glyph->format != FT_GLYPH_FORMAT_OUTLINE) b.error = FT_Err_Invalid_Glyph_Format;
    if (b.error == 0) ScaleToDots(face->glyph, a->grid);
    if (b.error == 0) b.box = OutlineBox(face->glyph);
  }
  a->usable = true;
  return nullptr;
}

void Join(BoxesAhead* a) {
  if (!a->running) return;
  pthread_join(a->thread, nullptr);
  a->running = false;
  for (int i = 0; i < runningCount; ++i)
    if (runningAhead[i] == a) {
      runningAhead[i] = runningAhead[--runningCount];
      break;
    }
  ReleaseOutlineFace(a->outline);
  a->outline = nullptr;
}

// Waits for the thread the face is lent to, if any.
void WaitForFace(const OutlineFace* outline) {
  for (int i = 0; i < runningCount; ++i)
    if (runningAhead[i]->outline == outline) return Join(runningAhead[i]);
}

// Waits for the font's thread; its boxes, or null when there are none to
// take (getgly then loads the outlines itself).
const BoxesAhead* TakeBoxesAhead(Type1Details* d) {
  BoxesAhead* a = d->ahead;
  if (a == nullptr) return nullptr;
  Join(a);
  if (a->usable) return a;
  free(a);
  d->ahead = nullptr;
  return nullptr;
}

void EndBoxesAhead(Type1Details* d) {
  if (d->outline != nullptr) WaitForFace(d->outline);
  TakeBoxesAhead(d);
  free(d->ahead);
  d->ahead = nullptr;
}

// A glyph FreeType cannot give is reported for the first such glyph of
// the font only: a font at an absurd size or shape may have hundreds.
__attribute__((format(printf, 2, 3))) void WarnGlyphOnce(Type1Details* d, const char* format, ...) {
  if (d->warnedGlyph) return;
  d->warnedGlyph = true;
  va_list args;
  va_start(args, format);
  ReportErrorV(0, 0, format, args);
  va_end(args);
}

// Loads the code's hinted outline into the face's slot; false with a
// warning when FreeType cannot.
bool LoadOutline(const Font* font, Type1Details* d, int code) {
  // The face may serve other fonts too: this font's size and transform
  // are made its own first.
  WaitForFace(d->outline);
  FT_Face face = FaceOf(d->outline);
  FT_Error error = FT_Activate_Size(d->size);
  FT_Set_Transform(face, d->transformed ? &d->matrix : nullptr, nullptr);
  if (error == 0) error = FT_Load_Glyph(face, d->glyphIndex[code], FT_LOAD_TARGET_MONO);
  if (error == 0 && face->glyph->format != FT_GLYPH_FORMAT_OUTLINE) error = FT_Err_Invalid_Glyph_Format;
  if (error == 0) ScaleToDots(face->glyph, d->grid);
  if (error != 0) WarnGlyphOnce(d, "%s, glyph %d: %s", font->path, code, FreeTypeText(error));
  return error == 0;
}

// The glyph's box and origin from the loaded outline; false, with the box
// empty and a warning, for a box no raster of which may be made.
bool SetBox(const Font* font, Type1Details* d, Glyph* g, const PixelBox& box) {
  g->height = g->width = g->yOrigin = g->xOrigin = 0;
  const long width = box.Width(), height = box.Height();
  if (width <= 0 || height <= 0) return false;  // never from FreeType's rounding
  if (width > budget::MaxGlyphSide || height > budget::MaxGlyphSide ||
      (width + 7) / 8 * height > budget::MaxGlyphBytes) {
    WarnGlyphOnce(d, "%s, glyph %d: FreeType gave an unusable bitmap (%ld by %ld)", font->path, g->code,
                  width, height);
    return false;
  }
  g->height = static_cast<int32_t>(height);
  g->width = static_cast<int32_t>(width);
  // The reference pixel is the one just above the baseline, at the origin.
  g->yOrigin = static_cast<int32_t>(box.top - 1);
  g->xOrigin = static_cast<int32_t>(-box.left);
  return true;
}

// Renders the loaded outline into a new raster of the glyph's box. FreeType
// makes exactly that box; should it ever make another, its pixels are
// placed by their position, and ones outside the box dropped. A glyph
// FreeType cannot render is left blank with a warning. False only when
// memory runs out.
bool RenderRaster(const Font* font, Type1Details* d, Glyph* g) {
  const size_t rowBytes = static_cast<size_t>(g->width + 7) / 8;
  auto* raster = static_cast<uint8_t*>(calloc(rowBytes * static_cast<size_t>(g->height), 1));
  if (raster == nullptr) return false;
  g->raster = raster;
  g->rotation = 0;
  const FT_GlyphSlot slot = FaceOf(d->outline)->glyph;
  FT_Error error = FT_Render_Glyph(slot, FT_RENDER_MODE_MONO);
  if (error == 0 && (slot->bitmap.pixel_mode != FT_PIXEL_MODE_MONO ||
                     static_cast<unsigned>(std::abs(slot->bitmap.pitch)) < (slot->bitmap.width + 7) / 8))
    error = FT_Err_Invalid_Pixel_Size;
  if (error != 0) {
    WarnGlyphOnce(d, "%s, glyph %d: %s", font->path, g->code, FreeTypeText(error));
    return true;
  }
  const FT_Bitmap& b = slot->bitmap;
  const long left = -g->xOrigin, top = g->yOrigin + 1;
  auto sourceRow = [&](long row) {
    return b.pitch >= 0 ? b.buffer + static_cast<size_t>(b.pitch) * static_cast<size_t>(row)
                        : b.buffer + static_cast<size_t>(-b.pitch) * (b.rows - 1 - static_cast<size_t>(row));
  };
  if (slot->bitmap_left == left && slot->bitmap_top == top && b.width == static_cast<unsigned>(g->width) &&
      b.rows == static_cast<unsigned>(g->height)) {
    for (unsigned row = 0; row < b.rows; ++row) {
      uint8_t* to = raster + rowBytes * row;
      memcpy(to, sourceRow(row), rowBytes);
      if (b.width % 8 != 0) to[rowBytes - 1] &= static_cast<uint8_t>(0xff00u >> (b.width % 8));
    }
    return true;
  }
  for (long row = 0; row < g->height; ++row) {
    const long from = row + (slot->bitmap_top - top);
    if (from < 0 || from >= static_cast<long>(b.rows)) continue;
    const uint8_t* source = sourceRow(from);
    for (long column = 0; column < g->width; ++column) {
      const long x = column + left - slot->bitmap_left;
      if (x < 0 || x >= static_cast<long>(b.width) || (source[x / 8] & (0x80 >> (x % 8))) == 0) continue;
      raster[rowBytes * static_cast<size_t>(row) + static_cast<size_t>(column / 8)] |=
          static_cast<uint8_t>(0x80 >> (column % 8));
    }
  }
  return true;
}

// Gives the glyph a blank raster and keeps the outline loaded for it, to
// be drawn where the glyph is first painted (FinishDrawing). False only
// when memory runs out.
bool KeepForDrawing(const Font* font, Type1Details* d, Glyph* g) {
  const FT_Outline& outline = FaceOf(d->outline)->glyph->outline;
  const int64_t kept = KeptOutlineBytes(outline);
  if (outlineBytesKept + kept > budget::MaxOutlineBytesKept) return RenderRaster(font, d, g);
  auto* raster = static_cast<uint8_t*>(calloc(static_cast<size_t>(RasterBytesOf(g)), 1));
  // Moved so that the raster's bottom left corner is at the origin.
  const long dx = g->xOrigin * 64L, dy = (g->height - 1L - g->yOrigin) * 64;
  OutlineDrawing* drawing =
      raster != nullptr ? KeepOutline(outline, dx, dy, g->width, g->height, g->code) : nullptr;
  if (drawing == nullptr) {
    free(raster);
    return false;
  }
  drawing->raster = raster;
  drawing->font = font;
  outlineBytesKept += kept;
  ForgetDrawing(d, g->code);  // a glyph loaded again
  d->drawings[g->code] = drawing;
  g->raster = raster;
  g->rotation = 0;
  g->driverData = reinterpret_cast<uintptr_t>(drawing);
  return true;
}

// The glyph's raster, rendered now or kept for drawing where it is painted.
bool MakeRaster(const Font* font, Type1Details* d, Glyph* g) {
  return d->drawWherePainted ? KeepForDrawing(font, d, g) : RenderRaster(font, d, g);
}

int type1_getgly(Font* font, int lo, int hi) {
  auto* d = static_cast<Type1Details*>(font->details);
  const TfmData& tfm = d->tfm;
  const bool keep = (font->flags & FONT_RASTERS) != 0;
  const BoxesAhead* ahead = TakeBoxesAhead(d);
  // Rasters made here count against the budget once getgly returns;
  // past it a glyph is left for rasterise, where the budget refuses it.
  int64_t drawn = 0;
  for (int code = lo; code < hi; ++code) {
    Glyph* g = GlyphSlot(font, code);
    if (g == nullptr || code < tfm.bc || code > tfm.ec) continue;
    int widthIndex = tfm.charInfo[4 * (code - tfm.bc)];
    if (widthIndex == 0) continue;
    if (widthIndex >= tfm.nw) {
      if (!d->warnedIndex)
        ReportWarning("\"%s\", glyph %d: char_info points outside the TFM tables (ignored)", font->path,
                      code);
      d->warnedIndex = true;
      continue;
    }
    g->flags |= GLYPH_VALID;
    g->tfmWidth = tfm.widths[widthIndex];
    g->height = g->width = g->yOrigin = g->xOrigin = 0;
    // A character the outline lacks (warned of at open) advances, undrawn.
    if (d->glyphIndex[code] == 0) continue;
    PixelBox box;
    if (ahead != nullptr) {
      // The same outline, loaded by the font's own thread.
      const BoxAhead& b = ahead->boxes[code];
      if (b.error != 0) {
        WarnGlyphOnce(d, "%s, glyph %d: %s", font->path, code, FreeTypeText(b.error));
        continue;
      }
      box = b.box;
    } else {
      if (!LoadOutline(font, d, code)) continue;
      box = OutlineBox(FaceOf(d->outline)->glyph);
    }
    if (!SetBox(font, d, g, box) || !keep) continue;
    const int64_t bytes = RasterBytesOf(g);
    if (RasterBytesHeld() + drawn + bytes > budget::MaxRasterBytes) continue;
    if (!MakeRaster(font, d, g)) return -1;
    drawn += bytes;
  }
  return 0;
}

int type1_rasterise(Font* font, int lo, int hi) {
  auto* d = static_cast<Type1Details*>(font->details);
  for (int code = lo; code < hi; ++code) {
    Glyph* g = GlyphSlot(font, code);
    if (g == nullptr || (g->flags & GLYPH_VALID) == 0 || g->height <= 0 || g->width <= 0 ||
        g->raster != nullptr || d->glyphIndex[code] == 0)
      continue;
    // The outline loads as it did for the box; one that no longer does
    // leaves the glyph blank.
    if (!LoadOutline(font, d, code)) {
      g->raster = static_cast<uint8_t*>(calloc(static_cast<size_t>(RasterBytesOf(g)), 1));
      if (g->raster == nullptr) return -1;
      g->rotation = 0;
      continue;
    }
    if (!MakeRaster(font, d, g)) return -1;
  }
  return 0;
}

void type1_free(Font* font) {
  ReleaseDetails(static_cast<Type1Details*>(font->details));
  font->details = nullptr;
}

}  // namespace

bool StartGlyphBoxesAhead(Font* font) {
  if (font->ops != &Type1Ops || (font->flags & FONT_RASTERS) != 0 || font->details == nullptr) return false;
  auto* d = static_cast<Type1Details*>(font->details);
  if (d->ahead != nullptr) return false;
  // One thread a face; past the bound, the oldest is waited for.
  WaitForFace(d->outline);
  if (runningCount == budget::MaxFontsLoadedAhead) Join(runningAhead[0]);
  auto* a = static_cast<BoxesAhead*>(calloc(1, sizeof(BoxesAhead)));
  if (a == nullptr) return false;
  a->size = d->size;
  a->matrix = d->matrix;
  a->transformed = d->transformed;
  a->grid = d->grid;
  // The codes whose outline getgly loads: in the TFM file's range, with a
  // width and a glyph.
  const TfmData& tfm = d->tfm;
  for (int code = tfm.bc; code <= tfm.ec; ++code) {
    const int widthIndex = tfm.charInfo[4 * (code - tfm.bc)];
    a->wanted[code] = widthIndex != 0 && widthIndex < tfm.nw && d->glyphIndex[code] != 0;
  }
  memcpy(a->glyphIndex, d->glyphIndex, sizeof a->glyphIndex);
  a->outline = d->outline;
  HoldOutlineFace(a->outline);
  if (pthread_create(&a->thread, nullptr, WorkOutBoxes, a) != 0) {
    ReleaseOutlineFace(a->outline);
    free(a);
    return false;
  }
  a->running = true;
  runningAhead[runningCount++] = a;
  d->ahead = a;
  return true;
}

bool DrawGlyphsWherePainted(Font* font) {
  if (font->ops != &Type1Ops || (font->flags & FONT_RASTERS) == 0 || font->details == nullptr) return false;
  static_cast<Type1Details*>(font->details)->drawWherePainted = true;
  return true;
}

namespace {

// A glyph FreeType could not draw where it was painted: the font's first
// such glyph is reported there.
void DrawingFailed(const OutlineDrawing& drawing) {
  const auto* font = static_cast<const Font*>(drawing.font);
  auto* d = static_cast<Type1Details*>(font->details);
  if (std::atomic_ref<bool>(d->warnedDrawing).exchange(true)) return;
  ReportError(0, 0, "%s, glyph %d: %s", font->path, drawing.code, FreeTypeText(drawing.error));
}

}  // namespace

OutlineDrawing* PendingDrawing(const Font* font, const Glyph* glyph) {
  if (font->ops != &Type1Ops || glyph->raster == nullptr || glyph->driverData == 0) return nullptr;
  auto* drawing = reinterpret_cast<OutlineDrawing*>(glyph->driverData);
  // One drawn whole needs nothing more; one FreeType could not draw is
  // reported by the painter that paints it.
  if (drawing->raster != glyph->raster ||
      (drawing->drawn.load(std::memory_order_acquire) && drawing->error == 0))
    return nullptr;
  return drawing;
}

void FinishDrawing(OutlineDrawing* drawing) {
  if (drawing == nullptr) return;
  DrawOutline(drawing, library);
  if (drawing->error != 0) DrawingFailed(*drawing);
}

// Templates name the map file; its resolution number is the font's dots
// per inch, as for glyph files, though no file name needs it.
const FontOps Type1Ops = {"type1", FontFallback::kNone, 1.0, type1_open, type1_open_bytes,
                          type1_getgly, type1_rasterise, type1_free};
