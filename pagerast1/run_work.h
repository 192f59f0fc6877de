// What one run of the first pass does that no page bounds by itself: the
// packets of virtual fonts, which nest, and the objects of all its pages.
// Each stays within its budget (base/budgets.h), which grows with the DVI
// file; past it the run ends with one line.
#pragma once

#include <cstdint>

namespace pass1 {

struct VirtualFont;

struct RunWork {
  int64_t packetBytesLeft;  // below zero: the budget is spent
  int64_t packetBytesAllowed;
  int64_t streamObjects;  // written to the stream so far
  int64_t streamObjectsAllowed;
  int64_t dviBytes;
};

// The run's record; reset with the interpreter.
extern RunWork Work;

// The budgets of a run that has read no DVI file yet.
void ResetRunWork();

// Adds the allowance for a DVI file of so many bytes.
void AllowForDviFile(int64_t bytes);

// Counts a packet of `length` bytes about to run in the virtual font;
// ends the run when the run's packets pass their budget.
[[noreturn]] void PacketBytesSpent(const VirtualFont* font);
inline void ChargePacket(const VirtualFont* font, uint32_t length) {
  Work.packetBytesLeft -= length;
  if (Work.packetBytesLeft < 0) PacketBytesSpent(font);
}

// Counts the objects of a page about to be written; ends the run, naming
// the page, when the run's pages have made more than their budget.
void ChargeStreamObjects(int64_t objects, int32_t page);

}  // namespace pass1
