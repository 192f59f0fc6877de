// Pages left out by -p, -l and -P: passed over quickly, their colour still
// followed, the run ended after the last page chosen, and a fault in a
// page left out reported as the whole run reports it.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "pagerast1/page_skipping.h"
#include "support/build/dvi_builder.h"
#include "support/build/stream_builder.h"
#include "support/testutil.h"

namespace {

using pass1::PageStart;
using testutil::DviBuilder;
using testutil::RunResult;
using testutil::StreamRecord;

const std::string kPass1 = PAGERAST1_BIN;

// A document of pages numbered by `counts`: each page sets some text in
// cmr10 and puts a rule, in a colour that the colour specials carry from
// page to page (the stack grows by one every three pages, and pops reach
// back into earlier pages), with what else TeX may write between its
// commands: a font definition, nops, a special too long to be a colour
// special, other specials, moves of every size. The pages run to over
// 1000 bytes each, every sixth to 9000, so that 150 fill more than one
// window of the quick pass. `fault`, when given, writes something more
// into the page at index faultAt (from 0).
std::string Document(const std::vector<int32_t>& counts, int faultAt = -1,
                     void (*fault)(DviBuilder&) = nullptr) {
  DviBuilder b;
  b.maxStack = 4;
  b.maxHeight = 200 << 16;
  b.maxWidth = 200 << 16;
  b.Define(0, "cmr10");
  const char* const colours[] = {"color push gray 0.5", "color push rgb 1 1 0", "color pop",
                                 "color gray 0.25", "color push cmyk 0 0 0 0.3"};
  for (size_t i = 0; i < counts.size(); ++i) {
    b.Bop(counts[i]);
    if (i % 7 == 0) b.FontDefBytes(243, {0, 0, 655360, 655360, "", "cmr10"}, 1);
    b.Push();
    b.Down(static_cast<int32_t>(20 + i % 40) << 16);
    b.Right(10 << 16);
    b.Font(0);
    b.Special(colours[i % 3]);
    if (i % 5 == 4) b.Special(colours[3 + i / 5 % 2]);
    for (int k = 0; k < 40; ++k) {
      b.Push();
      for (char c : std::string("Skipped")) b.SetChar(c);
      b.OpArg(149, 30000, 2);  // w2
      b.Op(152);               // x0
      b.OpArg(143, -3, 1);     // right1
      b.SetChar('.');
      b.Pop();
      b.OpArg(170, 1 << 16, 4);  // z4
    }
    b.PutRule(2 << 16, static_cast<int32_t>(3 + i % 4) << 16);
    if (i % 4 == 1) b.Special("header=x.ps");
    if (i % 6 == 2) {
      b.OpArg(242, 8000, 4);  // xxx4: a special too long to be a colour special
      b.Bytes() += std::string(8000, 'c');
    }
    if (static_cast<int>(i) == faultAt) fault(b);
    b.Pop();
    b.Op(138);
    b.Eop();
    if (i % 9 == 3) b.Op(138);  // a nop between pages
  }
  return b.Finish();
}

// The pages of a page stream, each as its records.
std::vector<std::vector<StreamRecord>> Pages(const std::string& stream) {
  std::vector<std::vector<StreamRecord>> pages(1);
  for (const StreamRecord& r : testutil::ReadStream(stream).records) {
    pages.back().push_back(r);
    if (r.kind == StreamRecord::EndOfPage) pages.emplace_back();
  }
  pages.pop_back();
  return pages;
}

bool SameRecords(const std::vector<StreamRecord>& a, const std::vector<StreamRecord>& b) {
  if (a.size() != b.size()) return false;
  for (size_t k = 0; k < a.size(); ++k)
    if (a[k].kind != b[k].kind || a[k].advance != b[k].advance || a[k].row != b[k].row ||
        a[k].column != b[k].column || !(a[k].character == b[k].character) || !(a[k].rule == b[k].rule))
      return false;
  return true;
}

class PageSkipping : public ::testing::Test {
 protected:
  void SetUp() override {
    testutil::WriteFile(dir_.File("fontdesc"), testutil::FixtureFontDesc());
    env_ = {"TEXFONTDESC=" + dir_.File("fontdesc")};
  }
  RunResult Pass1(const std::string& dvi, std::vector<std::string> options) {
    const std::string path = dir_.File("doc.dvi");
    testutil::WriteFile(path, dvi);
    std::vector<std::string> argv = {kPass1, "-s"};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back(path);
    return testutil::Run(argv, "", env_);
  }
  std::string Path() const { return dir_.File("doc.dvi"); }

