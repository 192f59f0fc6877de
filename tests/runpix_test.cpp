// The RLE writer, checked byte for byte on small images (header fields and
// fillers, the encoding of rows: skips, runs, byte data, long forms; row
// skipping and the bounds of the declared image), and by decoding random
// images with the strict test decoder.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "support/rledecode.h"
#include "runpix/runpix.h"

namespace {

using Bytes = std::vector<unsigned char>;

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// A header for a width x height grey image with alpha written into a
// temporary file; Output() returns what was written after the mark.
class RunpixTest : public ::testing::Test {
 protected:
  void SetUp() override {
    file_ = tmpfile();
    ASSERT_NE(file_, nullptr);
    rle_hdr_init(&hdr_);
    hdr_.rle_file = file_;
  }
  void TearDown() override {
    if (file_ != nullptr) fclose(file_);
  }

  // Sets the image size and the channels, without comments.
  void Image(int width, int height, bool alpha) {
    hdr_.xmin = 0;
    hdr_.xmax = width - 1;
    hdr_.ymin = 0;
    hdr_.ymax = height - 1;
    hdr_.alpha = alpha ? 1 : 0;
    if (alpha) rle_set_channel(&hdr_, RLE_ALPHA);
  }

  // Writes the header and remembers where the image's operations begin.
  void StartImage() {
    rle_put_setup(&hdr_);
    Mark();
  }

  void Mark() {
    fflush(file_);
    mark_ = ftell(file_);
  }

  Bytes All() { return From(0); }
  Bytes Output() { return From(mark_); }

  Bytes From(long offset) {
    fflush(file_);
    long end = ftell(file_);
    Bytes out(static_cast<size_t>(end - offset));
    fseek(file_, offset, SEEK_SET);
    size_t got = fread(out.data(), 1, out.size(), file_);
    EXPECT_EQ(got, out.size());
    fseek(file_, 0, SEEK_END);
    return out;
  }

  // Writes one grey-only row (channel 0).
  void Grey(Bytes row, int rowlen = -1) {
    rle_pixel* rows[2] = {nullptr, row.data()};
    rle_putrow(rows + 1, rowlen < 0 ? static_cast<int>(row.size()) : rowlen, &hdr_);
  }

  // Writes one row whose alpha and grey are the same values, as the
  // second pass does.
  void Shared(Bytes row) {
    rle_pixel* rows[2] = {row.data(), row.data()};
    rle_putrow(rows + 1, static_cast<int>(row.size()), &hdr_);
  }

  FILE* file_ = nullptr;
  rle_hdr hdr_{};
  long mark_ = 0;
};

// ---- Header records ----

TEST(RunpixRecord, DefaultRecordIsRefilledOnEveryCall) {
  rle_hdr* d = rle_hdr_init(nullptr);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->rle_file, stdout);
  EXPECT_EQ(d->ncolors, 1);
  EXPECT_EQ(d->alpha, 0);
  EXPECT_EQ(d->background, 0);
  EXPECT_EQ(d->ncomments, 0);
  EXPECT_EQ(d->xmin, 0);
  EXPECT_EQ(d->xmax, 0);
  EXPECT_EQ(d->ymin, 0);
  EXPECT_EQ(d->ymax, 0);
  EXPECT_EQ(d->open, 0);
  EXPECT_TRUE(rle_channel_set(d, 0));
  EXPECT_FALSE(rle_channel_set(d, RLE_ALPHA));

  d->ncolors = 3;
  d->alpha = 1;
  d->xmax = 99;
  rle_putcom("A=b", d);
  rle_set_channel(d, RLE_ALPHA);
  rle_hdr* again = rle_hdr_init(nullptr);
  EXPECT_EQ(again, d);
  EXPECT_EQ(again->ncolors, 1);
  EXPECT_EQ(again->alpha, 0);
  EXPECT_EQ(again->xmax, 0);
  EXPECT_EQ(again->ncomments, 0);
  EXPECT_FALSE(rle_channel_set(again, RLE_ALPHA));
}

TEST(RunpixRecord, InitFillsAGivenRecord) {
  rle_hdr h;
  std::memset(&h, 0x5A, sizeof h);
  EXPECT_EQ(rle_hdr_init(&h), &h);
  EXPECT_EQ(h.rle_file, stdout);
  EXPECT_EQ(h.ncolors, 1);
  EXPECT_EQ(h.ncomments, 0);
  EXPECT_EQ(h.open, 0);
  EXPECT_EQ(h.nextRow, 0);
  EXPECT_FALSE(rle_channel_set(&h, RLE_ALPHA));
}

