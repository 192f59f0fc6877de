// Messages and the progress marks on standard error. The marks "[n]" of the
// pages share one line; under -S every message starts on a line of its
// own, the marks' line ended first when a mark left it open.
#pragma once

namespace pass1 {

// From now on every message (warnings, the fatal line, the count of
// warnings held back) starts on a line of its own.
void KeepMessagesOnLinesOfTheirOwn();

// A progress mark ("[n", "]") was printed: the line is open.
void NoteProgressMark();

// Whether a message ended the marks' line since the last mark; the next
// page's mark then starts the new line without a space before it.
bool ProgressLineBroken();

// Back to a closed line, messages printed as they come; for tests.
void ResetMessageLines();

}  // namespace pass1
