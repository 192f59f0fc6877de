// png-floor: the least time a PNG writer can take on pages it has written.
//
//     png-floor [-j THREADS] --zlib LEVEL STRATEGY  FILE-OR-DIR ...
//     png-floor [-j THREADS] --libdeflate LEVEL     FILE-OR-DIR ...
//     png-floor [-j THREADS] --rows                 FILE-OR-DIR ...  (pagerast's own row deflater)
//     png-floor [-j THREADS] --copy-to DIR          FILE-OR-DIR ...
//     ... [--filter none|sub|up|average|paeth|adaptive] [--verify] (with any of the compressors)
//
// Reads every PNG file named (a folder stands for the .png files in it),
// joins the data of its IDAT chunks and inflates it, which gives back the
// filtered rows exactly as the writer handed them to its compressor. Then
// it times compressing each page's filtered rows again, one deflate
// stream a page, with the compressor and settings named; STRATEGY is one
// of default, filtered, huffman, rle, fixed. --filter first undoes the
// filters the files hold and then filters every row again with the PNG
// row filter named (adaptive: per row the one of the five whose bytes,
// taken as signed, have the least sum of magnitudes, as libpng chooses),
// inside the timed part: a writer would filter as it writes. --verify
// inflates and unfilters every page it made and stops unless it gives the
// page back (its time is then no measure). With --copy-to it times
// instead writing the files' bytes, read again from the files, into DIR:
// the cost of reading and writing the output alone.
//
// Pages are shared out over THREADS threads (default 1), each taking the
// next page not yet taken. Only the timed part is counted: reading and
// inflating the files beforehand is not. Prints one line,
//     SECONDS BYTES PAGES
// the wall seconds of the timed part, the bytes it produced (compressed
// data or copied files) and the number of pages.
//
// Built by bench/run-bench.sh with the system compiler; libdeflate is
// supported when built with -DHAVE_LIBDEFLATE and -ldeflate.
#include <zlib.h>

#include "pngconv/row_deflate.h"

#ifdef HAVE_LIBDEFLATE
#include <libdeflate.h>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

[[noreturn]] void Fail(const std::string& message) {
  std::fprintf(stderr, "png-floor: %s\n", message.c_str());
  std::exit(1);
}

std::vector<uint8_t> ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) Fail("cannot read " + path.string());
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

uint32_t Big32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

// The inflated IDAT data of one PNG file: filter byte and filtered bytes
// of every row; stride is set to the bytes of a row with its filter byte.
std::vector<uint8_t> FilteredRows(const fs::path& path, size_t& stride, size_t& bpp) {
  std::vector<uint8_t> file = ReadFile(path);
  static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  if (file.size() < 33 || std::memcmp(file.data(), kSignature, 8) != 0) Fail(path.string() + ": not a PNG file");
  // IHDR comes first: width, height, bit depth, colour type (grey or palette).
  stride = (size_t{Big32(&file[16])} * file[24] + 7) / 8 + 1;
  bpp = file[24] >= 8 ? file[24] / 8 : 1;  // grey or palette: one sample a pixel
  std::vector<uint8_t> idat;
  size_t at = 8;
  while (at + 12 <= file.size()) {
    uint32_t length = Big32(&file[at]);
    if (length > file.size() - at - 12) Fail(path.string() + ": cut-off chunk");
    const uint8_t* type = &file[at + 4];
    if (std::memcmp(type, "IDAT", 4) == 0) idat.insert(idat.end(), &file[at + 8], &file[at + 8 + length]);
    if (std::memcmp(type, "IEND", 4) == 0) break;
    at += 12 + size_t{length};
  }
  if (idat.empty()) Fail(path.string() + ": no IDAT chunk");

  std::vector<uint8_t> rows;
  z_stream z{};
  if (inflateInit(&z) != Z_OK) Fail("inflateInit failed");
  z.next_in = idat.data();
  z.avail_in = static_cast<uInt>(idat.size());
  uint8_t buffer[1 << 16];
  int status;
  do {
    z.next_out = buffer;
    z.avail_out = sizeof buffer;
    status = inflate(&z, Z_NO_FLUSH);
    if (status != Z_OK && status != Z_STREAM_END) Fail(path.string() + ": damaged IDAT data");
    rows.insert(rows.end(), buffer, buffer + (sizeof buffer - z.avail_out));
  } while (status != Z_STREAM_END);
  inflateEnd(&z);
  return rows;
}

