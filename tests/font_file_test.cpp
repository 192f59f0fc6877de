// Opening fonts from bytes in memory: every driver gives the same font as
// from the file, refuses a bad file in the same words, and reading a font
// file whole handles descriptors of any kind.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <tuple>

#include "base/report.h"
#include "drivers/font_file.h"
#include "drivers/registry.h"
#include "dvi/units.h"
#include "fonts/font.h"
#include "fonts/font_search.h"
#include "support/build/pxl_writer.h"
#include "support/testutil.h"

namespace {

const uint8_t* Bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// Opens the bytes through the type's openBytes, as the file opens through
// pxlwrite::OpenFont; null (errno kept) when the open fails.
Font* OpenBytes(const FontOps& ops, const std::string& path, const std::string& bytes) {
  Font* font = NewFont(&ops, path.c_str(), "testfont", 10 << 16, 10 << 16, FONT_RASTERS);
  errno = 0;
  if (ops.openBytes(font, Bytes(bytes), bytes.size()) == 0) return font;
  int saved = errno;
  DiscardFont(font);
  errno = saved;
  return nullptr;
}

class FromMemory : public ::testing::Test {
 protected:
  void SetUp() override {
    ProgramName = "prog";
    saved_ = TheConversion;
    ConversionSetup(&TheConversion, 300, 1000, 25400000, 473628672, 1000);
  }
  void TearDown() override { TheConversion = saved_; }
  Conversion saved_{};
};

// What a driver sets in a font at open, and in a glyph with its metrics.
auto OpenedFields(const Font* f) {
  return std::tuple(f->checksum, f->fileDesignSize, f->hppp, f->vppp, f->minCode, f->endCode);
}
auto Metrics(const Glyph* g) {
  return std::tuple(g->flags, g->height, g->width, g->yOrigin, g->xOrigin, g->tfmWidth,
                    g->dviWidth, g->dx, g->dy);
}

// Every code's metrics and raster bytes agree, through the glyph cache;
// returns how many rasters were compared.
int ExpectSameGlyphs(Font* file, Font* memory) {
  EXPECT_EQ(OpenedFields(memory), OpenedFields(file));
  int rasters = 0;
  for (int32_t c = file->minCode; c < file->endCode && c < 256; ++c) {
    SCOPED_TRACE(c);
    Glyph* f = GlyphSlot(file, c) != nullptr ? GlyphSlot(file, c) : LoadGlyph(file, c);
    Glyph* m = GlyphSlot(memory, c) != nullptr ? GlyphSlot(memory, c) : LoadGlyph(memory, c);
    EXPECT_EQ(Metrics(m), Metrics(f));
    if ((f->flags & GLYPH_VALID) == 0 || f->height == 0 || f->width == 0) continue;
    const uint8_t* fr = GetRaster(f, file, 0);
    const uint8_t* mr = GetRaster(m, memory, 0);
    EXPECT_TRUE(fr != nullptr && mr != nullptr);
    if (fr == nullptr || mr == nullptr) continue;
    size_t size = static_cast<size_t>(f->height) * static_cast<size_t>((f->width + 7) / 8);
    EXPECT_EQ(memcmp(fr, mr, size), 0);
    ++rasters;
  }
  return rasters;
}

TEST_F(FromMemory, EveryDriverGivesTheFontItGivesFromTheFile) {
  struct Case {
    const FontOps* ops;
    const char* fixture;
    bool shapes;  // the type draws glyphs
  };
  const Case cases[] = {
      {&PkOps, "pk/cmr10.300pk", true},     {&PkOps, "pk/cmex10.360pk", true},
      {&GfOps, "gf/cmr10.300gf", true},     {&GfOps, "gf/cmmi7.300gf", true},
      {&PxlOps, "pxl/cmr10.1500pxl", true}, {&BoxOps, "tfm/cmr10.tfm", true},
      {&TfmOps, "tfm/cmsy10.tfm", false},   {&BlankOps, "tfm/cmti10.tfm", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fixture);
    std::string path = testutil::Fixture(c.fixture);
    Font* file = pxlwrite::OpenFont(*c.ops, path, true);
    ASSERT_NE(file, nullptr);
    std::string bytes = testutil::ReadFile(path);
    Font* memory = OpenBytes(*c.ops, path, bytes);
    ASSERT_NE(memory, nullptr);
    // The driver keeps nothing of the caller's bytes.
    bytes.assign(bytes.size(), '\xAA');
    int rasters = ExpectSameGlyphs(file, memory);
    if (c.shapes) {
      EXPECT_GT(rasters, 60);
    } else {
      EXPECT_EQ(rasters, 0);
    }
    FreeFont(file);
    FreeFont(memory);
  }
}

// A file each driver refuses gives the same report and errno from bytes as
// from the file.
TEST_F(FromMemory, RefusalsReadTheSameAsFromTheFile) {
  const std::string pk = testutil::ReadFile(testutil::Fixture("pk/cmr10.300pk"));
  const std::string gf = testutil::ReadFile(testutil::Fixture("gf/cmr10.300gf"));
  const std::string pxl = testutil::ReadFile(testutil::Fixture("pxl/cmr10.1500pxl"));
  const std::string tfm = testutil::ReadFile(testutil::Fixture("tfm/cmr10.tfm"));
  struct Case {
    const char* what;
    const FontOps* ops;
    std::string bytes;
    std::string warning;  // the first line of the report, or "" for none
  };
  const Case cases[] = {
      {"PK of 3 bytes", &PkOps, pk.substr(0, 3), "file is too small"},
      {"PK without its id", &PkOps, std::string(1, '\xF7') + "X" + pk.substr(2), "bad PK_ID"},
      {"PK cut inside a packet", &PkOps, pk.substr(0, 200), "PK file ends inside a packet"},
      {"GF of 49 bytes", &GfOps, gf.substr(0, 49), "file is too short"},
      {"GF without its trailer", &GfOps, gf.substr(0, gf.size() / 2), "cannot find postamble"},
      {"PXL of the wrong size", &PxlOps, pxl.substr(1), ""},
      {"TFM cut in its widths", &BoxOps, tfm.substr(0, 600), ""},
      {"empty TFM", &TfmOps, "", ""},
  };
  testutil::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string path = dir.File("bad");
    testutil::WriteFile(path, c.bytes);

    testing::internal::CaptureStderr();
    Font* file = pxlwrite::OpenFont(*c.ops, path, true);
    int fileErrno = errno;
    std::string fileReport = testing::internal::GetCapturedStderr();

    testing::internal::CaptureStderr();
    Font* memory = OpenBytes(*c.ops, path, c.bytes);
    int memoryErrno = errno;
    std::string memoryReport = testing::internal::GetCapturedStderr();

    EXPECT_EQ(file, nullptr);
    EXPECT_EQ(memory, nullptr);
    EXPECT_EQ(memoryReport, fileReport);
    EXPECT_EQ(memoryErrno, fileErrno);
    EXPECT_EQ(fileReport.substr(0, fileReport.find('\n') + 1),
              c.warning.empty() ? "" : "prog: " + c.warning + "\n");
  }
}

