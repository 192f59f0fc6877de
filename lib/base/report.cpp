// Diagnostics: the one reporting routine, panics and repeated warnings.
#include "base/report.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/budgets.h"

const char* ProgramName = "pagerast";
const char* InputName = nullptr;

namespace {

FatalHook fatalHook = nullptr;
RepeatedWarning* heldBack = nullptr;  // kinds with warnings held back
std::atomic<long> warningsGiven{0};
thread_local MessageCapture* capture = nullptr;
thread_local BeforeMessageHook beforeMessage = nullptr;
thread_local bool inBeforeMessage = false;

// Hands a finished diagnostic line to the capture, or to standard error.
void Emit(const char* text, size_t length) {
  if (beforeMessage != nullptr && !inBeforeMessage) {
    inBeforeMessage = true;
    beforeMessage();
    inBeforeMessage = false;
  }
  if (capture != nullptr) {
    capture->Add(text, length);
    return;
  }
  fflush(stderr);
  fwrite(text, 1, length, stderr);
  fflush(stderr);
}

// A diagnostic line being built, handed on whole at End.
struct Line {
  std::string text;
  void Add(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    va_list args;
    va_start(args, format);
    AddV(format, args);
    va_end(args);
  }
  void AddV(const char* format, va_list args) {
    char small[256];
    va_list again;
    va_copy(again, args);
    int n = vsnprintf(small, sizeof small, format, args);
    if (n > 0 && static_cast<size_t>(n) < sizeof small) {
      text.append(small, static_cast<size_t>(n));
    } else if (n > 0) {
      const size_t at = text.size();
      text.resize(at + static_cast<size_t>(n) + 1);
      vsnprintf(text.data() + at, static_cast<size_t>(n) + 1, format, again);
      text.resize(at + static_cast<size_t>(n));
    }
    va_end(again);
  }
  void End() {
    text += '\n';
    Emit(text.data(), text.size());
  }
};

void ReportHeldBackAtExit() { ReportHeldBackWarnings(); }

// The system's text for an error number, or null beyond its table.
const char* SystemErrorText(int errnum) {
  // strerror gives "Unknown error N" beyond the table; detect that by
  // asking strerrordesc_np where glibc has it, else by the text itself.
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 32))
  return strerrordesc_np(errnum);
#else
  const char* text = strerror(errnum);
  if (text == nullptr || strncmp(text, "Unknown error", 13) == 0) return nullptr;
  return text;
#endif
}

void PrintDiagnostic(const char* prefix, int errnum, const char* format, va_list args) {
  Line line;
  line.Add("%s: ", ProgramName);
  if (prefix != nullptr) line.Add("%s", prefix);
  line.AddV(format, args);
  if (errnum != 0) {
    const char* text = SystemErrorText(errnum);
    if (text != nullptr)
      line.Add(": %s", text);
    else
      line.Add(": Unknown error code %d", errnum);
  }
  line.End();
}

[[noreturn]] void ExitWith(int status) {
  if (capture != nullptr) {
    MessageCapture* c = capture;
    capture = nullptr;
    c->Fail(status);
  }
  if (fatalHook != nullptr) fatalHook(status);
  if (status == kPanicStatus) abort();
  exit(status);
}

}  // namespace

void ReportErrorV(int status, int errnum, const char* format, va_list args) {
  if (errnum < 0) errnum = errno;
  if (status == 0) warningsGiven.fetch_add(1, std::memory_order_relaxed);
  if (status != 0 && heldBack != nullptr) {
    int saved = errnum;
    ReportHeldBackWarnings();
    errnum = saved;
  }
  PrintDiagnostic(nullptr, errnum, format, args);
  if (status != 0) ExitWith(status);
}

void ReportError(int status, int errnum, const char* format, ...) {
  va_list args;
  va_start(args, format);
  ReportErrorV(status, errnum, format, args);
  va_end(args);
}

void ReportWarning(const char* format, ...) {
  va_list args;
  va_start(args, format);
  ReportErrorV(0, 0, format, args);
  va_end(args);
}

void ReportFatal(int errnum, const char* format, ...) {
  va_list args;
  va_start(args, format);
  ReportErrorV(1, errnum, format, args);
  va_end(args);
  ExitWith(1);  // not reached
}

void Panic(const char* format, ...) {
  va_list args;
  va_start(args, format);
  // A capture takes the line like any other and writes the work before
  // it first; otherwise the panic is printed at once.
  PrintDiagnostic("panic: ", 0, format, args);
  va_end(args);
  ExitWith(kPanicStatus);
}

bool ShowRepeatedWarning(RepeatedWarning* kind) {
  if (++kind->count <= budget::MaxRepeatedWarnings) return true;
  warningsGiven.fetch_add(1, std::memory_order_relaxed);
  if (kind->count == budget::MaxRepeatedWarnings + 1) {
    static bool atExit = false;
    if (!atExit) atExit = atexit(ReportHeldBackAtExit) == 0;
    kind->next = heldBack;
    heldBack = kind;
  }
  return false;
}

void ReportHeldBackWarnings() {
  // Oldest kind first: the list holds them newest first.
  RepeatedWarning* kinds = nullptr;
  while (heldBack != nullptr) {
    RepeatedWarning* k = heldBack;
    heldBack = k->next;
    k->next = kinds;
    kinds = k;
  }
  for (RepeatedWarning* k = kinds; k != nullptr;) {
    RepeatedWarning* next = k->next;
    long more = k->count - budget::MaxRepeatedWarnings;
    Line line;
    line.Add("%s: %ld more warning%s like \"%s\" not shown", ProgramName, more, more == 1 ? "" : "s", k->what);
    line.End();
    // Counting starts again, so a kind held back once more is reported anew.
    k->count = budget::MaxRepeatedWarnings;
    k->next = nullptr;
    k = next;
  }
}

long WarningsGiven() { return warningsGiven.load(std::memory_order_relaxed); }

const char* InputDisplayName() { return InputName != nullptr ? InputName : "the input"; }

void SetFatalHook(FatalHook hook) { fatalHook = hook; }

void ExitProgram(int status) { ExitWith(status); }

void SetMessageCapture(MessageCapture* c) { capture = c; }

void SetBeforeMessageHook(BeforeMessageHook hook) { beforeMessage = hook; }
