// Checks that the committed real-data fixtures are whole and consistent:
// every file is present with the right magic, every document's fonts
// have glyph files at the resolution the renderer will ask for, and the
// documents have the properties their names promise.  dvitype, when
// installed, must read every DVI file without complaint.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "support/testutil.h"

namespace {

using testutil::Fixture;
using testutil::ReadFile;

bool Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

uint32_t BE(const std::string& s, size_t at, int bytes) {
  uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) v = v << 8 | static_cast<unsigned char>(s.at(at + static_cast<size_t>(i)));
  return v;
}

struct FontDef {
  uint32_t number;
  uint32_t scaled;
  uint32_t design;
  std::string name;
};

// What a DVI postamble says about its document.
struct Postamble {
  uint32_t mag = 0;
  uint32_t maxHeight = 0;  // height plus depth of the tallest page
  uint32_t maxWidth = 0;
  uint32_t pages = 0;
  std::vector<FontDef> fonts;
  std::vector<int32_t> count0;  // \count0 of each page, first page first
};

// A minimal postamble reader for well-formed files (TeX's own output).
Postamble ReadPostamble(const std::string& dvi) {
  Postamble p;
  size_t end = dvi.size();
  while (end > 0 && static_cast<unsigned char>(dvi[end - 1]) == 223) --end;
  EXPECT_GE(dvi.size() - end, 4u) << "fewer than four trailing 223 bytes";
  EXPECT_EQ(static_cast<unsigned char>(dvi.at(end - 6)), 249) << "no post_post";
  size_t q = BE(dvi, end - 5, 4);
  EXPECT_EQ(static_cast<unsigned char>(dvi.at(q)), 248) << "no post";
  p.mag = BE(dvi, q + 13, 4);
  p.maxHeight = BE(dvi, q + 17, 4);
  p.maxWidth = BE(dvi, q + 21, 4);
  p.pages = BE(dvi, q + 27, 2);
  size_t i = q + 29;
  while (static_cast<unsigned char>(dvi.at(i)) != 249) {
    int op = static_cast<unsigned char>(dvi.at(i));
    if (op < 243 || op > 246) {
      ADD_FAILURE() << "opcode " << op << " in postamble";
      break;
    }
    int k = op - 242;
    FontDef f;
    f.number = BE(dvi, i + 1, k);
    i += 1 + static_cast<size_t>(k);
    f.scaled = BE(dvi, i + 4, 4);
    f.design = BE(dvi, i + 8, 4);
    size_t a = static_cast<unsigned char>(dvi.at(i + 12));
    size_t l = static_cast<unsigned char>(dvi.at(i + 13));
    f.name = dvi.substr(i + 14 + a, l);
    i += 14 + a + l;
    p.fonts.push_back(f);
  }
  // Walk the pages backwards through the bop chain.
  uint32_t bop = BE(dvi, q + 1, 4);
  while (bop != 0xFFFFFFFFu && p.count0.size() <= p.pages) {
    EXPECT_EQ(static_cast<unsigned char>(dvi.at(bop)), 139) << "no bop at " << bop;
    p.count0.insert(p.count0.begin(), static_cast<int32_t>(BE(dvi, bop + 1, 4)));
    bop = BE(dvi, bop + 41, 4);
  }
  return p;
}

// The resolution number a search asks for: trunc(dots + 0.5).
int WantedDpi(const Postamble& p, const FontDef& f) {
  double dots = 300.0 * (p.mag / 1000.0) * (static_cast<double>(f.scaled) / f.design);
  return static_cast<int>(dots + 0.5);
}

// The glyph file found with slop 2 (wanted, +1, -1, +2, -2), or "".
std::string FindGlyphFile(const std::string& dir, const std::string& name, int dpi,
                          const std::string& suffix) {
  for (int i = 0; i <= 2; ++i) {
    for (int d : {dpi + i, dpi - i}) {
      std::string path = Fixture(dir + "/" + name + "." + std::to_string(d) + suffix);
      if (Exists(path)) return path;
    }
  }
  return "";
}

struct Document {
  const char* path;  // relative to the fixture directory
  uint32_t pages;
};

const Document kDocuments[] = {
    {"dvi/fonts.dvi", 3},  {"dvi/rules.dvi", 2}, {"dvi/unused.dvi", 1},
    {"dvi/missing.dvi", 1}, {"dvi/landscape.dvi", 2}, {"dvi/tall.dvi", 1},
    {"dvi/long.dvi", 20},  {"dvi/magnified.dvi", 2}, {"dvi/nopk.dvi", 1},
    {"dvi/undefined.dvi", 1}, {"dvi/magstep2.dvi", 1}, {"../../sample/sample.dvi", 1},
};

