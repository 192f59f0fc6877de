// The thread count of -j, read the same way by pagerast and pagerast2.
#pragma once

#include "base/budgets.h"

// A whole decimal number from 1 to budget::MaxPaintThreads, or 0 when the
// text is anything else.
inline int ParseThreadCount(const char* text) {
  long n = 0;
  const char* p = text;
  while (*p >= '0' && *p <= '9' && n <= budget::MaxPaintThreads) n = n * 10 + (*p++ - '0');
  return p != text && *p == '\0' && n >= 1 && n <= budget::MaxPaintThreads ? static_cast<int>(n) : 0;
}
