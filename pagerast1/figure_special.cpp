// PSfile= specials: the special read, its box worked out at the device's
// resolution, its file found and its kind seen, all before the page ends.
#include "pagerast1/figure_special.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "base/printable_text.h"
#include "base/report.h"
#include "dvi/dvi_reader.h"
#include "figures/figure_box.h"
#include "figures/figure_file.h"
#include "figures/figure_search.h"
#include "figures/psfile_special.h"
#include "pagerast1/page_objects.h"
#include "pagerast1/pass_one.h"
#include "pagerast1/stream_writer.h"
#include "pagestream/format.h"

namespace pass1 {

namespace {

// Bytes of a figure's name (or of a reason) that a message shows.
constexpr size_t kShownNameBytes = 200;

// One tally serves every reason a figure is left out, so repeats are counted together whichever
// figure or cause they concern.
RepeatedWarning figureNotDrawn{"figure ... not drawn"};

void WarnNotDrawn(const std::string& name, const std::string& reason) {
  if (!ShowRepeatedWarning(&figureNotDrawn)) return;
  // The special may fail to read before its file name is known; the message then gives the reason
  // alone.
  if (name.empty())
    ReportWarning("warning: figure on page %ld not drawn: %s", static_cast<long>(Objects.page), reason.c_str());
  else
    ReportWarning("warning: figure \"%s\" on page %ld not drawn: %s", PrintableText(name, kShownNameBytes).c_str(),
                  static_cast<long>(Objects.page), PrintableText(reason, kShownNameBytes).c_str());
}

// The kind of picture the file holds, from its first bytes. Only a
// regular file is read: it is opened without waiting (a pipe or a device
// put in its place would block) and looked at once it is open.
bool KindOfFile(const std::string& path, uint32_t& kind, std::string& reason) {
  // On failure the check fills in the reason itself, and the caller passes that on in its warning.
  if (!figures::IsReadableRegularFile(path, reason)) return false;
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  struct stat st {};
  // The path is looked up a second time by open, so the type is taken from the descriptor, which
  // can no longer come to mean another file.
  if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    if (fd >= 0) close(fd);
    reason = "cannot read " + path + " as a regular file";
    return false;
  }
  uint8_t head[8] = {};
  const ssize_t got = read(fd, head, sizeof head);
  close(fd);
  // A failed read gives -1, which would turn into a huge size if cast as it is; it counts as no
  // bytes instead. A file shorter than eight bytes passes its true length.
  const size_t size = got > 0 ? static_cast<size_t>(got) : 0;
  using pagestream::FigureKindCode;
  // Translates the figure library's kinds into the codes the page stream carries. Each case is
  // spelled out, so a new kind needs a line here as well; kind keeps its old value when nothing
  // matches.
  switch (figures::KindOfFigure(head, size)) {
    case figures::FigureKind::kPng: kind = static_cast<uint32_t>(FigureKindCode::kPng); return true;
    case figures::FigureKind::kJpeg: kind = static_cast<uint32_t>(FigureKindCode::kJpeg); return true;
    case figures::FigureKind::kGif: kind = static_cast<uint32_t>(FigureKindCode::kGif); return true;
    case figures::FigureKind::kPostScript:
      kind = static_cast<uint32_t>(FigureKindCode::kPostScript);
      return true;
    case figures::FigureKind::kUnknown: break;
  }
  reason = "not a PNG, JPEG, GIF or PostScript file";
  return false;
}

// Written as a "not more than" test so that a NaN, which compares false, is refused too.
bool CoordinateFits(double bp) { return std::fabs(bp) <= pagestream::MaxFigureCoordinate; }

// Rounds to the nearest step of the stream's unit, halves away from zero. DoFigureSpecial has
// already held the value to CoordinateFits before the figure was kept.
int32_t CoordinateWord(double bp) {
  return static_cast<int32_t>(std::lround(bp * pagestream::FigureCoordinateUnit));
}

}  // namespace

// "a/b.dvi" gives "a", "b.dvi" gives "", and "/b.dvi" gives "/": cutting at a slash in first place
// would leave an empty string, which means the working folder.
std::string FolderOf(const char* dviName) {
  if (dviName == nullptr) return "";
  const std::string name(dviName);
  const size_t slash = name.rfind('/');
  if (slash == std::string::npos) return "";
  return slash == 0 ? "/" : name.substr(0, slash);
}

