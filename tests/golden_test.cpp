// Whole-pipeline golden hashes: every fixture document run through both
// passes, its page stream and its images compared byte for byte (through a
// 64-bit FNV-1a hash) with values taken from a known-good build. Any change
// to painting, grey reduction, RLE encoding, interpretation or glyph
// decoding that alters a single output byte shows up here, so the hot paths
// can be reworked for speed with this table as the referee.
//
// When a change is meant to alter the output, rerun the suite and copy the
// hashes printed by the failures into the table, after checking the new
// images by eye (pagerast-png).
#include <gtest/gtest.h>

#include <cctype>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "support/build/stream_builder.h"
#include "support/testutil.h"

using testutil::TempDir;

namespace {

const std::string kPass1 = PAGERAST1_BIN;
const std::string kPass2 = PAGERAST2_BIN;

// 64-bit FNV-1a.
uint64_t Fnv1a(const std::string& bytes, size_t from = 0) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (size_t i = from; i < bytes.size(); ++i) {
    h ^= static_cast<unsigned char>(bytes[i]);
    h *= 0x100000001b3ull;
  }
  return h;
}

std::string Hex(uint64_t v) {
  char text[32];
  snprintf(text, sizeof text, "0x%016" PRIx64, v);
  return text;
}

TEST(GoldenHash, KnownValues) {
  // Reference values of 64-bit FNV-1a.
  EXPECT_EQ(Fnv1a(""), 0xcbf29ce484222325ull);
  EXPECT_EQ(Fnv1a("a"), 0xaf63dc4c8601ec8cull);
  EXPECT_EQ(Fnv1a("foobar"), 0x85944171f73967e8ull);
  EXPECT_EQ(Fnv1a("xxfoobar", 2), 0x85944171f73967e8ull);
}

// The page stream carries the font configuration's path, which lives in a
// fresh temporary directory on every run; the hash covers the header byte
// and everything after that string. Checks that the string is the path.
uint64_t StreamHash(const std::string& stream, const std::string& fontDesc) {
  const auto text = testutil::FontDescSpan(stream);
  EXPECT_TRUE(text.has_value()) << "stream cut before its font description ends";
  if (!text) return Fnv1a(stream);
  EXPECT_EQ(stream.substr(text->at, text->size), fontDesc);
  return Fnv1a(stream.substr(0, 1) + stream.substr(text->end()));
}

struct GoldenCase {
  const char* dvi;                 // under tests/fixtures/dvi
  std::vector<std::string> pass1;  // options of pagerast1
  std::vector<std::string> pass2;  // options of pagerast2
  int status1, status2;            // exit statuses
  uint64_t stream;                 // StreamHash of pagerast1's output
  uint64_t image;                  // Fnv1a of pagerast2's output
};

void PrintTo(const GoldenCase& c, std::ostream* os) {
  *os << c.dvi;
  for (const auto& a : c.pass1) *os << ' ' << a;
  *os << " |";
  for (const auto& a : c.pass2) *os << ' ' << a;
}

// A test name from the document and the options: "fonts_c__x3y7".
std::string CaseName(const ::testing::TestParamInfo<GoldenCase>& info) {
  std::string name;
  for (const char* p = info.param.dvi; *p != '\0' && *p != '.'; ++p) name += *p;
  for (const auto* args : {&info.param.pass1, &info.param.pass2}) {
    name += '_';
    for (const auto& a : *args)
      for (char ch : a)
        if (isalnum(static_cast<unsigned char>(ch))) name += ch;
  }
  return name;
}

class Golden : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(Golden, OutputIsUnchanged) {
  const GoldenCase& c = GetParam();
  TempDir dir;
  std::string desc = testutil::FixtureFontDesc();
  const std::string fontDesc = dir.File("fontdesc");
  testutil::WriteFile(fontDesc, desc);
  const std::vector<std::string> env = {"TEXFONTDESC=" + fontDesc, "TMPDIR=" + dir.path()};

  std::vector<std::string> args1 = {kPass1, "-s"};
  args1.insert(args1.end(), c.pass1.begin(), c.pass1.end());
  args1.push_back(testutil::Fixture(std::string("dvi/") + c.dvi));
  const auto one = testutil::Run(args1, "", env);
  ASSERT_EQ(one.status, c.status1) << one.err;
  EXPECT_EQ(Hex(StreamHash(one.out, fontDesc)), Hex(c.stream)) << "page stream";

  std::vector<std::string> args2 = {kPass2, "-s"};
  args2.insert(args2.end(), c.pass2.begin(), c.pass2.end());
  const auto two = testutil::Run(args2, one.out, env);
  ASSERT_EQ(two.status, c.status2) << two.err;
  EXPECT_EQ(Hex(Fnv1a(two.out)), Hex(c.image)) << "images (" << two.out.size() << " bytes)";
}