TEST(RunpixRecord, ChannelMask) {
  rle_hdr h;
  rle_hdr_init(&h);
  std::memset(h.channelMask, 0, sizeof h.channelMask);
  rle_set_channel(&h, RLE_ALPHA);
  rle_set_channel(&h, 7);
  rle_set_channel(&h, 254);
  rle_set_channel(&h, 255);   // outside the mask: ignored
  rle_set_channel(&h, -2);
  EXPECT_EQ(h.channelMask[0], 0x01);  // alpha is bit 0
  EXPECT_EQ(h.channelMask[1], 0x01);  // channel 7 is bit 8
  EXPECT_EQ(h.channelMask[31], 0x80); // channel 254 is bit 255
  EXPECT_EQ(h.channelMask[32], 0x00);
  for (int c : {RLE_ALPHA, 7, 254}) EXPECT_TRUE(rle_channel_set(&h, c)) << c;
  for (int c : {-2, 0, 6, 8, 253, 255, 1000}) EXPECT_FALSE(rle_channel_set(&h, c)) << c;
}

TEST(RunpixRecord, CommandName) {
  struct Case {
    const char* argv0;
    const char* name;
  } cases[] = {
      {"/usr/local/bin/pagerast2", "pagerast2"},
      {"pagerast2", "pagerast2"},
      {"./build/pagerast2", "pagerast2"},
      {"a/b/", ""},
  };
  for (const Case& c : cases) {
    char* argv[2] = {const_cast<char*>(c.argv0), nullptr};
    EXPECT_STREQ(cmd_name(argv), c.name) << c.argv0;
  }
}

TEST(RunpixRecord, NamesAndComments) {
  rle_hdr h;
  rle_hdr_init(&h);
  rle_names(&h, "pagerast2", nullptr, 0);
  EXPECT_STREQ(h.cmd, "pagerast2");
  EXPECT_EQ(h.file_name, nullptr);
  EXPECT_EQ(h.img_num, 0);

  rle_putcom("Creator=PAGERAST", &h);
  rle_putcom("Note=first", &h);
  rle_putcom("Note=second", &h);  // same name: replaces
  rle_putcom("NoteX=third", &h);  // a different name that shares a prefix
  ASSERT_EQ(h.ncomments, 3);
  EXPECT_STREQ(h.comments[0], "Creator=PAGERAST");
  EXPECT_STREQ(h.comments[1], "Note=second");
  EXPECT_STREQ(h.comments[2], "NoteX=third");

  static const char* names[] = {"A=1", "B=1", "C=1", "D=1", "E=1", "F=1"};
  for (const char* n : names) rle_putcom(n, &h);
  EXPECT_EQ(h.ncomments, RLE_MAX_COMMENTS);
  EXPECT_STREQ(h.comments[RLE_MAX_COMMENTS - 1], "E=1");
}

// ---- Image headers ----

TEST_F(RunpixTest, HeaderOfTheSecondPass) {
  // The header the second pass writes for a default letter page.
  hdr_.xmin = 0;
  hdr_.xmax = 509;
  hdr_.ymin = 0;
  hdr_.ymax = 659;
  hdr_.alpha = 1;
  rle_set_channel(&hdr_, RLE_ALPHA);
  rle_putcom("Creator=PAGERAST", &hdr_);
  rle_putcom("Note=Created from DVI file at 300 dots/inch", &hdr_);
  rle_put_setup(&hdr_);
  std::string comments = std::string("Creator=PAGERAST") + '\0' +
                         "Note=Created from DVI file at 300 dots/inch" + '\0';
  ASSERT_EQ(comments.size(), 61u);
  Bytes expected = Concat({
      {0x52, 0xCC, 0, 0, 0, 0, 0xFE, 0x01, 0x94, 0x02},  // xlen 510, ylen 660
      {4 + 8 + 2, 1, 8, 0, 0},
      {0},          // no background: filler
      {61, 0},      // comment length
      Text(comments),
      {0},          // odd length: filler
  });
  EXPECT_EQ(All(), expected);
}