// Blanks before "ps:" are skipped. The word is looked for anywhere in the text, so a longer word
// containing "rotate" matches too.
bool IsRotatingPostScript(std::string_view text) {
  size_t start = 0;
  while (start < text.size() && (text[start] == ' ' || text[start] == '\t')) ++start;
  text.remove_prefix(start);
  return text.substr(0, 3) == "ps:" && text.find("rotate") != std::string_view::npos;
}

void WarnUnrotated() {
  static RepeatedWarning unrotated{"PostScript rotation not done ..."};
  if (ShowRepeatedWarning(&unrotated))
    ReportWarning("warning: PostScript rotation on page %ld not done; what it turns is drawn unrotated",
                  static_cast<long>(Objects.page));
}

// Every test that can refuse the figure comes before the push at the end, so a refused one leaves
// nothing on the page and gives its warning through WarnNotDrawn.
void DoFigureSpecial(std::string_view text) {
  figures::PsFileSpecial special;
  std::string reason;
  if (!figures::ReadPsFileSpecial(text, special, reason)) return WarnNotDrawn(special.file, reason);
  if (Settings.landscape != 0) return WarnNotDrawn(special.file, "figures are not drawn on turned pages");
  figures::DotBox box;
  if (!figures::FigureDots(special, Dvi.pos.hh, Dvi.pos.vv, Settings.device.dpi, box, reason))
    return WarnNotDrawn(special.file, reason);
  std::string path;
  if (!figures::FindFigureFile(special.file, Settings.figureFolder, path, reason))
    return WarnNotDrawn(special.file, reason);
  // It is the path found that is measured, not the name in the special, since the path is what the
  // record holds. This bound also keeps the length within 32 bits in WritePageFigures.
  if (path.size() > static_cast<size_t>(pagestream::MaxFigurePathLength))
    return WarnNotDrawn(special.file, "the path of its file is too long");
  uint32_t kind = 0;
  if (!KindOfFile(path, kind, reason)) return WarnNotDrawn(special.file, reason);
  if (!CoordinateFits(special.llx) || !CoordinateFits(special.lly) || !CoordinateFits(special.urx) ||
      !CoordinateFits(special.ury))
    return WarnNotDrawn(special.file, "its box is beyond the coordinates a figure may have");
  // An angle does not refuse the figure: it goes on to be placed, upright in its box.
  if (special.angle != 0) {
    static RepeatedWarning angled{"figure ... drawn unrotated"};
    if (ShowRepeatedWarning(&angled))
      ReportWarning("warning: figure \"%s\" on page %ld is drawn unrotated (its angle is %g)",
                    PrintableText(special.file, kShownNameBytes).c_str(), static_cast<long>(Objects.page), special.angle);
  }
  // The box is in dots from the current position, while the four corners stay in the special's own
  // coordinates until they are written.
  Objects.figures.push_back(PlacedFigure{box.left, box.top, box.width, box.height, kind, std::move(path),
                                         special.llx, special.lly, special.urx, special.ury});
}

void WritePageFigures(int64_t left, int64_t top) {
  for (const PlacedFigure& f : Objects.figures) {
    const int64_t figureLeft = f.left - left, figureTop = f.top - top;
    // The subtraction is done in 64 bits; a value that changes when narrowed does not fit.
    // 2147483648, for one, would come back as -2147483648.
    if (figureLeft != static_cast<int32_t>(figureLeft) || figureTop != static_cast<int32_t>(figureTop)) continue;
    const auto length = static_cast<int32_t>(f.path.size());
    // The order is fixed: the record's head with path length and kind, eight words, the path's
    // bytes, then padding. A reader can find the end of the path only from the length given here.
    WriteExtensionRecord(pagestream::FigureKind, static_cast<uint32_t>(length), f.kind);
    PutWord(static_cast<int32_t>(figureLeft));
    PutWord(static_cast<int32_t>(figureTop));
    PutWord(f.width);
    PutWord(f.height);
    PutWord(CoordinateWord(f.llx));
    PutWord(CoordinateWord(f.lly));
    PutWord(CoordinateWord(f.urx));
    PutWord(CoordinateWord(f.ury));
    PutBytes(f.path.data(), f.path.size());
    // Zeros fill the path up to whole groups of eight bytes, so that the next record starts on
    // such a boundary. A 13-byte path taking 2 groups gets 16 - 13 = 3 zeros.
    for (int32_t pad = pagestream::FigurePathPairs(length) * 8 - length; pad > 0; --pad) PutByte(0);
  }
  // Figures skipped above go as well, so none turns up on the next page.
  Objects.figures.clear();
}

}  // namespace pass1
