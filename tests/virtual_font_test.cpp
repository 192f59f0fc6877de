// Virtual fonts: documents in virtual fonts against dvicopy's expansion of
// them into plain DVI, the VF reader's refusals, the loading of local fonts
// (sizes, sharing, nesting, limits) and the running of packets.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "support/build/stream_builder.h"
#include "support/rledecode.h"
#include "support/testutil.h"

namespace {

using testutil::Fixture;

std::string FixtureFontDesc(testutil::TempDir& dir, const std::string& extra = "") {
  std::string desc = extra + testutil::ReadFile(Fixture("fontdesc.in"));
  for (size_t at; (at = desc.find("@FIXTURES@")) != std::string::npos;) desc.replace(at, 10, FIXTURE_DIR);
  const std::string path = dir.File("fontdesc");
  testutil::WriteFile(path, desc);
  return path;
}

// A placed object of a page: a character by its font's name and size, or
// a rule piece (font empty, code the piece's height * 256 + width).
struct Placed {
  std::string font;
  int32_t size;
  int32_t code;
  int32_t row, column;
  auto Key() const { return std::tie(font, size, code, row, column); }
  bool operator<(const Placed& o) const { return Key() < o.Key(); }
};

using Pages = std::vector<std::vector<Placed>>;

Pages Objects(const testutil::ReadBack& stream) {
  Pages pages(1);
  for (const testutil::StreamRecord& r : stream.records) {
    switch (r.kind) {
      case testutil::StreamRecord::EndOfPage: pages.emplace_back(); break;
      case testutil::StreamRecord::Rule:
        pages.back().push_back({"", 0, r.rule.height * 256 + r.rule.width, r.row, r.rule.column});
        break;
      case testutil::StreamRecord::Character: {
        const testutil::StreamFont& f = stream.fonts.at(static_cast<size_t>(r.character.font));
        pages.back().push_back({f.name, f.scaledSize, r.character.code * 64 + r.character.part, r.row,
                                r.column});
        break;
      }
    }
  }
  pages.pop_back();
  for (auto& page : pages) std::sort(page.begin(), page.end());
  return pages;
}

// The postamble's offset: the pointer before the trailer's id byte.
size_t PostambleOffset(const std::string& dvi) {
  size_t end = dvi.size();
  while (end > 0 && static_cast<uint8_t>(dvi[end - 1]) == 223) --end;
  size_t q = 0;
  for (size_t i = end - 5; i < end - 1; ++i) q = q << 8 | static_cast<uint8_t>(dvi[i]);
  return q;
}

// dvicopy writes page maxima of its own, from where the expanded pages
// reach; the first pass lays pages out by them. The copy takes the
// original's height and width (l and u), so that both lay pages out alike.
std::string WithMaximaOf(const std::string& original, std::string copy) {
  const size_t from = PostambleOffset(original) + 17, to = PostambleOffset(copy) + 17;
  copy.replace(to, 8, original.substr(from, 8));
  return copy;
}

struct Pass1Result {
  testutil::RunResult run;
  testutil::ReadBack stream;
};

Pass1Result Pass1(const std::string& fontdesc, const std::vector<std::string>& args) {
  std::vector<std::string> argv = {PAGERAST1_BIN};
  argv.insert(argv.end(), args.begin(), args.end());
  Pass1Result r{testutil::Run(argv, "", {"TEXFONTDESC=" + fontdesc}), {}};
  if (r.run.status == 0) r.stream = testutil::ReadStream(r.run.out);
  return r;
}

struct Expansion {
  const char* document;
  std::vector<std::string> options;
  int32_t apart;  // dots two placements of an object may differ by
};

std::ostream& operator<<(std::ostream& os, const Expansion& e) {
  os << e.document;
  for (const std::string& o : e.options) os << ' ' << o;
  return os;
}

class AgainstDvicopy : public ::testing::TestWithParam<Expansion> {};

// The first pass on a document in virtual fonts and on dvicopy's expansion
// of it places the same characters and rules. dvicopy advances past each
// packet with an invisible rule of the character's width, which the drift
// rules round up to whole dots where a set character's width is rounded
// to the nearest: at the default drift limit of 2 dots both stay within 2
// of the true position and so within 4 of each other; with -d 0 both are
// the true position rounded, and the records are the same to a dot. The
// second pass makes images of the same size from both.
TEST_P(AgainstDvicopy, SamePageRecords) {
  const Expansion& e = GetParam();
  testutil::TempDir dir;
  const std::string fontdesc = FixtureFontDesc(dir);
  std::vector<std::string> args = {"-s"};
  args.insert(args.end(), e.options.begin(), e.options.end());
  std::vector<std::string> ours = args, theirs = args;
  ours.push_back(Fixture(std::string("dvi/") + e.document + ".dvi"));
  const std::string expanded = dir.File("expanded.dvi");
  testutil::WriteFile(expanded,
                      WithMaximaOf(testutil::ReadFile(Fixture(std::string("dvi/") + e.document + ".dvi")),
                                   testutil::ReadFile(Fixture(std::string("dvi/") + e.document + "-dvicopy.dvi"))));
  theirs.push_back(expanded);
  const Pass1Result a = Pass1(fontdesc, ours);
  const Pass1Result b = Pass1(fontdesc, theirs);
  ASSERT_EQ(a.run.status, 0) << a.run.err;
  ASSERT_EQ(b.run.status, 0) << b.run.err;
  EXPECT_EQ(a.stream.pageRows, b.stream.pageRows);
  EXPECT_EQ(a.stream.pageColumns, b.stream.pageColumns);

  const Pages pa = Objects(a.stream), pb = Objects(b.stream);
  ASSERT_EQ(pa.size(), pb.size());
  size_t total = 0, exact = 0;
  for (size_t page = 0; page < pa.size(); ++page) {
    SCOPED_TRACE("page " + std::to_string(page + 1));
    ASSERT_EQ(pa[page].size(), pb[page].size());
    // Pair every object with one of the same font and code within a dot.
    std::vector<bool> used(pb[page].size());
    for (const Placed& p : pa[page]) {
      size_t best = pb[page].size();
      for (size_t i = 0; i < pb[page].size(); ++i) {
        const Placed& q = pb[page][i];
        if (used[i] || q.font != p.font || q.size != p.size || q.code != p.code) continue;
        if (std::abs(q.row - p.row) > e.apart || std::abs(q.column - p.column) > e.apart) continue;
        if (best == pb[page].size() || (q.row == p.row && q.column == p.column)) best = i;
      }
      ASSERT_LT(best, pb[page].size()) << p.font << " " << p.code << " at row " << p.row << ", column "
                                       << p.column << " has no counterpart";
      used[best] = true;
      ++total;
      if (pb[page][best].row == p.row && pb[page][best].column == p.column) ++exact;
    }
  }
  EXPECT_GT(total, 20u);
  if (e.apart <= 1) {
    EXPECT_GE(exact * 10, total * 9) << exact << " of " << total << " exact";
  }

  testutil::RunResult ia = testutil::Run({PAGERAST2_BIN, "-s"}, a.run.out, {"TEXFONTDESC=" + fontdesc});
  testutil::RunResult ib = testutil::Run({PAGERAST2_BIN, "-s"}, b.run.out, {"TEXFONTDESC=" + fontdesc});
  ASSERT_EQ(ia.status, 0) << ia.err;
  ASSERT_EQ(ib.status, 0) << ib.err;
  const rledecode::Result da = rledecode::DecodeAll(ia.out), db = rledecode::DecodeAll(ib.out);
  ASSERT_TRUE(da.ok && db.ok);
  ASSERT_EQ(da.images.size(), db.images.size());
  for (size_t i = 0; i < da.images.size(); ++i) {
    const rledecode::Image &x = da.images[i], &y = db.images[i];
    ASSERT_EQ(std::tie(x.xpos, x.ypos, x.xlen, x.ylen), std::tie(y.xpos, y.ypos, y.xlen, y.ylen));
    size_t inked = 0, differ = 0;
    for (size_t k = 0; k < x.grey.size(); ++k) {
      inked += x.grey[k] != 0 || y.grey[k] != 0;
      differ += x.grey[k] != y.grey[k];
    }
    EXPECT_GT(inked, 0u);
    if (e.apart <= 1) {
      EXPECT_LE(differ * 10, inked) << "image " << i;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, AgainstDvicopy,
    ::testing::Values(Expansion{"aefonts", {"-d", "0"}, 1}, Expansion{"aefonts", {"-d", "0", "-h"}, 1},
                      Expansion{"virtual", {"-d", "0"}, 1}, Expansion{"virtual", {"-d", "0", "-h"}, 1},
                      Expansion{"aefonts", {}, 4}, Expansion{"virtual", {"-h"}, 4}));

}  // namespace
