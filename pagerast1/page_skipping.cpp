// Pages left out are passed over from a window of the file's bytes: each
// command is measured, not done, so a page costs little more than reading
// it. The colour specials are still followed, since the colour stack
// carries from page to page, and every bop still goes through the choice
// of pages. Whatever is out of the ordinary is left to the interpreter's
// full check of the page, which then says what it always said of it.
#include "pagerast1/page_skipping.h"

#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <array>

#include "dvi/find_postamble.h"
#include "dvi/opcodes.h"
#include "pagerast1/page_selection.h"
#include "pagerast1/pass_one.h"
#include "pagerast1/specials.h"

namespace pass1 {

namespace {

constexpr int kBop = 139, kNop = 138, kPost = 248;
constexpr int kBopLength = 45;
// post, p, num, den, mag, l, u, s, t
constexpr int kPostambleLength = 29;  // opcode, ten counts, the previous bop's offset
// The shortest preamble: pre, i, num, den, mag, k.
constexpr int64_t kMinPreamble = 15;

// The pages after the one the chain was read from, by their bops' offsets;
// chainBase is the number of pages met before them.
std::vector<int64_t> chainOffsets;
int64_t chainBase = 0;
int64_t postambleOffset = -1;
// The offset of the bop of the page last begun, while the chain may yet be
// read; whether it has been.
int64_t pageStart = -1;
bool chainTried = false;
// Whether the chain was read and the pages met since agree with it.
bool chainKnown = false;

int32_t BigEndian(const uint8_t* p, int n) {
  uint32_t v = 0;
  for (int i = 0; i < n; ++i) v = (v << 8) | p[i];
  return static_cast<int32_t>(v);
}

// What the quick pass does with each opcode: a length, for a command of
// fixed length that it passes over, or one of the kinds below.
enum : int16_t { kHandOver = 0, kSpecial = -1, kFontDef = -2, kPageEnd = -3 };

const std::array<int16_t, 256> kSkip = [] {
  std::array<int16_t, 256> t{};
  for (int op = 0; op < 256; ++op) {
    const int length = 1 + DviParamBytes(DVI_OpLen[op]);
    switch (DVI_DT[op]) {
      case ClassSetRule:
      case ClassPutRule: t[op] = static_cast<int16_t>(length + 8); break;
      case ClassSpecial: t[op] = kSpecial; break;
      case ClassFontDef: t[op] = kFontDef; break;
      case ClassEop: t[op] = kPageEnd; break;
      case ClassBop:
      case ClassPre:
      case ClassPost:
      case ClassPostPost:
      case ClassUndefined: t[op] = kHandOver; break;
      default: t[op] = static_cast<int16_t>(length); break;
    }
  }
  return t;
}();

// A window of the file's bytes, kept from call to call: the pages chosen
// are read through the stream, and the window still holds what follows
// them.
class Window {
 public:
  static constexpr size_t kSize = size_t{1} << 18;

  void Use(FILE* in) {
    if (in != in_) Forget();
    in_ = in;
  }
  void Forget() {
    in_ = nullptr;
    base_ = 0;
    size_ = 0;
  }
  // The n bytes at offset (n at most kSize), or null when the file ends
  // before them.
  const uint8_t* At(int64_t offset, size_t n) {
    if (offset >= base_ && offset - base_ + static_cast<int64_t>(n) <= static_cast<int64_t>(size_))
      return bytes_.data() + (offset - base_);
    if (bytes_.empty()) bytes_.resize(kSize);
    size_ = 0;
    base_ = offset;
    if (fseeko(in_, static_cast<off_t>(offset), SEEK_SET) != 0) return nullptr;
    size_ = fread(bytes_.data(), 1, kSize, in_);
    return n <= size_ ? bytes_.data() : nullptr;
  }
  // The offset just past the bytes held.
  int64_t End() const { return base_ + static_cast<int64_t>(size_); }