TEST_F(RunpixTest, HeaderFieldsAndFillers) {
  struct Case {
    const char* what;
    int xmin, xmax, ymin, ymax;
    int ncolors, alpha, background;
    std::vector<int> bg;
    std::vector<const char*> comments;
    Bytes expected;
  };
  std::vector<Case> cases = {
      {"no alpha, no comments, no background", 0, 0, 0, 0, 1, 0, 0, {}, {},
       {0x52, 0xCC, 0, 0, 0, 0, 1, 0, 1, 0, 2, 1, 8, 0, 0, 0}},
      {"signed origin", -3, 4, -300, -1, 1, 0, 0, {}, {},
       {0x52, 0xCC, 0xFD, 0xFF, 0xD4, 0xFE, 8, 0, 0x2C, 0x01, 2, 1, 8, 0, 0, 0}},
      {"empty and reversed ranges declare nothing", 5, 4, 0, -7, 1, 0, 0, {}, {},
       {0x52, 0xCC, 5, 0, 0, 0, 0, 0, 0, 0, 2, 1, 8, 0, 0, 0}},
      {"one background value, no filler", 0, 1, 0, 1, 1, 1, 2, {9}, {},
       {0x52, 0xCC, 0, 0, 0, 0, 2, 0, 2, 0, 4, 1, 8, 0, 0, 9}},
      {"two background values and a filler", 0, 1, 0, 1, 2, 0, 2, {9, 200}, {},
       {0x52, 0xCC, 0, 0, 0, 0, 2, 0, 2, 0, 0, 2, 8, 0, 0, 9, 200, 0}},
      {"even comment length, no filler", 0, 0, 0, 0, 1, 0, 0, {}, {"A=b"},
       Concat({{0x52, 0xCC, 0, 0, 0, 0, 1, 0, 1, 0, 8 + 2, 1, 8, 0, 0, 0}, {4, 0}, Text({'A', '=', 'b', '\0'})})},
      {"odd comment length, filler", 0, 0, 0, 0, 1, 0, 0, {}, {"A=", "B=c"},
       Concat({{0x52, 0xCC, 0, 0, 0, 0, 1, 0, 1, 0, 8 + 2, 1, 8, 0, 0, 0},
               {7, 0},
               Text(std::string("A=") + '\0' + "B=c" + '\0'),
               {0}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FILE* f = tmpfile();
    ASSERT_NE(f, nullptr);
    rle_hdr h;
    rle_hdr_init(&h);
    h.rle_file = f;
    h.xmin = c.xmin;
    h.xmax = c.xmax;
    h.ymin = c.ymin;
    h.ymax = c.ymax;
    h.ncolors = c.ncolors;
    h.alpha = c.alpha;
    h.background = c.background;
    for (size_t i = 0; i < c.bg.size(); ++i) h.bg_color[i] = c.bg[i];
    for (const char* com : c.comments) rle_putcom(com, &h);
    rle_put_setup(&h);
    EXPECT_EQ(h.open, 1);
    fflush(f);
    Bytes got(static_cast<size_t>(ftell(f)));
    rewind(f);
    EXPECT_EQ(fread(got.data(), 1, got.size(), f), got.size());
    EXPECT_EQ(got, c.expected);
    EXPECT_EQ(got.size() % 2, 0u);
    fclose(f);
  }
}

// ---- Row encoding ----

// One grey row in a wide enough image: the bytes after the header are the
// set-colour op for channel 0 and the row's pixel ops.
TEST_F(RunpixTest, RowEncoding) {
  auto seq = [](int n, int from) {
    Bytes b(static_cast<size_t>(n));
    // Values that never repeat three times in a row and are never zero.
    for (int i = 0; i < n; ++i) b[static_cast<size_t>(i)] = static_cast<unsigned char>(1 + (from + i) % 200);
    return b;
  };
  struct Case {
    const char* what;
    Bytes row;
    Bytes ops;  // after set colour 0
  };
  std::vector<Case> cases = {
      {"run of four", {5, 5, 5, 5}, {6, 3, 5, 0}},
      {"run of three", {5, 5, 5}, {6, 2, 5, 0}},
      {"odd byte data has a filler", {1, 2, 3}, {5, 2, 1, 2, 3, 0}},
      {"even byte data has none", {1, 2}, {5, 1, 1, 2}},
      {"single value", {9}, {5, 0, 9, 0}},
      {"two equal values stay bytes", {7, 7, 1}, {5, 2, 7, 7, 1, 0}},
      {"leading zeros skipped", {0, 0, 0, 7, 7, 7}, {3, 3, 6, 2, 7, 0}},
      {"short leading zero kept as a byte", {0, 9}, {5, 1, 0, 9}},
      {"short inner zeros kept as bytes", {4, 0, 0, 4}, {5, 3, 4, 0, 0, 4}},
      {"inner zero stretch skipped", {4, 0, 0, 0, 4}, {5, 0, 4, 0, 3, 3, 5, 0, 4, 0}},
      {"trailing zeros dropped", {1, 2, 0, 0, 0, 0, 0}, {5, 1, 1, 2}},
      {"trailing short zeros dropped", {3, 3, 3, 0}, {6, 2, 3, 0}},
      {"run inside bytes", {1, 8, 8, 8, 2}, {5, 0, 1, 0, 6, 2, 8, 0, 5, 0, 2, 0}},
      {"runs of different values", {250, 250, 250, 10, 10, 10}, {6, 2, 250, 0, 6, 2, 10, 0}},
      {"skip after a run", {6, 6, 6, 0, 0, 0, 0, 6}, {6, 2, 6, 0, 3, 4, 5, 0, 6, 0}},
      {"run past a word boundary",
       Concat({{1}, Bytes(20, 9), {2}}), {5, 0, 1, 0, 6, 19, 9, 0, 5, 0, 2, 0}},
      {"zero stretch past word boundaries",
       Concat({{1}, Bytes(17, 0), {2}}), {5, 0, 1, 0, 3, 17, 5, 0, 2, 0}},
      {"256 equal values: short run", Bytes(256, 4), {6, 255, 4, 0}},
      {"257 equal values: long run", Bytes(257, 4), {6 | 0x40, 0, 0, 1, 4, 0}},
      {"long skip", Concat({Bytes(300, 0), {1}}), {3 | 0x40, 0, 0x2C, 0x01, 5, 0, 1, 0}},
      {"255 skipped: short form", Concat({Bytes(255, 0), {1}}), {3, 255, 5, 0, 1, 0}},
      {"long byte data", seq(300, 0), Concat({{5 | 0x40, 0, 0x2B, 0x01}, seq(300, 0)})},
      {"256 bytes: short form", seq(256, 3), Concat({{5, 255}, seq(256, 3)})},
      {"257 bytes: long form and filler", seq(257, 3), Concat({{5 | 0x40, 0, 0, 1}, seq(257, 3), {0}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    rle_hdr_init(&hdr_);
    hdr_.rle_file = file_;
    Image(1000, 1, false);
    StartImage();
    Grey(c.row);
    EXPECT_EQ(Output(), Concat({{2, 0}, c.ops}));
    rle_puteof(&hdr_);
  }
}

// The pixel ops of a row worked out value by value, the plain way: a zero
// stretch of three or more is skipped, a stretch of three or more equal
// values is run data, anything else byte data up to the next such stretch.
Bytes PlainRowOps(const Bytes& row) {
  auto op = [](Bytes& out, unsigned char code, size_t operand) {
    if (operand <= 0xFF) {
      out.insert(out.end(), {code, static_cast<unsigned char>(operand)});
    } else {
      out.insert(out.end(), {static_cast<unsigned char>(code | 0x40), 0, static_cast<unsigned char>(operand & 0xFF),
                             static_cast<unsigned char>(operand >> 8)});
    }
  };
  size_t n = row.size();
  while (n > 0 && row[n - 1] == 0) --n;
  auto stretch = [&](size_t i) {
    size_t j = i;
    while (j < n && row[j] == row[i]) ++j;
    return j - i;
  };
  Bytes out;
  size_t skip = 0;
  for (size_t i = 0; i < n;) {
    size_t s = stretch(i);
    if (s >= 3 && row[i] == 0) {
      skip += s;
      i += s;
      continue;
    }
    if (skip > 0) op(out, 3, skip);
    skip = 0;
    if (s >= 3) {
      op(out, 6, s - 1);
      out.insert(out.end(), {row[i], 0});
      i += s;
      continue;
    }
    size_t j = i + 1;
    while (j < n && stretch(j) < 3) ++j;
    op(out, 5, j - i - 1);
    out.insert(out.end(), row.begin() + static_cast<long>(i), row.begin() + static_cast<long>(j));
    if ((j - i) % 2 != 0) out.push_back(0);
    i = j;
  }
  return out;
}

// Random rows of grey-text-like stretches (zeros, runs, mixed values, long
// stretches across many words, and every short length) against the plain
// encoding: the word-parallel search must find the same ops.
TEST_F(RunpixTest, RandomRowsEncodeLikeThePlainRules) {
  std::mt19937 rng(20261222);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  Image(3000, 1, false);
  for (int trial = 0; trial < 3000; ++trial) {
    const int length = trial < 200 ? 1 + trial : 1 + pick(trial % 10 == 0 ? 3000 : 700);
    Bytes row;
    while (static_cast<int>(row.size()) < length) {
      int kind = pick(10);
      int n = pick(8) == 0 ? 1 + pick(300) : 1 + pick(6);
      unsigned char v = static_cast<unsigned char>(pick(4) == 0 ? 250 : 1 + pick(250));
      for (int k = 0; k < n; ++k) {
        if (kind < 4) row.push_back(0);                 // blank stretch
        else if (kind < 6) row.push_back(v);            // run
        else row.push_back(static_cast<unsigned char>(pick(3) == 0 ? 0 : 1 + pick(3)));  // mixed, short repeats
      }
    }
    row.resize(static_cast<size_t>(length));
    SCOPED_TRACE("trial " + std::to_string(trial) + ", length " + std::to_string(length));
    Bytes expected = PlainRowOps(row);
    rle_hdr_init(&hdr_);
    hdr_.rle_file = file_;
    Image(3000, 1, false);
    StartImage();
    Grey(row);  // the row's own storage, exactly its length: reads past it show up under the sanitizers
    EXPECT_EQ(Output(), expected.empty() ? Bytes{} : Concat({{2, 0}, expected}));
    rle_puteof(&hdr_);
    if (HasFailure()) break;
  }
}

TEST_F(RunpixTest, AlphaThenGrey) {
  Image(8, 2, true);
  StartImage();
  Shared({0, 0, 0, 250, 250, 250, 10});  // one row of values for both
  Bytes ops = {3, 3, 6, 2, 250, 0, 5, 0, 10, 0};
  EXPECT_EQ(Output(), Concat({{2, 255}, ops, {2, 0}, ops}));

  // Distinct channels, one of them blank: only the other is written.
  Mark();
  Bytes alpha = {255, 255, 255, 255};
  Bytes grey = {0, 0, 0, 0};
  rle_pixel* rows[2] = {alpha.data(), grey.data()};
  rle_putrow(rows + 1, 4, &hdr_);
  EXPECT_EQ(Output(), Bytes({1, 1, 2, 255, 6, 3, 255, 0}));
}

TEST_F(RunpixTest, ChannelsOutsideTheMaskAreNotWritten) {
  Image(4, 3, false);
  hdr_.alpha = 1;  // declared but not selected
  StartImage();
  Bytes row = {1, 1, 1, 1};
  rle_pixel* rows[2] = {row.data(), row.data()};
  rle_putrow(rows + 1, 4, &hdr_);
  EXPECT_EQ(Output(), Bytes({2, 0, 6, 3, 1, 0}));

  std::memset(hdr_.channelMask, 0, sizeof hdr_.channelMask);
  Mark();
  rle_putrow(rows + 1, 4, &hdr_);  // nothing selected: a blank row
  rle_set_channel(&hdr_, 0);
  rle_putrow(rows + 1, 4, &hdr_);
  EXPECT_EQ(Output(), Bytes({1, 2, 2, 0, 6, 3, 1, 0}));
}

// ---- Rows, skips and the image's bounds ----

TEST_F(RunpixTest, BlankRowsBecomeOneSkipBeforeTheNextRow) {
  Image(4, 400, false);
  StartImage();
  Grey({1, 1, 1, 1});           // row 0: no skip before it
  Grey({0, 0, 0, 0});           // row 1: blank, written as nothing
  rle_skiprow(&hdr_, 2);        // rows 2, 3
  EXPECT_EQ(Output(), Bytes({2, 0, 6, 3, 1, 0}));
  Grey({2, 2, 2});              // row 4
  Grey({3, 3, 3});              // row 5
  rle_skiprow(&hdr_, 300);
  Grey({4, 4, 4});              // row 306
  EXPECT_EQ(Output(), Bytes({2, 0, 6, 3, 1, 0,
                             1, 4, 2, 0, 6, 2, 2, 0,
                             1, 1, 2, 0, 6, 2, 3, 0,
                             1 | 0x40, 0, 0x2D, 0x01, 2, 0, 6, 2, 4, 0}));
  rle_skiprow(&hdr_, 50);       // pending at the end: not written
  rle_puteof(&hdr_);
  EXPECT_EQ(Output().size(), 32u + 2u);
  EXPECT_EQ(Output().back(), 0);
  EXPECT_EQ(Output()[32], 7);
}

TEST_F(RunpixTest, FirstRowAfterSkipsAndBlankRows) {
  Image(4, 10, false);
  StartImage();
  rle_skiprow(&hdr_, 2);
  Grey({0, 0, 0, 0});
  Grey({5, 6});  // row 3
  EXPECT_EQ(Output(), Bytes({1, 3, 2, 0, 5, 1, 5, 6}));
}

TEST_F(RunpixTest, NothingOutsideTheDeclaredImage) {
  Image(3, 2, false);
  StartImage();
  Grey({0, 0, 0, 9, 9, 9});        // all ink past the last column: blank
  Grey({7, 7, 7, 7, 7, 7, 7});     // row 1: clipped to three columns
  Grey({1, 2, 3});                 // row 2: above the image, dropped
  rle_skiprow(&hdr_, 5);
  Grey({1, 2, 3});
  EXPECT_EQ(Output(), Bytes({1, 1, 2, 0, 6, 2, 7, 0}));

  // xmin/ymin move the image, not the row's start: rows begin at xmin.
  rle_hdr_init(&hdr_);
  hdr_.rle_file = file_;
  hdr_.xmin = 10;
  hdr_.xmax = 11;
  hdr_.ymin = 20;
  hdr_.ymax = 21;
  StartImage();
  Grey({4, 5, 6});
  Grey({4, 5, 6}, 1);  // a shorter row length is respected
  EXPECT_EQ(Output(), Bytes({2, 0, 5, 1, 4, 5, 1, 1, 2, 0, 5, 0, 4, 0}));
}

TEST_F(RunpixTest, EmptyImageWritesOnlyItsHeaderAndEnd) {
  Image(5, 5, true);
  rle_skiprow(&hdr_, 3);  // before any header: ignored
  StartImage();
  rle_puteof(&hdr_);
  EXPECT_EQ(Output(), Bytes({7, 0}));
  EXPECT_EQ(hdr_.open, 0);
  rle_puteof(&hdr_);      // already ended
  Shared({1, 1, 1});      // no image open
  EXPECT_EQ(Output(), Bytes({7, 0}));
}

TEST_F(RunpixTest, ImagesFollowOneAnother) {
  Image(4, 4, false);
  rle_put_setup(&hdr_);
  long headerSize = (fflush(file_), ftell(file_));
  Grey({0, 0});
  Grey({1, 1, 1});
  rle_skiprow(&hdr_, 1);
  rle_puteof(&hdr_);
  Bytes first = All();
  rle_put_setup(&hdr_);    // the second image starts at its bottom row again
  Grey({2, 2, 2});
  rle_put_setup(&hdr_);    // still open: ended before the next header
  rle_puteof(&hdr_);
  Bytes header(first.begin(), first.begin() + headerSize);
  EXPECT_EQ(first, Concat({header, {1, 1, 2, 0, 6, 2, 1, 0, 7, 0}}));
  EXPECT_EQ(All(), Concat({first, header, {2, 0, 6, 2, 2, 0, 7, 0}, header, {7, 0}}));
}

TEST(RunpixNoStream, WithoutAStreamNothingHappens) {
  rle_hdr h;
  rle_hdr_init(&h);
  h.rle_file = nullptr;
  h.xmax = 3;
  h.ymax = 3;
  rle_put_setup(&h);
  EXPECT_EQ(h.open, 0);
  unsigned char row[4] = {1, 2, 3, 4};
  rle_pixel* rows[2] = {row, row};
  rle_putrow(rows + 1, 4, &h);
  rle_skiprow(&h, 2);
  rle_puteof(&h);
  EXPECT_EQ(h.open, 0);
}

// ---- Round trips through the strict decoder ----

std::string ReadAll(FILE* f) {
  fflush(f);
  std::string out(static_cast<size_t>(ftell(f)), '\0');
  rewind(f);
  EXPECT_EQ(fread(out.data(), 1, out.size(), f), out.size());
  fseek(f, 0, SEEK_END);
  return out;
}

// A random row of n values made of stretches of zeros, runs of one value
// and varied bytes; maxStretch bounds a stretch so that short images see
// all three kinds and wide ones reach the long forms.
Bytes RandomRow(std::mt19937& rng, int n, int maxStretch) {
  Bytes row;
  std::uniform_int_distribution<int> kind(0, 2), value(0, 255);
  std::uniform_int_distribution<int> length(1, maxStretch);
  while (static_cast<int>(row.size()) < n) {
    int len = std::min(length(rng), n - static_cast<int>(row.size()));
    switch (kind(rng)) {
      case 0: row.insert(row.end(), static_cast<size_t>(len), 0); break;
      case 1: row.insert(row.end(), static_cast<size_t>(len), static_cast<unsigned char>(value(rng))); break;
      default:
        for (int i = 0; i < len; ++i) row.push_back(static_cast<unsigned char>(value(rng)));
    }
  }
  return row;
}

// Planes of a width x height image, row 0 at the bottom.
struct Planes {
  int width, height;
  Bytes grey, alpha;
  Planes(int w, int h) : width(w), height(h), grey(static_cast<size_t>(w * h)), alpha(grey) {}
  // Copies the part of a row that lies inside the image.
  void Put(Bytes& plane, int y, const Bytes& row) {
    if (y >= height) return;
    for (int x = 0; x < width && x < static_cast<int>(row.size()); ++x)
      plane[static_cast<size_t>(y * width + x)] = row[static_cast<size_t>(x)];
  }
};

// Writes one random image of the given size with rows that may be blank,
// skipped, longer or shorter than the image, or above its top, and returns
// what the decoder must see.
Planes WriteRandomImage(rle_hdr& h, std::mt19937& rng, int width, int height, int maxStretch,
                        bool sharedAlpha) {
  h.xmin = 0;
  h.xmax = width - 1;
  h.ymin = 0;
  h.ymax = height - 1;
  Planes want(width, height);
  rle_put_setup(&h);
  std::uniform_int_distribution<int> what(0, 9), skip(1, 4), extra(-3, 20);
  int y = 0;
  // Go some rows past the top to see they are dropped.
  while (y < height + 3) {
    int w = what(rng);
    if (w == 0) {
      int n = skip(rng);
      rle_skiprow(&h, n);
      y += n;
      continue;
    }
    int rowlen = std::max(0, width + (w == 1 ? extra(rng) : 0));
    Bytes grey = w == 2 ? Bytes(static_cast<size_t>(rowlen), 0) : RandomRow(rng, rowlen, maxStretch);
    Bytes alpha = sharedAlpha ? grey : RandomRow(rng, rowlen, maxStretch);
    rle_pixel* rows[2] = {alpha.data(), grey.data()};
    rle_putrow(rows + 1, rowlen, &h);
    want.Put(want.grey, y, grey);
    want.Put(want.alpha, y, alpha);
    ++y;
  }
  rle_puteof(&h);
  return want;
}

TEST(RunpixRoundTrip, RandomImagesDecodeToTheirPlanes) {
  struct Case {
    int width, height, maxStretch;
    bool sharedAlpha;
  } cases[] = {
      {1, 5, 2, true},      {2, 9, 3, false},    {7, 20, 4, true},    {8, 20, 9, false},
      {9, 30, 5, true},     {64, 40, 12, false}, {509, 60, 40, true}, {700, 30, 600, false},
      {3000, 8, 2000, true},
  };
  unsigned seed = 1;
  for (const Case& c : cases) {
    for (int round = 0; round < 4; ++round, ++seed) {
      SCOPED_TRACE("width " + std::to_string(c.width) + " height " + std::to_string(c.height) +
                   " seed " + std::to_string(seed));
      std::mt19937 rng(seed);
      FILE* f = tmpfile();
      ASSERT_NE(f, nullptr);
      rle_hdr h = *rle_hdr_init(nullptr);
      h.rle_file = f;
      h.alpha = 1;
      rle_set_channel(&h, RLE_ALPHA);
      Planes want = WriteRandomImage(h, rng, c.width, c.height, c.maxStretch, c.sharedAlpha);
      rledecode::Result got = rledecode::DecodeAll(ReadAll(f));
      fclose(f);
      ASSERT_TRUE(got.ok) << got.error;
      ASSERT_EQ(got.images.size(), 1u);
      const rledecode::Image& img = got.images[0];
      EXPECT_EQ(img.xlen, c.width);
      EXPECT_EQ(img.ylen, c.height);
      EXPECT_EQ(img.grey, want.grey);
      EXPECT_EQ(img.alpha, want.alpha);
    }
  }
}

// The second pass's use: one header with comments, then a page per image,
// the first from the header written at start-up, the last with no rows.
TEST(RunpixRoundTrip, PagesWithTheSecondPassHeader) {
  FILE* f = tmpfile();
  ASSERT_NE(f, nullptr);
  rle_hdr h = *rle_hdr_init(nullptr);
  char arg0[] = "/usr/bin/pagerast2";
  char* argv[] = {arg0, nullptr};
  rle_names(&h, cmd_name(argv), nullptr, 0);
  h.rle_file = f;
  h.alpha = 1;
  rle_set_channel(&h, RLE_ALPHA);
  rle_putcom("Creator=PAGERAST", &h);
  rle_putcom("Note=Created from DVI file at 300 dots/inch", &h);
  std::mt19937 rng(99);
  std::vector<Planes> pages;
  for (int page = 0; page < 3; ++page) pages.push_back(WriteRandomImage(h, rng, 510, 66, 50, true));
  h.xmax = 509;
  h.ymax = 659;
  rle_put_setup(&h);
  rle_skiprow(&h, 659);
  rle_puteof(&h);

  rledecode::Result got = rledecode::DecodeAll(ReadAll(f));
  fclose(f);
  ASSERT_TRUE(got.ok) << got.error;
  ASSERT_EQ(got.images.size(), 4u);
  for (size_t i = 0; i < got.images.size(); ++i) {
    SCOPED_TRACE("image " + std::to_string(i));
    const rledecode::Image& img = got.images[i];
    EXPECT_EQ(img.flags, rledecode::kAlpha | rledecode::kComments | rledecode::kNoBackground);
    EXPECT_EQ(img.ncolors, 1);
    EXPECT_EQ(img.xpos, 0);
    EXPECT_EQ(img.ypos, 0);
    EXPECT_EQ(img.comments, (std::vector<std::string>{"Creator=PAGERAST",
                                                      "Note=Created from DVI file at 300 dots/inch"}));
    if (i < pages.size()) {
      EXPECT_EQ(img.grey, pages[i].grey);
      EXPECT_EQ(img.alpha, pages[i].alpha);
    } else {
      EXPECT_EQ(img.xlen, 510);
      EXPECT_EQ(img.ylen, 660);
      EXPECT_EQ(img.grey, Bytes(510 * 660, 0));
    }
  }
}

// Images wider or taller than a 16-bit length declare the most it can hold
// and never write past it: one wide image, then one tall one.
TEST(RunpixRoundTrip, OversizeImageIsClippedToWhatItDeclares) {
  FILE* f = tmpfile();
  ASSERT_NE(f, nullptr);
  rle_hdr h = *rle_hdr_init(nullptr);
  h.rle_file = f;
  Bytes row(70001, 0);
  row[0] = 1;
  row[65534] = 2;
  row[65535] = 3;  // past the widest declared image
  rle_pixel* rows[2] = {nullptr, row.data()};

  h.xmax = 70000;
  h.ymax = 1;
  rle_put_setup(&h);
  rle_putrow(rows + 1, 70001, &h);
  rle_putrow(rows + 1, 70001, &h);
  rle_puteof(&h);

  h.xmax = 0;
  h.ymax = 100000;
  rle_put_setup(&h);
  rle_putrow(rows + 1, 70001, &h);
  rle_skiprow(&h, 65533);
  rle_putrow(rows + 1, 70001, &h);  // the top row, 65534
  rle_putrow(rows + 1, 70001, &h);  // above it: dropped
  rle_puteof(&h);

  rledecode::Result got = rledecode::DecodeAll(ReadAll(f));
  fclose(f);
  ASSERT_TRUE(got.ok) << got.error;
  ASSERT_EQ(got.images.size(), 2u);
  const rledecode::Image& wide = got.images[0];
  ASSERT_EQ(wide.xlen, 65535);
  ASSERT_EQ(wide.ylen, 2);
  for (int y : {0, 1}) {
    EXPECT_EQ(wide.Grey(0, y), 1);
    EXPECT_EQ(wide.Grey(65533, y), 0);
    EXPECT_EQ(wide.Grey(65534, y), 2);
  }
  const rledecode::Image& tall = got.images[1];
  ASSERT_EQ(tall.xlen, 1);
  ASSERT_EQ(tall.ylen, 65535);
  Bytes column(65535, 0);
  column[0] = column[65534] = 1;
  EXPECT_EQ(tall.grey, column);
}

}  // namespace
