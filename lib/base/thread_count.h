// The thread count of -j, read the same way by pagerast and pagerast2.
#pragma once

#include "base/budgets.h"
#include "base/whole_number.h"

// A whole decimal number from 1 to budget::MaxPaintThreads, or 0 when the
// text is anything else.
inline int ParseThreadCount(const char* text) {
  const int64_t n = WholeNumber(text, budget::MaxPaintThreads);
  return n >= 1 ? static_cast<int>(n) : 0;
}
