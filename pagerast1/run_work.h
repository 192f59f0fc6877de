// What one run of the first pass does that no page bounds by itself: the
// commands of virtual fonts' packets, which nest, and the objects of all
// its pages. Each stays within its budget (base/budgets.h); past it the run
// ends with one line.
#pragma once

#include <cstdint>

namespace pass1 {

struct VirtualFont;

struct RunWork {
  int64_t packetCommandsLeft;  // below zero: the budget is spent
  int64_t packetCommandsAllowed;
  int64_t virtualCharacters;  // characters the pages set in virtual fonts
  int32_t packetDepth;        // packets running inside each other
  int64_t streamObjects;      // written to the stream so far
  int64_t streamObjectsAllowed;
  int64_t dviBytes;
};

// The run's record; reset with the interpreter.
extern RunWork Work;

// The budgets of a run that has read no DVI file yet.
void ResetRunWork();

// Adds the allowance for a DVI file of so many bytes.
void AllowForDviFile(int64_t bytes);

// A character the page itself sets in a virtual font: its packet, and the
// packets it runs in turn, may run so many commands more.
inline void AllowForVirtualCharacter(int64_t perCharacter) {
  Work.packetCommandsLeft += perCharacter;
  Work.packetCommandsAllowed += perCharacter;
  ++Work.virtualCharacters;
}

// Ends the run: the packets ran every command the budget allows. `font`
// is the virtual font whose packet was running.
[[noreturn]] void PacketCommandsSpent(const VirtualFont* font);

// Counts the objects of a page about to be written; ends the run, naming
// the page, when the run's pages have made more than their budget.
void ChargeStreamObjects(int64_t objects, int32_t page);

}  // namespace pass1
