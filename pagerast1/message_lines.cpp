// Keeping messages on lines of their own, through the message capture of
// base/report.h, which every diagnostic line of this thread passes.
#include "pagerast1/message_lines.h"

#include <cstdio>

#include "base/report.h"

namespace pass1 {

namespace {

bool lineOpen = false;  // the last thing printed was a progress mark
bool lineBroken = false;

class OwnLines final : public MessageCapture {
 public:
  void Add(const char* text, size_t length) override {
    fflush(stderr);
    if (lineOpen) {
      fputc('\n', stderr);
      lineOpen = false;
      lineBroken = true;
    }
    fwrite(text, 1, length, stderr);
    fflush(stderr);
  }
  [[noreturn]] void Fail(int status) override { ExitProgram(status); }
};

// Lives to the end of the process: the count of warnings held back is
// printed at exit.
OwnLines ownLines;

}  // namespace

void KeepMessagesOnLinesOfTheirOwn() { SetMessageCapture(&ownLines); }

void NoteProgressMark() {
  lineOpen = true;
  lineBroken = false;
}

bool ProgressLineBroken() { return lineBroken; }

void ResetMessageLines() {
  SetMessageCapture(nullptr);
  lineOpen = false;
  lineBroken = false;
}

}  // namespace pass1
