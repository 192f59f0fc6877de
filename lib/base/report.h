// The one reporting routine of both programs, and panics.
#pragma once

#include <cstdarg>
#include <cstddef>

// argv[0] of the running program; printed before every diagnostic.
extern const char* ProgramName;
// Name under which DVI complaints refer to the DVI input, or null.
extern const char* InputName;

// Prints "ProgramName: message[: system text]\n" on standard error.
// status 0 is a warning and returns; any other status exits with it.
// errnum 0 appends nothing, a positive value its system text, a negative
// value stands for the current errno.
void ReportError(int status, int errnum, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
void ReportErrorV(int status, int errnum, const char* format, va_list args);

// ReportError with status 0 and no system text: a warning that returns.
void ReportWarning(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Warnings given so far in the run (held back ones included), so that a
// caller can tell whether any came while it did a piece of work.
long WarningsGiven();

// ReportError with status 1, for call sites that must not fall through.
[[noreturn]] void ReportFatal(int errnum, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// Prints "ProgramName: panic: message\n" and aborts. Under a message
// capture (below) the line is captured and Fail is called with
// kPanicStatus, so that the work before is written before the abort.
[[noreturn]] void Panic(const char* format, ...) __attribute__((format(printf, 1, 2)));

// A warning given once per object (every \special, every character a
// font lacks) is held back after the first MaxRepeatedWarnings of its kind
// in a run (lib/base/budgets.h), and one line "N more warnings like
// \"what\" not shown" counts the rest: before a fatal message, or when
// the program exits.
struct RepeatedWarning {
  const char* what;                 // the warning, as the count line names it
  long count = 0;                   // given so far in this run
  RepeatedWarning* next = nullptr;  // the next kind with warnings held back
};
// Counts one warning of the kind; true when the caller is to print it.
bool ShowRepeatedWarning(RepeatedWarning* kind);
// Prints the count line of every kind with warnings held back, once.
void ReportHeldBackWarnings();

// InputName, or "the input" when it is unset.
const char* InputDisplayName();

// The status a panic ends with: ExitProgram(kPanicStatus) aborts.
constexpr int kPanicStatus = -1;

// A fuzzing harness may install a hook that is called instead of exit()
// and abort() (with the exit status, or kPanicStatus for a panic). The hook must not
// return. The programs never install one.
using FatalHook = void (*)(int status);
void SetFatalHook(FatalHook hook);

// A thread that reports on work whose output is written later (pages read
// ahead of their painting) may capture its diagnostics: every line a
// report would print on standard error goes to Add instead, and where the
// program would exit or abort, Fail is called with the status (the capture
// is already removed then). Fail must not return: it ends with
// ExitProgram(status) once the work before has been written, or, on a
// thread that works for another, hands the end to that thread (by an
// exception of its own). Other threads print as usual.
class MessageCapture {
 public:
  virtual void Add(const char* text, size_t length) = 0;
  [[noreturn]] virtual void Fail(int status) = 0;

 protected:
  ~MessageCapture() = default;
};
// Installs the capture for the calling thread; null prints again.
void SetMessageCapture(MessageCapture* capture);

// A hook called on the thread that installed it before every diagnostic
// line that thread prints or captures (not for the lines the hook itself
// reports): work done ahead says there what it would have said earlier.
using BeforeMessageHook = void (*)();
void SetBeforeMessageHook(BeforeMessageHook hook);

// Exits with the status after the diagnostic has been printed (aborts for
// kPanicStatus), through the hook when one is installed.
[[noreturn]] void ExitProgram(int status);
