// The standard complaints about memory, missing fonts and checksums.
#include "base/complaints.h"

#include <climits>
#include <cstdio>

#include "base/report.h"

namespace {

// scaledSize / designSize in thousandths, rounded; a design size of 0 or an
// absurd ratio from a broken file saturates instead of overflowing.
int ScaledThousandths(int32_t scaledSize, int32_t designSize) {
  // Adding 0.5 before the cast truncates rounds a positive ratio: 3 over 2 gives 1500.5, hence
  // 1500. In floating point a zero design size yields an infinity, or NaN for 0 over 0.
  double mag = static_cast<double>(scaledSize) / static_cast<double>(designSize) * 1000.0 + 0.5;
  // Only NaN differs from itself.
  if (mag != mag) return 0;
  // The bounds come before the cast because converting a double outside int's range is undefined.
  if (mag >= static_cast<double>(INT_MAX)) return INT_MAX;
  if (mag <= static_cast<double>(INT_MIN)) return INT_MIN;
  return static_cast<int>(mag);
}

}  // namespace

void ComplainNoMemory(int size, const char* what) {
  // The -1 makes the report read errno, so call this before anything else can change it.
  ReportFatal(-1, "ran out of memory allocating %d bytes for %s", size, what);
}

void ComplainNoFont(const char* name, int32_t scaledSize, int32_t designSize,
                    const char* engine, const char* example) {
  char suffix[40] = "";
  if (scaledSize != designSize)
    snprintf(suffix, sizeof suffix, " scaled %d", ScaledThousandths(scaledSize, designSize));
  ReportError(0, -1, "no font for %s%s", name, suffix);
  // Both other branches end the run, so a caller that gets control back knows an example was
  // given.
  if (example != nullptr)
    ReportWarning("(wanted, e.g., \"%s\")", example);
  else if (engine != nullptr)
    ReportFatal(0, "(there are no fonts for the %s engine!)", engine);
  else
    ReportFatal(0, "(I cannot find any fonts!)");
}

void ComplainChecksum(const char* fontPath, int32_t dviChecksum, int32_t fontChecksum) {
  // Going through uint32_t keeps a negative checksum from being sign-extended in a wider long: -1
  // prints as 037777777777.
  ReportError(0, 0,
              "WARNING: TeX and I have different checksums for font\n\t\"%s\"\n\t"
              "Please notify your TeX maintainer\n\t(TFM checksum = 0%lo, my checksum = 0%lo)",
              fontPath, static_cast<unsigned long>(static_cast<uint32_t>(dviChecksum)),
              static_cast<unsigned long>(static_cast<uint32_t>(fontChecksum)));
}

void ComplainMissingFonts(int count) {
  ReportFatal(0, "%d missing font%s prevent%s output (sorry)", count, count > 1 ? "s" : "",
              count == 1 ? "s" : "");
}