// Every fixture document at the default factors and at full resolution,
// the landscape document turned, and a few other factors and first-pass
// options that take the painter and grey reduction off their usual path.
// Failing documents keep what they wrote before the failure.
const std::vector<std::string> kFull = {"-x", "1", "-y", "1"};
INSTANTIATE_TEST_SUITE_P(
    Fixtures, Golden,
    ::testing::Values(
        GoldenCase{"fonts.dvi", {}, {}, 0, 0, 0x067f2aed2d7037f7,
                   0x64e7a498eefb7969},
        GoldenCase{"fonts.dvi", {}, kFull, 0, 0, 0x067f2aed2d7037f7,
                   0x310ff811702050ec},
        GoldenCase{"fonts.dvi", {"-c"}, {"-x", "3", "-y", "7"}, 0, 0, 0x067f2aed2d7037f7,
                   0xfbd9bd51c9276639},
        GoldenCase{"fonts.dvi", {}, {"-x", "8", "-y", "1"}, 0, 0, 0x067f2aed2d7037f7,
                   0xaa7948566d013259},
        GoldenCase{"long.dvi", {}, {}, 0, 0, 0xfd4a044b17498868,
                   0x63e0940c3873472a},
        GoldenCase{"long.dvi", {}, kFull, 0, 0, 0xfd4a044b17498868,
                   0x858fade8257daa10},
        GoldenCase{"long.dvi", {}, {"-x", "2", "-y", "4"}, 0, 0, 0xfd4a044b17498868,
                   0x06a4eb96bcecfbcd},
        GoldenCase{"long.dvi", {"-d", "0"}, {"-x", "7", "-y", "3"}, 0, 0, 0x128d25df377cd656,
                   0x033b315b367c6967},
        GoldenCase{"rules.dvi", {}, {}, 0, 0, 0x45d2ce3ae3cfe07f,
                   0xd89e1e1c7e09241c},
        GoldenCase{"rules.dvi", {}, kFull, 0, 0, 0x45d2ce3ae3cfe07f,
                   0x99406ed6753e8def},
        GoldenCase{"rules.dvi", {"-h"}, {"-x", "6", "-y", "2"}, 0, 0, 0x669e6ac5bbf96c02,
                   0xc6a1255ccd28dea7},
        GoldenCase{"landscape.dvi", {"-h"}, {}, 0, 0, 0x81acc6eb2a02320e,
                   0x782a8e0afc65380f},
        GoldenCase{"landscape.dvi", {"-h"}, kFull, 0, 0, 0x81acc6eb2a02320e,
                   0x1725838da88bce76},
        GoldenCase{"landscape.dvi", {}, {}, 0, 0, 0xe1564473a6f9c4d3,
                   0x07359d983a37fc3c},
        GoldenCase{"fonts.dvi", {"-h"}, {}, 0, 0, 0x27777151f884798a,
                   0x6340f5d1511bdd7c},
        GoldenCase{"tall.dvi", {}, {}, 0, 0, 0xde7d782643df0f5f,
                   0xc927062adce46f0a},
        GoldenCase{"tall.dvi", {}, kFull, 0, 0, 0xde7d782643df0f5f,
                   0x388b27e3f98dca41},
        GoldenCase{"tall.dvi", {"-h"}, kFull, 0, 0, 0x6bef3824ad1e3ab8,
                   0xa3358b98eb585f53},
        GoldenCase{"magnified.dvi", {}, {}, 0, 0, 0x1c5242c986cfaa43,
                   0x08a9402d308f258c},
        GoldenCase{"magnified.dvi", {}, kFull, 0, 0, 0x1c5242c986cfaa43,
                   0x28ca56b7d7dbcfdf},
        GoldenCase{"unused.dvi", {}, {}, 0, 0, 0xf6f01d91e8a49bae,
                   0x6abfa8907d5bcd5f},
        GoldenCase{"unused.dvi", {"-m", "2000"}, kFull, 0, 0, 0x13f198e30445a289,
                   0x1f63e228d2b6b96f},
        GoldenCase{"nopk.dvi", {}, {}, 0, 1, 0x0f4ef9db2477a528,
                   0xcbf29ce484222325},
        GoldenCase{"missing.dvi", {}, {}, 1, 1, 0x03656da20775deb3,
                   0xcbf29ce484222325},
        GoldenCase{"undefined.dvi", {}, {}, 1, 0, 0x5be0989e6e5feae3,
                   0x68284e519ba78716},
        GoldenCase{"eightbit.dvi", {}, {}, 0, 0, 0x1daa691a30f2878e,
                   0x4af45bf11e70a955},
        GoldenCase{"eightbit.dvi", {"-h"}, kFull, 0, 0, 0xd12662849dfe84a6,
                   0x23bf135983f0e689},
        GoldenCase{"t1letter.dvi", {}, {}, 0, 0, 0xec16e872aa2cd3fe,
                   0x5458ad218b66d3f7},
        // A coloured page's RLE image is its lightness, halftoned; white
        // text, written in the stream, is left out of it.
        GoldenCase{"colour.dvi", {}, {}, 0, 0, 0x23d7215a9f66b31a,
                   0x2b312a1a5a885ac3},
        GoldenCase{"colour.dvi", {}, kFull, 0, 0, 0x23d7215a9f66b31a,
                   0x69f53034402f34a3}),
    CaseName);

}  // namespace
