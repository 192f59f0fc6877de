// A sorted table keyed by 32-bit integers.
#pragma once

#include <cstdint>

constexpr int SearchCreate = 1;
constexpr int SearchExclusive = 2;
constexpr int SearchExisted = 4;
constexpr int SearchFound = 8;
constexpr int SearchInserted = 16;
constexpr int SearchNoMemory = 32;

struct IntTable {
  int entrySize;   // stride in bytes: key at 0, data at 16
  int freeSlots;
  int count;
  char* entries;
};

// A new table whose entries carry dataSize bytes, or null.
IntTable* IntTableCreate(int dataSize);

// Releases the table and its entries. The programs keep their tables until
// exit; this is for short-lived users such as tests and fuzz harnesses.
void IntTableFree(IntTable* table);

// Looks the key up, inserting it with SearchCreate; returns its data area
// or null, with *flags reporting what happened.
void* IntTableSearch(IntTable* table, int32_t key, int* flags);