// Sizes that exist only as metrics, on purpose.
bool NoGlyphsWanted(const std::string& name, int dpi) { return name == "cmr10" && dpi == 622; }

const char* const kCoreFonts[] = {"cmr10", "cmbx10", "cmsl10", "cmti10", "cmmi10", "cmsy10",
                                  "cmex10", "cmr7",  "cmr5",   "cmmi7",  "cmsy7"};

TEST(Fixtures, FilesHaveTheirMagic) {
  for (const auto& doc : kDocuments) {
    SCOPED_TRACE(doc.path);
    std::string dvi = ReadFile(Fixture(doc.path));
    ASSERT_GT(dvi.size(), 15u);
    EXPECT_EQ(static_cast<unsigned char>(dvi[0]), 247);
    EXPECT_EQ(static_cast<unsigned char>(dvi[1]), 2);
    EXPECT_EQ(dvi.substr(15, static_cast<unsigned char>(dvi[14])), " TeX output 1970.01.01:0000");
  }
  for (const char* name : kCoreFonts) {
    SCOPED_TRACE(name);
    std::string tfm = ReadFile(Fixture(std::string("tfm/") + name + ".tfm"));
    ASSERT_GE(tfm.size(), 24u);
    EXPECT_EQ(BE(tfm, 0, 2) * 4, tfm.size()) << "TFM length word disagrees with the file";
    std::string pk = ReadFile(Fixture(std::string("pk/") + name + ".300pk"));
    ASSERT_GE(pk.size(), 2u);
    EXPECT_EQ(static_cast<unsigned char>(pk[0]), 247);
    EXPECT_EQ(static_cast<unsigned char>(pk[1]), 89);
    // TFM and PK must describe the same font.
    EXPECT_EQ(BE(pk, 3 + static_cast<unsigned char>(pk[2]) + 4, 4), BE(tfm, 24, 4))
        << "PK checksum differs from TFM";
  }
  for (const char* gfName : {"cmr10.300gf", "cmbx10.300gf", "cmmi10.300gf", "cmr10.360gf"}) {
    SCOPED_TRACE(gfName);
    std::string gf = ReadFile(Fixture(std::string("gf/") + gfName));
    ASSERT_GE(gf.size(), 2u);
    EXPECT_EQ(static_cast<unsigned char>(gf[0]), 247);
    EXPECT_EQ(static_cast<unsigned char>(gf[1]), 131);
  }
  // Sizes for runs with the first pass's -m option.
  for (const char* pk : {"cmr10.600pk", "cmsl10.360pk", "cmsl10.600pk"})
    EXPECT_TRUE(Exists(Fixture(std::string("pk/") + pk))) << pk;
  for (const char* conf : {"fontdesc.in", "fontdesc-gf.in", "fontdesc-box.in"}) {
    std::string text = ReadFile(Fixture(conf));
    EXPECT_NE(text.find("@FIXTURES@"), std::string::npos) << conf;
  }
  EXPECT_TRUE(Exists(Fixture("../../sample/fontdesc")));
}

// Every font a document defines (except the deliberately missing one)
// has a TFM file and PK and GF files within the slop of the wanted size;
// the sample's own font folder holds exactly what the sample needs.
TEST(Fixtures, DocumentsFindTheirFonts) {
  for (const auto& doc : kDocuments) {
    SCOPED_TRACE(doc.path);
    Postamble p = ReadPostamble(ReadFile(Fixture(doc.path)));
    EXPECT_EQ(p.pages, doc.pages);
    EXPECT_EQ(p.count0.size(), doc.pages);
    bool sample = std::string(doc.path).find("sample") != std::string::npos;
    for (const auto& f : p.fonts) {
      if (f.name == "pgxnone10") continue;
      SCOPED_TRACE(f.name);
      int dpi = WantedDpi(p, f);
      EXPECT_TRUE(Exists(Fixture("tfm/" + f.name + ".tfm")));
      if (NoGlyphsWanted(f.name, dpi)) {
        EXPECT_EQ(FindGlyphFile("pk", f.name, dpi, "pk"), "");
        EXPECT_EQ(FindGlyphFile("gf", f.name, dpi, "gf"), "");
        continue;
      }
      EXPECT_NE(FindGlyphFile("pk", f.name, dpi, "pk"), "") << "no PK near " << dpi;
      EXPECT_NE(FindGlyphFile("gf", f.name, dpi, "gf"), "") << "no GF near " << dpi;
      if (sample) {
        EXPECT_NE(FindGlyphFile("../../sample/fonts", f.name, dpi, "pk"), "");
        EXPECT_TRUE(Exists(Fixture("../../sample/fonts/" + f.name + ".tfm")));
      }
    }
  }
}

