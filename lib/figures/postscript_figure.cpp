// Ghostscript's command for one figure, its run, and its page read back.
#include "figures/postscript_figure.h"

#include <sys/wait.h>

#include <cmath>
#include <cstdio>

#include "base/byte_cursor.h"
#include "figures/child_process.h"
#include "figures/decoders.h"

namespace figures {

namespace {

// Fixed notation with six decimals, so no exponent can appear: 144 becomes "144.000000" and
// 0.00001 becomes "0.000010".
std::string Number(double value) {
  char text[64];
  snprintf(text, sizeof text, "%.6f", value);
  return text;
}

// The most a PNG of the raster's size can take: its RGBA samples and the
// filter byte of each row stored without compression, deflate's block
// headers, and room for the chunks around them.
size_t MostPngBytes(int32_t width, int32_t height) {
  // Width is widened before it is multiplied, so the product is not formed in 32 bits. For 100 by
  // 50 pixels, samples is (400 + 1) * 50 = 20050 and the limit 20050 + 20 + 1048576 = 1068646
  // bytes.
  const size_t samples = (static_cast<size_t>(width) * 4 + 1) * static_cast<size_t>(height);
  return samples + samples / 1000 + (1u << 20);
}

// The first line of Ghostscript's message, for the reason.
std::string FirstLine(const std::string& text) {
  // Leading blanks and empty lines are skipped. Text of nothing else gives "", which
  // DrawPostScript takes to mean there is no message to add.
  size_t start = text.find_first_not_of(" \n\r");
  if (start == std::string::npos) return "";
  size_t end = text.find('\n', start);
  std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
  // Each byte outside printable ASCII becomes one '?', so a UTF-8 letter shows as several.
  for (char& c : line)
    if (static_cast<unsigned char>(c) < ' ' || static_cast<unsigned char>(c) > '~') c = '?';
  return line.size() > 200 ? line.substr(0, 200) + "..." : line;
}

// Whether the output starts as a PNG of the size asked for: the signature
// and the header chunk's width and height.
bool IsPngOfSize(const std::string& output, int32_t width, int32_t height) {
  ByteCursor cursor(reinterpret_cast<const uint8_t*>(output.data()), output.size());
  const uint8_t* signature = cursor.Take(8);
  const uint32_t length = cursor.Unsigned(4);
  const uint32_t type = cursor.Unsigned(4);
  const uint32_t w = cursor.Unsigned(4), h = cursor.Unsigned(4);
  // Ok() is asked once, after all the reads, and must hold before the values count for anything. A
  // PNG header chunk is 13 bytes long.
  return cursor.Ok() && signature != nullptr && KindOfFigure(signature, 8) == FigureKind::kPng && length == 13 &&
         type == 0x49484452 /* IHDR */ && w == static_cast<uint32_t>(width) && h == static_cast<uint32_t>(height);
}

}  // namespace

std::vector<std::string> GhostscriptArguments(const PostScriptRequest& r) {
  // Each axis has its own resolution, so the box fills the raster even when the proportions
  // differ: 200 pixels over a box 100 bp wide give 200 * 72 / 100 = 144 dpi. The box must not be
  // empty, or this divides by zero; DrawPostScript checks that first.
  const double xDpi = r.width * 72.0 / (r.urx - r.llx), yDpi = r.height * 72.0 / (r.ury - r.lly);
  const std::string file = !r.path.empty() && r.path[0] == '/' ? r.path : "./" + r.path;
  // The page goes to standard output, so whatever the PostScript program prints is sent to
  // standard error; mixed in, it would spoil the PNG. The translation sits in Install, which runs
  // whenever the page device is set up, so it also holds after the figure sets the device again.
  return {r.program,
          "-dSAFER",
          "-dBATCH",
          "-dNOPAUSE",
          "-dQUIET",
          "-sstdout=%stderr",
          "-sDEVICE=pngalpha",
          "-r" + Number(xDpi) + "x" + Number(yDpi),
          "-g" + std::to_string(r.width) + "x" + std::to_string(r.height),
          "-dTextAlphaBits=4",
          "-dGraphicsAlphaBits=4",
          "-sOutputFile=-",
          "-c",
          "<</Install {" + Number(-r.llx) + " " + Number(-r.lly) + " translate}>> setpagedevice",
          "--",
          file};
}

// Checks the request before any process starts, then judges the run in order: how it ended, its
// exit status, the page's header, and last the full decoding. Each failing path sets error; kDrawn
// leaves it as it was.
PostScriptOutcome DrawPostScript(const PostScriptRequest& r, Raster& out, std::string& error) {
  out = Raster{};
  // The comparisons are negated so that a NaN corner, for which every comparison is false, is
  // refused too. The differences must also be finite because the resolutions are divided by them.
  if (!(r.urx > r.llx) || !(r.ury > r.lly) || !std::isfinite(r.urx - r.llx) || !std::isfinite(r.ury - r.lly)) {
    error = "the figure's box is empty";
    return PostScriptOutcome::kFailed;
  }
  if (!RasterSizeAllowed(r.width, r.height)) {
    Raster unused;  // the reason alone
    // The size was just refused, so this call fails before it allocates and only fills in error.
    AllocateRaster(r.width, r.height, unused, error);
    return PostScriptOutcome::kFailed;
  }
  if (r.path.empty()) {
    error = "no file to draw";
    return PostScriptOutcome::kFailed;
  }
  ChildRequest child;
  child.argv = GhostscriptArguments(r);
  child.seconds = r.seconds;
  child.outputLimit = MostPngBytes(r.width, r.height);
  const ChildResult run = RunChild(child);
  const std::string said = FirstLine(run.errors);
  switch (run.outcome) {
    case ChildOutcome::kNotFound:
      error = "Ghostscript (" + r.program + ") is not installed, or not on the PATH";
      return PostScriptOutcome::kNoGhostscript;
    // Shares its outcome with a missing program; only the text of error tells the two apart.
    case ChildOutcome::kNotStarted:
      error = "Ghostscript (" + r.program + ") could not be started";
      return PostScriptOutcome::kNoGhostscript;
    case ChildOutcome::kTooSlow:
      error = "Ghostscript did not finish within " + std::to_string(r.seconds) + " seconds; it was stopped";
      return PostScriptOutcome::kTooSlow;
    case ChildOutcome::kTooMuchOutput:
      error = "Ghostscript wrote more than the figure's picture can take";
      return PostScriptOutcome::kFailed;
    case ChildOutcome::kFinished: break;
  }
  // The exit status means something only after a normal exit, so WIFEXITED comes first; a run
  // ended by a signal counts as failed.
  if (!WIFEXITED(run.status) || WEXITSTATUS(run.status) != 0) {
    error = "Ghostscript failed" + (said.empty() ? std::string() : ": " + said);
    return PostScriptOutcome::kFailed;
  }
  // An exit status of 0 does not prove that a page was written, so the output itself is checked
  // before it is decoded.
  if (!IsPngOfSize(run.output, r.width, r.height)) {
    error = "Ghostscript drew no page of the size asked for" + (said.empty() ? std::string() : ": " + said);
    return PostScriptOutcome::kFailed;
  }
  std::string reason;
  if (!DecodePng(reinterpret_cast<const uint8_t*>(run.output.data()), run.output.size(), out, reason)) {
    error = "Ghostscript's page cannot be read: " + reason;
    return PostScriptOutcome::kFailed;
  }
  return PostScriptOutcome::kDrawn;
}

}  // namespace figures
