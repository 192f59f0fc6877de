// The cache of decoded figures.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "figures/figure_cache.h"

namespace {

using figures::FigureCache;
using figures::FigureKey;
using figures::Raster;

// A maker of a figure of width by height that counts its calls.
FigureCache::Maker Counting(std::atomic<int>& calls, int32_t width, int32_t height, bool ok = true) {
  // The counter is captured by reference, so it must outlive each maker; the size and outcome are
  // copied in.
  return [&calls, width, height, ok](Raster& out, std::string& error) {
    ++calls;
    if (!ok) {
      error = "bad figure";
      return false;
    }
    return figures::AllocateRaster(width, height, out, error);
  };
}

TEST(FigureCache, MakesEachFigureOncePerSizeAndPart) {
  FigureCache cache;
  std::atomic<int> calls{0};
  const FigureKey a{"a.png", 4, 4}, aLarger{"a.png", 8, 4}, b{"b.png", 4, 4};
  // Same file and size as a, but another llx, which must count as a separate figure.
  FigureKey aPart = a;
  aPart.llx = 10;
  const auto first = cache.Get(a, Counting(calls, 4, 4));
  const auto again = cache.Get(a, Counting(calls, 4, 4));
  // Checked first, because two null rasters would also compare equal below.
  ASSERT_NE(first.raster, nullptr);
  EXPECT_EQ(first.raster, again.raster);
  EXPECT_EQ(calls, 1);
  for (const FigureKey& other : {aLarger, b, aPart}) cache.Get(other, Counting(calls, 4, 4));
  EXPECT_EQ(calls, 4);
  // The maker allocates 4 by 4 for aLarger too, so each of the four rasters takes 4 * 4 * 4 = 64
  // bytes.
  EXPECT_EQ(cache.HeldBytes(), 4 * 64);
  EXPECT_EQ(cache.Made(), 4);
}

TEST(FigureCache, RemembersFailures) {
  FigureCache cache;
  std::atomic<int> calls{0};
  for (int i = 0; i < 3; ++i) {
    const auto got = cache.Get({"bad.png", 4, 4}, Counting(calls, 4, 4, false));
    EXPECT_EQ(got.raster, nullptr);
    EXPECT_EQ(got.error, "bad figure");
  }
  // The second and third asks got the null raster and the error text without running their makers.
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(cache.HeldBytes(), 0);
}

TEST(FigureCache, LetsTheLongestUnusedGoPastItsBudget) {
  FigureCache cache(150);  // two figures of 64 bytes, not three
  std::atomic<int> calls{0};
  const FigureKey a{"a", 4, 4}, b{"b", 4, 4}, c{"c", 4, 4};
  cache.Get(a, Counting(calls, 4, 4));
  cache.Get(b, Counting(calls, 4, 4));
  cache.Get(a, Counting(calls, 4, 4));  // a is now the latest used
  cache.Get(c, Counting(calls, 4, 4));  // b goes
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(cache.HeldBytes(), 128);
  // This hit also renews a, leaving c as the longest unused when b comes back.
  cache.Get(a, Counting(calls, 4, 4));
  EXPECT_EQ(calls, 3);
  cache.Get(b, Counting(calls, 4, 4));  // made again; c goes
  EXPECT_EQ(calls, 4);
  cache.Get(a, Counting(calls, 4, 4));
  EXPECT_EQ(calls, 4);

  // One figure larger than the whole budget is handed back, not kept, and
  // lets nothing else go.
  const auto big = cache.Get({"big", 8, 8}, Counting(calls, 8, 8));
  ASSERT_NE(big.raster, nullptr);
  EXPECT_EQ(big.raster->Bytes(), 256);
  EXPECT_EQ(cache.HeldBytes(), 128);
  // Not having been kept, it is made a second time: 4 calls before, 6 now.
  cache.Get({"big", 8, 8}, Counting(calls, 8, 8));
  EXPECT_EQ(calls, 6);
  // Neither ask adds a call, which shows that a and b both outlasted the big figure.
  cache.Get(a, Counting(calls, 4, 4));
  cache.Get(b, Counting(calls, 4, 4));
  EXPECT_EQ(calls, 6);
}

TEST(FigureCache, MakesAFigureOnceForThreadsAskingAtOnce) {
  FigureCache cache;
  std::atomic<int> calls{0};
  // A starting gate: each thread adds one and spins until all eight have arrived, so that their
  // asks overlap.
  std::atomic<int> ready{0};
  std::vector<const Raster*> got(8);
  std::vector<std::thread> threads;
  for (size_t t = 0; t < got.size(); ++t)
    threads.emplace_back([&, t] {
      ++ready;
      while (ready < static_cast<int>(got.size())) std::this_thread::yield();
      // Each thread writes only its own element of a vector sized beforehand, so no lock is
      // needed. The pointers are only compared, never followed.
      got[t] = cache.Get({"shared", 16, 16}, Counting(calls, 16, 16)).raster.get();
    });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(calls, 1);
  for (const Raster* r : got) EXPECT_EQ(r, got[0]);
}

}  // namespace