// PNG's five row filters (0 none, 1 sub, 2 up, 3 average, 4 paeth), bpp
// the bytes of a whole pixel (at least 1).
inline uint8_t Paeth(int a, int b, int c) {
  const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  return static_cast<uint8_t>(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

void FilterRow(int type, const uint8_t* row, const uint8_t* above, size_t n, size_t bpp, uint8_t* out) {
  static const uint8_t kZeros[1 << 16] = {};
  if (above == nullptr) above = kZeros;  // the first row: the row above is zero
  if (n > sizeof kZeros) Fail("rows too wide to filter");
  const size_t lead = std::min(bpp, n);  // the bytes with no pixel to their left
  switch (type) {
    case 0:
      std::memcpy(out, row, n);
      return;
    case 1:
      std::memcpy(out, row, lead);
      for (size_t i = lead; i < n; ++i) out[i] = static_cast<uint8_t>(row[i] - row[i - bpp]);
      return;
    case 2:
      for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(row[i] - above[i]);
      return;
    case 3:
      for (size_t i = 0; i < lead; ++i) out[i] = static_cast<uint8_t>(row[i] - above[i] / 2);
      for (size_t i = lead; i < n; ++i) out[i] = static_cast<uint8_t>(row[i] - (row[i - bpp] + above[i]) / 2);
      return;
    default:
      for (size_t i = 0; i < lead; ++i) out[i] = static_cast<uint8_t>(row[i] - above[i]);
      for (size_t i = lead; i < n; ++i)
        out[i] = static_cast<uint8_t>(row[i] - Paeth(row[i - bpp], above[i], above[i - bpp]));
      return;
  }
}

// Undoes the filters of rows in place (stride bytes a row, filter byte first).
void Unfilter(std::vector<uint8_t>& rows, size_t stride, size_t bpp) {
  const size_t n = stride - 1;
  for (size_t y = 0; y * stride < rows.size(); ++y) {
    uint8_t* row = rows.data() + y * stride;
    const int type = row[0];
    uint8_t* r = row + 1;
    const uint8_t* above = y > 0 ? r - stride : nullptr;
    for (size_t i = 0; i < n; ++i) {
      const int a = i >= bpp ? r[i - bpp] : 0, b = above != nullptr ? above[i] : 0;
      const int c = i >= bpp && above != nullptr ? above[i - bpp] : 0;
      int predicted = 0;
      switch (type) {
        case 1: predicted = a; break;
        case 2: predicted = b; break;
        case 3: predicted = (a + b) / 2; break;
        case 4: predicted = Paeth(a, b, c); break;
        default: break;
      }
      r[i] = static_cast<uint8_t>(r[i] + predicted);
    }
    row[0] = 0;
  }
}

// Filters unfiltered rows into out with filter type (5: adaptive).
void FilterRows(int type, const std::vector<uint8_t>& rows, size_t stride, size_t bpp, std::vector<uint8_t>& out,
                std::vector<uint8_t>& trial) {
  out.resize(rows.size());
  const size_t n = stride - 1;
  trial.resize(n);
  for (size_t y = 0; y * stride < rows.size(); ++y) {
    const uint8_t* r = rows.data() + y * stride + 1;
    const uint8_t* above = y > 0 ? r - stride : nullptr;
    uint8_t* o = out.data() + y * stride;
    if (type < 5) {
      o[0] = static_cast<uint8_t>(type);
      FilterRow(type, r, above, n, bpp, o + 1);
      continue;
    }
    uint64_t best = UINT64_MAX;
    for (int t = 0; t < 5; ++t) {
      FilterRow(t, r, above, n, bpp, trial.data());
      uint64_t sum = 0;
      for (size_t i = 0; i < n; ++i) sum += static_cast<uint64_t>(std::abs(static_cast<int>(static_cast<int8_t>(trial[i]))));
      if (sum < best) {
        best = sum;
        o[0] = static_cast<uint8_t>(t);
        std::memcpy(o + 1, trial.data(), n);
      }
    }
  }
}

// Checks that size bytes at data inflate and unfilter to the page's rows.
void Verify(const uint8_t* data, size_t size, const std::vector<uint8_t>& rows, size_t stride, size_t bpp,
            const fs::path& file) {
  std::vector<uint8_t> back(rows.size() + 1);
  uLongf length = static_cast<uLongf>(back.size());
  if (uncompress(back.data(), &length, data, static_cast<uLong>(size)) != Z_OK || length != rows.size())
    Fail(file.string() + ": the compressed rows do not inflate to the page");
  back.resize(length);
  std::vector<uint8_t> original = rows;
  Unfilter(back, stride, bpp);
  Unfilter(original, stride, bpp);
  if (back != original) Fail(file.string() + ": the filtered rows do not give the page back");
}

int FilterType(const std::string& name) {
  const char* names[] = {"none", "sub", "up", "average", "paeth", "adaptive"};
  for (int t = 0; t < 6; ++t)
    if (name == names[t]) return t;
  Fail("unknown filter " + name + " (none, sub, up, average, paeth, adaptive)");
}

std::vector<fs::path> PngFiles(const std::vector<std::string>& names) {
  std::vector<fs::path> files;
  for (const std::string& name : names) {
    if (fs::is_directory(name)) {
      std::vector<fs::path> inside;
      for (const fs::directory_entry& entry : fs::directory_iterator(name))
        if (entry.path().extension() == ".png") inside.push_back(entry.path());
      std::sort(inside.begin(), inside.end());
      files.insert(files.end(), inside.begin(), inside.end());
    } else {
      files.emplace_back(name);
    }
  }
  if (files.empty()) Fail("no PNG files");
  return files;
}

enum class Mode { kZlib, kLibdeflate, kRows, kCopy };

struct Settings {
  Mode mode = Mode::kZlib;
  int level = 6;
  int strategy = Z_DEFAULT_STRATEGY;
  int filter = -1;  // -1: the rows as the files hold them
  bool verify = false;  // inflate and unfilter every page again (not for timing)
  fs::path copyTo;
};

int Strategy(const std::string& name) {
  if (name == "default") return Z_DEFAULT_STRATEGY;
  if (name == "filtered") return Z_FILTERED;
  if (name == "huffman") return Z_HUFFMAN_ONLY;
  if (name == "rle") return Z_RLE;
  if (name == "fixed") return Z_FIXED;
  Fail("unknown zlib strategy " + name + " (default, filtered, huffman, rle, fixed)");
}

// Compressed size of one page's rows with zlib, as a PNG writer calls it:
// a zlib stream with a 32 KiB window and memory level 8.
size_t CompressZlib(const std::vector<uint8_t>& rows, const Settings& s, std::vector<uint8_t>& out) {
  z_stream z{};
  if (deflateInit2(&z, s.level, Z_DEFLATED, 15, 8, s.strategy) != Z_OK) Fail("deflateInit2 failed");
  out.resize(deflateBound(&z, static_cast<uLong>(rows.size())));
  z.next_in = const_cast<uint8_t*>(rows.data());
  z.avail_in = static_cast<uInt>(rows.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  if (deflate(&z, Z_FINISH) != Z_STREAM_END) Fail("deflate failed");
  size_t size = z.total_out;
  deflateEnd(&z);
  return size;
}

#ifdef HAVE_LIBDEFLATE
size_t CompressLibdeflate(const std::vector<uint8_t>& rows, libdeflate_compressor* c, std::vector<uint8_t>& out) {
  out.resize(libdeflate_zlib_compress_bound(c, rows.size()));
  size_t size = libdeflate_zlib_compress(c, rows.data(), rows.size(), out.data(), out.size());
  if (size == 0) Fail("libdeflate_zlib_compress failed");
  return size;
}
#endif

size_t CopyFile(const fs::path& from, const fs::path& toDir) {
  std::vector<uint8_t> bytes = ReadFile(from);
  fs::path to = toDir / from.filename();
  std::FILE* f = std::fopen(to.c_str(), "wb");
  if (f == nullptr) Fail("cannot write " + to.string());
  if (std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fclose(f) != 0)
    Fail("cannot write " + to.string());
  return bytes.size();
}

void Usage() {
  Fail("usage: png-floor [-j THREADS] (--zlib LEVEL STRATEGY | --libdeflate LEVEL | --rows | --copy-to DIR) "
       "FILE-OR-DIR ...");
}

}  // namespace

int main(int argc, char** argv) {
  Settings s;
  int threads = 1;
  bool chosen = false;
  std::vector<std::string> names;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto next = [&]() -> std::string {
      if (++i >= argc) Usage();
      return argv[i];
    };
    if (a == "-j") {
      threads = std::atoi(next().c_str());
      if (threads < 1) Usage();
    } else if (a == "--zlib") {
      s.mode = Mode::kZlib;
      s.level = std::atoi(next().c_str());
      s.strategy = Strategy(next());
      chosen = true;
    } else if (a == "--libdeflate") {
#ifdef HAVE_LIBDEFLATE
      s.mode = Mode::kLibdeflate;
      s.level = std::atoi(next().c_str());
      chosen = true;
#else
      Fail("built without libdeflate (libdeflate.h was not found)");
#endif
    } else if (a == "--rows") {
      s.mode = Mode::kRows;
      chosen = true;
    } else if (a == "--verify") {
      s.verify = true;
    } else if (a == "--filter") {
      s.filter = FilterType(next());
    } else if (a == "--copy-to") {
      s.mode = Mode::kCopy;
      s.copyTo = next();
      chosen = true;
    } else {
      names.push_back(a);
    }
  }
  if (!chosen || names.empty()) Usage();

  std::vector<fs::path> files = PngFiles(names);
  std::vector<std::vector<uint8_t>> pages;
  std::vector<size_t> strides, bpps;
  if (s.mode != Mode::kCopy) {
    pages.reserve(files.size());
    for (const fs::path& f : files) {
      size_t stride = 0, bpp = 1;
      pages.push_back(FilteredRows(f, stride, bpp));
      if (s.filter >= 0) Unfilter(pages.back(), stride, bpp);
      strides.push_back(stride);
      bpps.push_back(bpp);
    }
  } else if (!fs::is_directory(s.copyTo)) {
    Fail("no folder " + s.copyTo.string());
  }

  std::atomic<size_t> nextPage{0};
  std::vector<size_t> bytes(static_cast<size_t>(threads), 0);
  auto work = [&](size_t t) {
    std::vector<uint8_t> out;
    pngconv::RowDeflater rows;
#ifdef HAVE_LIBDEFLATE
    libdeflate_compressor* c = nullptr;
    if (s.mode == Mode::kLibdeflate) {
      c = libdeflate_alloc_compressor(s.level);
      if (c == nullptr) Fail("libdeflate_alloc_compressor failed (level " + std::to_string(s.level) + ")");
    }
#endif
    std::vector<uint8_t> filtered, trial;
    for (size_t p; (p = nextPage.fetch_add(1)) < files.size();) {
      const std::vector<uint8_t>* page = pages.empty() ? nullptr : &pages[p];
      if (s.filter >= 0 && s.mode != Mode::kCopy) {
        FilterRows(s.filter, pages[p], strides[p], bpps[p], filtered, trial);
        page = &filtered;
      }
      size_t made = 0;
      switch (s.mode) {
        case Mode::kZlib:
          made = CompressZlib(*page, s, out);
          break;
        case Mode::kLibdeflate:
#ifdef HAVE_LIBDEFLATE
          made = CompressLibdeflate(*page, c, out);
#endif
          break;
        case Mode::kRows:
          out.clear();
          rows.Compress(page->data(), page->size(), strides[p], out);
          made = out.size();
          break;
        case Mode::kCopy:
          made = CopyFile(files[p], s.copyTo);
          break;
      }
      bytes[t] += made;
      if (s.verify && s.mode != Mode::kCopy) Verify(out.data(), made, pages[p], strides[p], bpps[p], files[p]);
    }
#ifdef HAVE_LIBDEFLATE
    if (c != nullptr) libdeflate_free_compressor(c);
#endif
  };

  auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> pool;
  for (size_t t = 1; t < static_cast<size_t>(threads); ++t) pool.emplace_back(work, t);
  work(0);
  for (std::thread& th : pool) th.join();
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  size_t total = 0;
  for (size_t b : bytes) total += b;
  std::printf("%.6f %zu %zu\n", seconds, total, files.size());
  return 0;
}
