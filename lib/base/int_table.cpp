// The sorted integer-keyed table: binary search, insertion in order.
#include "base/int_table.h"

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kInitialSlots = 10;
// The key fills only the first four bytes; starting the data at 16, with a stride that is a
// multiple of 16, keeps every data area at a multiple of 16 from the array's start.
constexpr int kDataOffset = 16;

inline char* EntryAt(const IntTable* table, int index) {
  return table->entries + static_cast<size_t>(index) * static_cast<size_t>(table->entrySize);
}

inline int32_t KeyAt(const IntTable* table, int index) {
  int32_t key;
  memcpy(&key, EntryAt(table, index), sizeof key);
  return key;
}

// Bytes for n entries, or 0 when that does not fit in memory's sizes.
size_t ArrayBytes(int n, int entrySize) {
  // Dividing the limit instead of multiplying the operands keeps the test itself from overflowing.
  if (n <= 0 || static_cast<size_t>(n) > PTRDIFF_MAX / static_cast<size_t>(entrySize)) return 0;
  return static_cast<size_t>(n) * static_cast<size_t>(entrySize);
}

// Doubles the array; false (table unchanged) when memory runs out.
bool Grow(IntTable* table) {
  // Called only with no free slots, so count is also the capacity: a full table of 10 becomes 20
  // slots with 10 free.
  if (table->count > INT_MAX / 2) return false;
  size_t oldBytes = static_cast<size_t>(table->count) * static_cast<size_t>(table->entrySize);
  size_t newBytes = ArrayBytes(table->count * 2, table->entrySize);
  if (newBytes == 0) return false;
  char* entries = static_cast<char*>(malloc(newBytes));
  if (entries == nullptr) return false;
  memcpy(entries, table->entries, oldBytes);
  free(table->entries);
  table->entries = entries;
  table->freeSlots = table->count;
  return true;
}

}  // namespace

IntTable* IntTableCreate(int dataSize) {
  if (dataSize < 0 || dataSize > INT_MAX - 2 * kDataOffset) return nullptr;
  // Rounds key area plus data up to a multiple of 16: 20 data bytes give 51 / 16 * 16 = 48. The
  // bound above keeps this sum within int.
  int entrySize = (dataSize + kDataOffset + 15) / 16 * 16;
  size_t bytes = ArrayBytes(kInitialSlots, entrySize);
  if (bytes == 0) return nullptr;
  auto* table = static_cast<IntTable*>(malloc(sizeof(IntTable)));
  if (table == nullptr) return nullptr;
  table->entries = static_cast<char*>(malloc(bytes));
  if (table->entries == nullptr) {
    free(table);
    return nullptr;
  }
  table->entrySize = entrySize;
  table->freeSlots = kInitialSlots;
  table->count = 0;
  return table;
}

void IntTableFree(IntTable* table) {
  if (table == nullptr) return;
  free(table->entries);
  free(table);
}

// The returned pointer holds only until the next insertion, which may shift the entries or replace
// the array.
void* IntTableSearch(IntTable* table, int32_t key, int* flags) {
  *flags &= SearchCreate | SearchExclusive;

  int low = 0, high = table->count - 1;
  while (low <= high) {
    int mid = low + (high - low) / 2;
    int32_t k = KeyAt(table, mid);
    if (k > key) {
      high = mid - 1;
    } else if (k < key) {
      low = mid + 1;
    } else {
      // An exclusive search treats a key already present as a refusal and hands out no data.
      if (*flags & SearchExclusive) {
        *flags |= SearchExisted;
        return nullptr;
      }
      *flags |= SearchFound;
      return EntryAt(table, mid) + kDataOffset;
    }
  }

  // Here low is the index of the first larger key, or count if there is none. With keys 10, 20, 40
  // and a search for 30, low ends at 2, where 30 belongs.
  if (!(*flags & SearchCreate)) return nullptr;
  if (table->freeSlots == 0 && !Grow(table)) {
    *flags |= SearchNoMemory;
    return nullptr;
  }
  // Taken after Grow, since growing frees the old array.
  char* entry = EntryAt(table, low);
  size_t tail = static_cast<size_t>(table->count - low) * static_cast<size_t>(table->entrySize);
  memmove(entry + table->entrySize, entry, tail);
  table->count++;
  table->freeSlots--;
  // New data starts as zeros, and the key must be written after the clearing.
  memset(entry, 0, static_cast<size_t>(table->entrySize));
  memcpy(entry, &key, sizeof key);
  *flags |= SearchInserted;
  return entry + kDataOffset;
}