  testutil::TempDir dir_;
  std::vector<std::string> env_;
};

// Every selection writes its pages exactly as the whole run writes them:
// the same objects in the same colours, however many pages were passed
// over before them and whether the run ended early or not.
TEST_F(PageSkipping, ChosenPagesAreWrittenAsTheWholeRunWritesThem) {
  std::vector<int32_t> counts;
  for (int i = 1; i <= 150; ++i) counts.push_back(i % 50 == 0 ? 7 : i);  // 7 comes four times
  const std::string dvi = Document(counts);
  ASSERT_GT(dvi.size(), size_t{1} << 18);  // more than one window of the quick pass
  RunResult all = Pass1(dvi, {});
  ASSERT_EQ(all.status, 0) << all.err;
  const auto whole = Pages(all.out);
  ASSERT_EQ(whole.size(), counts.size());
  // Every third page pops back to a colour pushed on the pages before it:
  // the third page's text and rule are in the gray of the first.
  int rules = 0;
  for (const StreamRecord& r : whole[2]) {
    if (r.kind == StreamRecord::Character) {
      ASSERT_EQ(r.character.shade, 3);
    } else if (r.kind == StreamRecord::Rule) {
      ASSERT_EQ(r.rule.shade, 3);
      ++rules;
    }
  }
  ASSERT_EQ(rules, 1);

  struct Case {
    std::vector<std::string> options;
    std::vector<int> positions;  // from 1
  } const cases[] = {
      {{"-P", "=3"}, {3}},
      {{"-P", "=149"}, {149}},
      {{"-P", "149"}, {149}},
      {{"-p", "149", "-l", "149"}, {149}},
      {{"-P", "120"}, {120}},
      {{"-P", "75"}, {75}},
      {{"-P", "7"}, {7, 50, 100, 150}},   // \count0 7 again and again, to the last page
      {{"-P", "=2,=120-121"}, {2, 120, 121}},
      {{"-P", "60-61,3"}, {3, 60, 61}},
      {{"-p", "=140"}, {140, 141, 142, 143, 144, 145, 146, 147, 148, 149, 150}},
      {{"-l", "2"}, {1, 2}},
      {{"-p", "=3", "-l", "=5", "-P", "4-"}, {4, 5}},
  };
  for (const Case& c : cases) {
    std::string name;
    for (const std::string& o : c.options) name += o + " ";
    SCOPED_TRACE(name);
    RunResult some = Pass1(dvi, c.options);
    ASSERT_EQ(some.status, 0) << some.err;
    // Only the chosen pages' specials are warned about.
    std::string warnings;
    for (int position : c.positions) {
      const int i = position - 1;
      for (int w = (i % 4 == 1) + (i % 6 == 2); w > 0; --w) warnings += kPass1 + ": warning: ignoring \\special\n";
    }
    EXPECT_EQ(some.err, warnings);
    const auto chosen = Pages(some.out);
    ASSERT_EQ(chosen.size(), c.positions.size());
    for (size_t i = 0; i < chosen.size(); ++i)
      EXPECT_TRUE(SameRecords(chosen[i], whole[static_cast<size_t>(c.positions[i] - 1)])) << c.positions[i];
  }
}

// Faults in the DVI file. One in a page left out before a chosen page is
// met and reported as the whole run reports it; one after the last page
// chosen is never read, since the run is over by then: the run ends when
// -l's page is done, when the largest position asked for is passed, or
// when the file's chain of bop pointers holds no later page chosen.
TEST_F(PageSkipping, FaultsBeforeTheLastPageChosenAreReportedAndThoseAfterAreNotRead) {
  const std::vector<int32_t> counts = {1, 2, 3, 4, 5, 6, 4, 8};
  struct Fault {
    const char* name;
    void (*write)(DviBuilder&);
    std::string message;
  } const faults[] = {
      {"undefined opcode", [](DviBuilder& b) { b.Op(250); }, "undefined DVI opcode 250\n"},
      {"bop inside a page", [](DviBuilder& b) { b.Bop(99); }, "unexpected BOP (already in page) in DVI file\n"},
      {"pre inside a page", [](DviBuilder& b) { b.Op(247); }, "unexpected PRE in DVI file\n"},
      {"post inside a page", [](DviBuilder& b) { b.Op(248); }, "unexpected POST (no EOP) in DVI file\n"},
      {"special past the end of the file", [](DviBuilder& b) { b.OpArg(242, 0x7fffffff, 4); },
       "unexpected end of file in DVI file\n"},
  };
  for (const Fault& f : faults) {
    SCOPED_TRACE(f.name);
    const std::string message = kPass1 + ": " + f.message + kPass1 + ": (are you sure " + Path() + " is a DVI file?)\n";
    // In the fifth page, of \count0 5.
    const std::string dvi = Document(counts, 4, f.write);
    RunResult all = Pass1(dvi, {});
    EXPECT_EQ(all.status, 1);
    ASSERT_GE(all.err.size(), message.size());
    EXPECT_EQ(all.err.substr(all.err.size() - message.size()), message);
    for (const std::vector<std::string>& after : std::vector<std::vector<std::string>>{
             {"-P", "=6"}, {"-P", "6"}, {"-p", "6"}, {"-P", "8"}, {"-p", "=7", "-l", "=7"}}) {
      RunResult r = Pass1(dvi, after);
      EXPECT_EQ(r.status, 1) << after[1];
      EXPECT_EQ(r.err, message) << after[1];
    }
    struct Before {
      std::vector<std::string> options;
      size_t pages;
    } const befores[] = {{{"-l", "3"}, 3}, {{"-P", "=1-3"}, 3}, {{"-P", "2"}, 1}, {{"-p", "2", "-l", "=3"}, 2}};
    for (const Before& before : befores) {
      RunResult r = Pass1(dvi, before.options);
      EXPECT_EQ(r.status, 0) << before.options[1] << ": " << r.err;
      EXPECT_EQ(Pages(r.out).size(), before.pages) << before.options[1];
    }
    // \count0 4 comes again after the fault: the run goes on to it.
    RunResult again = Pass1(dvi, {"-P", "4"});
    EXPECT_EQ(again.status, 1);
    EXPECT_EQ(again.err, message);
  }
}

// The chain of bop pointers decides only when it is sound and agrees with
// the pages read: a broken pointer, or a postamble that leaves out a page,
// makes the run read on to the end, as a run without the chain would.
TEST_F(PageSkipping, AChainThatIsNotSoundDoesNotEndTheRun) {
  const std::vector<int32_t> counts = {1, 2, 3, 4, 5, 6, 7};
  // An undefined opcode in the last page: a run that reads it fails.
  const std::string dvi = Document(counts, 6, [](DviBuilder& b) { b.Op(250); });
  const std::string message =
      kPass1 + ": undefined DVI opcode 250\n" + kPass1 + ": (are you sure " + Path() + " is a DVI file?)\n";
  testutil::WriteFile(Path(), dvi);
  FILE* in = fopen(Path().c_str(), "rb");
  ASSERT_NE(in, nullptr);
  std::vector<PageStart> pages, later;
  int64_t postamble = 0, again = 0;
  const bool whole = pass1::ReadPageChain(in, -1, 0, pages, postamble);
  const bool fromThird = whole && pass1::ReadPageChain(in, pages[2].offset, 3, later, again);
  const bool miscounted = whole && pass1::ReadPageChain(in, pages[2].offset, 2, later, again);
  EXPECT_EQ(ftello(in), 0);
  fclose(in);
  ASSERT_TRUE(whole);
  ASSERT_EQ(pages.size(), counts.size());
  for (size_t i = 0; i < pages.size(); ++i) {
    EXPECT_EQ(pages[i].count0, counts[i]);
    EXPECT_EQ(dvi[static_cast<size_t>(pages[i].offset)], static_cast<char>(139));
  }
  ASSERT_TRUE(fromThird);
  EXPECT_FALSE(miscounted);
  EXPECT_EQ(again, postamble);
  EXPECT_EQ(dvi[static_cast<size_t>(postamble)], static_cast<char>(248));

  // Sound, the chain ends the run after page 1.
  RunResult sound = Pass1(dvi, {"-P", "1"});
  EXPECT_EQ(sound.status, 0) << sound.err;
  EXPECT_EQ(Pages(sound.out).size(), 1u);

  struct Case {
    const char* name;
    int64_t at, value;  // the pointer (or count, of 2 bytes) written over
    int bytes;
  } const cases[] = {
      {"a bop pointing forwards", pages[3].offset + 41, pages[4].offset, 4},
      {"a bop pointing into a page", pages[3].offset + 41, pages[2].offset + 50, 4},
      {"a bop pointing past the first page", pages[1].offset + 41, pages[0].offset + 1, 4},
      {"the postamble leaving out the last page", postamble + 1, pages[5].offset, 4},
      {"the postamble counting a page too many", postamble + 27, 8, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string broken = dvi;
    for (int i = 0; i < c.bytes; ++i)
      broken[static_cast<size_t>(c.at + i)] = static_cast<char>(c.value >> (8 * (c.bytes - 1 - i)));
    RunResult r = Pass1(broken, {"-P", "1"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, message);
  }
}

}  // namespace
