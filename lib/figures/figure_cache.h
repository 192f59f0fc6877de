// Decoded figures kept for the run: each file once for each size and part
// it is drawn at, within a byte budget.
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>

#include "base/budgets.h"
#include "figures/raster.h"

namespace figures {

// What a figure was drawn from and at: its file, its raster's size, and
// the part of its own coordinates shown (PostScript figures; 0 otherwise).
struct FigureKey {
  std::string path;
  int32_t width = 0, height = 0;
  double llx = 0, lly = 0, urx = 0, ury = 0;

  bool operator<(const FigureKey& o) const {
    return std::tie(path, width, height, llx, lly, urx, ury) <
           std::tie(o.path, o.width, o.height, o.llx, o.lly, o.urx, o.ury);
  }
};

// The figure, or why it could not be made.
struct CachedFigure {
  std::shared_ptr<const Raster> raster;  // null when it could not be made
  std::string error;
};

// Safe to share between threads. A figure asked for by two threads at once
// is made once; the other waits for it.
class FigureCache {
 public:
  using Maker = std::function<bool(Raster& out, std::string& error)>;

  explicit FigureCache(int64_t budgetBytes = budget::FigureCacheBytes) : budget_(budgetBytes) {}

  // The figure of key: kept from before, or made now by make (whose
  // failure is kept too, so that a bad file is tried once). Rasters past
  // the budget are let go, the longest unused first; one larger than the
  // whole budget is handed back without being kept.
  CachedFigure Get(const FigureKey& key, const Maker& make);

  // Bytes of the rasters kept now.
  int64_t HeldBytes() const;
  // How many figures have been made (not found kept) so far.
  int64_t Made() const;

 private:
  struct Slot {
    std::mutex making;
    bool made = false;       // under making
    bool accounted = false;  // under the cache's mutex: made, and counted in held_
    CachedFigure figure;
    std::list<FigureKey>::iterator use;  // its place in uses_
  };

  void Account(const FigureKey& key, const std::shared_ptr<Slot>& slot);

  const int64_t budget_;
  mutable std::mutex mutex_;
  std::map<FigureKey, std::shared_ptr<Slot>> slots_;
  std::list<FigureKey> uses_;  // the most recently used first
  int64_t held_ = 0;
  int64_t made_ = 0;
};

}  // namespace figures