TEST(ReadFontFile, ReadsAFileOrAPipeToItsEndAndClosesIt) {
  const std::string big(70000, 'p');  // more than a pipe holds at once
  for (bool pipeInput : {false, true}) {
    SCOPED_TRACE(pipeInput ? "pipe" : "file");
    testutil::TempDir dir;
    int fd;
    pid_t writer = -1;
    if (pipeInput) {
      int fds[2];
      ASSERT_EQ(pipe(fds), 0);
      writer = fork();
      if (writer == 0) {
        close(fds[0]);
        for (size_t done = 0; done < big.size();) {
          ssize_t n = write(fds[1], big.data() + done, big.size() - done);
          if (n <= 0) _exit(1);
          done += static_cast<size_t>(n);
        }
        _exit(0);
      }
      close(fds[1]);
      fd = fds[0];
    } else {
      testutil::WriteFile(dir.File("f"), big);
      fd = open(dir.File("f").c_str(), O_RDONLY);
    }
    ASSERT_GE(fd, 0);
    FontFileBytes file;
    ASSERT_TRUE(ReadFontFile(fd, &file));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(file.data), file.size), big);
    EXPECT_EQ(fcntl(fd, F_GETFD), -1) << "descriptor left open";
    free(file.data);
    if (writer > 0) waitpid(writer, nullptr, 0);
  }

  FontFileBytes none;
  errno = 0;
  EXPECT_FALSE(ReadFontFile(-1, &none));
  EXPECT_EQ(errno, EBADF);
  EXPECT_EQ(none.data, nullptr);
}

}  // namespace