 private:
  FILE* in_ = nullptr;
  std::vector<uint8_t> bytes_;
  int64_t base_ = 0;
  size_t size_ = 0;
};

Window window;

SkipEnd StopAt(FILE* in, int64_t offset, SkipEnd end) {
  fseeko(in, static_cast<off_t>(offset), SEEK_SET);
  return end;
}

// The length of the font definition whose first bytes are at p, opcode
// included.
int64_t FontDefLength(const uint8_t* p) {
  const int k = p[0] - 242;
  return 1 + k + 12 + 2 + p[1 + k + 12] + p[1 + k + 13];
}

// Passes over the commands from offset to the page's eop. True with offset
// just after the eop; false with offset at a command left to the full
// check.
bool PassOverCommands(int64_t& offset) {
  const uint8_t* p = window.At(offset, 1);
  if (p == nullptr) return false;
  const uint8_t* end = p + (window.End() - offset);
  int64_t at = offset;  // of p
  for (;;) {
    // Characters: most of a page's bytes.
    while (p < end && *p <= DviSetCharLast) ++p, ++at;
    if (p == end) {
      p = window.At(at, 1);
      if (p == nullptr) break;
      end = p + (window.End() - at);
      continue;
    }
    const int op = *p;
    const int16_t kind = kSkip[op];
    size_t need = kind > 0 ? static_cast<size_t>(kind) : 1;
    if (kind == kSpecial) need = 1 + static_cast<size_t>(op - 238);
    if (kind == kFontDef) need = 1 + static_cast<size_t>(op - 242) + 14;
    if (end - p < static_cast<ptrdiff_t>(need)) {
      p = window.At(at, need);
      if (p == nullptr) break;
      end = p + (window.End() - at);
    }
    if (kind > 0) {
      p += kind, at += kind;
      continue;
    }
    if (kind == kPageEnd) {
      offset = at + 1;
      return true;
    }
    if (kind == kHandOver) break;
    if (kind == kFontDef) {
      // Whole, so that one cut short is the full check's to report.
      const int64_t length = FontDefLength(p);
      p = window.At(at, static_cast<size_t>(length));
      if (p == nullptr) break;
      end = p + (window.End() - at);
      p += length, at += length;
      continue;
    }
    // A special: its length taken as unsigned, as the full check takes it.
    const int k = op - 238;
    const auto length = static_cast<uint32_t>(BigEndian(p + 1, k));
    if (length <= kMaxReadSpecial) {
      p = window.At(at, 1 + k + length);
      if (p == nullptr) break;
      end = p + (window.End() - at);
      TakeSpecial(reinterpret_cast<const char*>(p + 1 + k), length, SpecialPlace::LeftOutPage);
      p += 1 + k + length, at += 1 + k + length;
      continue;
    }
    // A long special is no colour special: passed over unread. Beyond the
    // end of the file, the next command is not found.
    at += 1 + k + int64_t{length};
    p = window.At(at, 1);
    if (p == nullptr) break;
    end = p + (window.End() - at);
  }
  offset = at;
  return false;
}

// Passes over the nops and whole font definitions at offset, what may
// stand between pages; the byte after them, or null at the end of the file.
const uint8_t* PassOverBetweenPages(int64_t& offset) {
  for (;;) {
    const uint8_t* p = window.At(offset, 1);
    if (p == nullptr) return nullptr;
    if (*p == kNop) {
      ++offset;
      continue;
    }
    if (kSkip[*p] != kFontDef) return p;
    const uint8_t* def = window.At(offset, 1 + static_cast<size_t>(*p - 242) + 14);
    // One cut short is left where it stands.
    if (def == nullptr) return window.At(offset, 1);
    const int64_t length = FontDefLength(def);
    if (window.At(offset, static_cast<size_t>(length)) == nullptr) return window.At(offset, 1);
    offset += length;
  }
}

// The 45 bytes of the bop at offset, through the descriptor when the
// stream has one (a stream's read would fill its whole buffer).
bool ReadBop(FILE* in, int64_t offset, uint8_t bop[kBopLength]) {
  const int fd = fileno(in);
  if (fd >= 0) return pread(fd, bop, kBopLength, static_cast<off_t>(offset)) == kBopLength;
  return fseeko(in, static_cast<off_t>(offset), SEEK_SET) == 0 && fread(bop, 1, kBopLength, in) == kBopLength;
}

void ForgetChain() {
  chainKnown = false;
  chainOffsets.clear();
  ForgetPages();
}

// Reads the pages after the one last begun from the chain and hands them
// to the choice; once a run.
void LearnLaterPages(FILE* in) {
  chainTried = true;
  std::vector<PageStart> pages;
  if (!ReadPageChain(in, pageStart, PagesSeen(), pages, postambleOffset)) return;
  std::vector<int32_t> count0s;
  for (const PageStart& page : pages) {
    count0s.push_back(page.count0);
    chainOffsets.push_back(page.offset);
  }
  chainBase = PagesSeen();
  KnowLaterPages(count0s);
  chainKnown = true;
}

// RunIsOver at offset.
bool RunIsOverAt(FILE* in, int64_t offset) {
  if (NoLaterPageChosen()) return true;
  if (!chainKnown && !chainTried && pageStart >= 0 && PagesSelected() > 0 && LaterPagesWanted())
    LearnLaterPages(in);
  if (!chainKnown || !NoLaterKnownPageChosen()) return false;
  window.Use(in);
  const auto index = static_cast<size_t>(PagesSeen() - chainBase);
  const int64_t next = index < chainOffsets.size() ? chainOffsets[index] : postambleOffset;
  if (PassOverBetweenPages(offset) != nullptr && offset == next) return true;
  ForgetChain();  // a page the chain does not hold
  return false;
}

}  // namespace

bool ReadPageChain(FILE* in, int64_t until, int64_t pagesThrough, std::vector<PageStart>& pages,
                   int64_t& postamble) {
  pages.clear();
  const off_t saved = ftello(in);
  bool sound = false;
  if (FindPostamble(in) == 0) {
    int64_t limit = postamble = ftello(in);  // every bop lies before the postamble
    uint8_t head[kPostambleLength];
    if (limit >= 0 && fread(head, 1, kPostambleLength, in) == kPostambleLength && head[0] == kPost) {
      // The postamble's count of pages, which is kept to 16 bits.
      const int64_t total = BigEndian(head + kPostambleLength - 2, 2) & 0xFFFF;
      int64_t pointer = BigEndian(head + 1, 4);
      uint8_t bop[kBopLength];
      for (;;) {
        if (pointer == until) {
          const int64_t count = pagesThrough + static_cast<int64_t>(pages.size());
          sound = count > 0 && (count & 0xFFFF) == total;
          break;
        }
        if (pointer < kMinPreamble || pointer < until || pointer + kBopLength > limit) break;
        if (!ReadBop(in, pointer, bop) || bop[0] != kBop) break;
        pages.push_back({pointer, BigEndian(bop + 1, 4)});
        limit = pointer;
        pointer = BigEndian(bop + 41, 4);
      }
    }
  }
  if (!sound) pages.clear();
  std::reverse(pages.begin(), pages.end());
  fseeko(in, saved, SEEK_SET);
  return sound;
}

bool PageStartsWanted() { return chainKnown || (!chainTried && LaterPagesWanted()); }

void NotePageStart(int64_t offset) {
  if (!chainKnown) {
    pageStart = offset;
    return;
  }
  const auto index = static_cast<size_t>(PagesSeen() - chainBase);
  if (index < chainOffsets.size() && chainOffsets[index] == offset) return;
  ForgetChain();
}

bool RunIsOver(FILE* in) {
  if (NoLaterPageChosen()) return true;
  if (!PageStartsWanted()) return false;
  return RunIsOverAt(in, static_cast<int64_t>(ftello(in)));
}

SkipEnd SkipLeftOutPages(FILE* in, int32_t counts[10]) {
  window.Use(in);
  int64_t offset = ftello(in);
  for (;;) {
    if (!PassOverCommands(offset)) return StopAt(in, offset, SkipEnd::InPage);
    // Between pages: what TeX writes there, up to the next bop.
    const uint8_t* p = PassOverBetweenPages(offset);
    if (p == nullptr || *p != kBop || RunIsOverAt(in, offset)) return StopAt(in, offset, SkipEnd::BetweenPages);
    p = window.At(offset, kBopLength);
    if (p == nullptr) return StopAt(in, offset, SkipEnd::BetweenPages);
    if (PageStartsWanted()) NotePageStart(offset);
    for (int i = 0; i < 10; ++i) counts[i] = BigEndian(p + 1 + 4 * i, 4);
    offset += kBopLength;
    if (SelectPage(counts[0])) return StopAt(in, offset, SkipEnd::PageChosen);
  }
}

void ResetPageSkipping() {
  window.Forget();
  chainOffsets.clear();
  postambleOffset = -1;
  chainBase = 0;
  pageStart = -1;
  chainTried = false;
  chainKnown = false;
}

}  // namespace pass1
