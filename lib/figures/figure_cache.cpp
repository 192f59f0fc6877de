// The figure cache: a map of slots, each made once under its own lock, and
// a list of uses for letting the oldest go.
#include "figures/figure_cache.h"

namespace figures {

CachedFigure FigureCache::Get(const FigureKey& key, const Maker& make) {
  std::shared_ptr<Slot> slot;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = slots_.find(key);
    if (found != slots_.end()) {
      slot = found->second;
      uses_.splice(uses_.begin(), uses_, slot->use);
    } else {
      slot = std::make_shared<Slot>();
      uses_.push_front(key);
      slot->use = uses_.begin();
      slots_.emplace(key, slot);
    }
  }
  std::lock_guard<std::mutex> making(slot->making);
  if (slot->made) return slot->figure;
  auto raster = std::make_shared<Raster>();
  std::string error;
  if (make(*raster, error))
    slot->figure.raster = std::move(raster);
  else
    slot->figure.error = error.empty() ? "cannot make the figure" : error;
  slot->made = true;
  Account(key, slot);
  return slot->figure;
}

void FigureCache::Account(const FigureKey& key, const std::shared_ptr<Slot>& slot) {
  std::lock_guard<std::mutex> lock(mutex_);
  ++made_;
  const int64_t bytes = slot->figure.raster != nullptr ? slot->figure.raster->Bytes() : 0;
  auto found = slots_.find(key);
  if (found == slots_.end() || found->second != slot) return;
  slot->accounted = true;
  if (bytes > budget_) {
    uses_.erase(slot->use);
    slots_.erase(found);
    return;
  }
  held_ += bytes;
  // The oldest made figures go first; one still being made is passed over.
  for (auto it = uses_.end(); held_ > budget_ && it != uses_.begin();) {
    --it;
    auto victim = slots_.find(*it);
    if (victim->second == slot || !victim->second->accounted) continue;
    held_ -= victim->second->figure.raster != nullptr ? victim->second->figure.raster->Bytes() : 0;
    slots_.erase(victim);
    it = uses_.erase(it);
  }
}

int64_t FigureCache::HeldBytes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return held_;
}

int64_t FigureCache::Made() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return made_;
}

}  // namespace figures