TEST(Fixtures, DocumentsHaveTheirShape) {
  Postamble fonts = ReadPostamble(ReadFile(Fixture("dvi/fonts.dvi")));
  EXPECT_EQ(fonts.count0, (std::vector<int32_t>{1, 2, 3}));
  std::set<std::string> names;
  std::set<int> dpis;
  for (const auto& f : fonts.fonts) {
    names.insert(f.name);
    dpis.insert(WantedDpi(fonts, f));
  }
  for (const char* name : kCoreFonts) EXPECT_TRUE(names.count(name)) << name;
  EXPECT_EQ(dpis, (std::set<int>{300, 328, 360, 432}));

  EXPECT_TRUE(ReadPostamble(ReadFile(Fixture("dvi/rules.dvi"))).fonts.empty());

  Postamble unused = ReadPostamble(ReadFile(Fixture("dvi/unused.dvi")));
  ASSERT_EQ(unused.fonts.size(), 2u);
  EXPECT_EQ(unused.fonts[1].name, "cmsl10");
  EXPECT_EQ(unused.fonts[1].number, 77u);

  Postamble missing = ReadPostamble(ReadFile(Fixture("dvi/missing.dvi")));
  bool hasMissing = false;
  for (const auto& f : missing.fonts) hasMissing |= f.name == "pgxnone10";
  EXPECT_TRUE(hasMissing);
  EXPECT_FALSE(Exists(Fixture("tfm/pgxnone10.tfm")));
  EXPECT_EQ(FindGlyphFile("pk", "pgxnone10", 300, "pk"), "");

  Postamble landscape = ReadPostamble(ReadFile(Fixture("dvi/landscape.dvi")));
  EXPECT_GT(landscape.maxWidth, landscape.maxHeight);

  Postamble magnified = ReadPostamble(ReadFile(Fixture("dvi/magnified.dvi")));
  EXPECT_EQ(magnified.mag, 1200u);
  EXPECT_EQ(magnified.count0, (std::vector<int32_t>{-1, -2}));
  for (const auto& f : magnified.fonts) EXPECT_EQ(WantedDpi(magnified, f), 360) << f.name;

  Postamble nopk = ReadPostamble(ReadFile(Fixture("dvi/nopk.dvi")));
  bool hasHuge622 = false;
  for (const auto& f : nopk.fonts) hasHuge622 |= f.name == "cmr10" && WantedDpi(nopk, f) == 622;
  EXPECT_TRUE(hasHuge622);

  EXPECT_TRUE(ReadPostamble(ReadFile(Fixture("dvi/undefined.dvi"))).fonts.empty());

  Postamble tall = ReadPostamble(ReadFile(Fixture("dvi/tall.dvi")));
  bool hasHuge = false;
  for (const auto& f : tall.fonts) hasHuge |= f.name == "cmex10" && WantedDpi(tall, f) == 1800;
  EXPECT_TRUE(hasHuge);
}

// dvitype, an independent reader, must accept every file and agree on
// the page count; the unused font must be defined and never selected.
TEST(Fixtures, DvitypeReadsEveryDocument) {
  std::string dvitype;
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  for (size_t start = 0; start <= dirs.size();) {
    size_t colon = dirs.find(':', start);
    if (colon == std::string::npos) colon = dirs.size();
    std::string candidate = dirs.substr(start, colon - start) + "/dvitype";
    if (access(candidate.c_str(), X_OK) == 0) {
      dvitype = candidate;
      break;
    }
    start = colon + 1;
  }
  if (dvitype.empty()) GTEST_SKIP() << "dvitype is not installed";

  std::vector<std::string> env = {"TEXFONTS=" + Fixture("tfm"), "MKTEXTFM=0"};
  for (const auto& doc : kDocuments) {
    SCOPED_TRACE(doc.path);
    auto r = testutil::Run({dvitype, Fixture(doc.path)}, "", env);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.find("Bad DVI file"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("totalpages=" + std::to_string(doc.pages)), std::string::npos);
    std::string name = doc.path;
    if (name == "dvi/unused.dvi") {
      EXPECT_NE(r.out.find("Font 77: cmsl10"), std::string::npos);
      EXPECT_EQ(r.out.find("fntnum77"), std::string::npos);
    }
    if (name == "dvi/undefined.dvi") {
      EXPECT_NE(r.out.find("fntdef1 0: cmr10---this font wasn't loaded before!"), std::string::npos);
    }
    if (name == "dvi/magnified.dvi") {
      EXPECT_NE(r.out.find(": xxx '"), std::string::npos);
    }
  }
}

}  // namespace
