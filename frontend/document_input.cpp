// Documents by name, from standard input and from pipes.
#include "frontend/document_input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/budgets.h"
#include "frontend/stop_signals.h"

namespace frontend {

namespace {

bool Exists(const std::string& path, struct stat& st) { return stat(path.c_str(), &st) == 0; }

// paper for dir/paper.dvi.
std::string DocumentName(const std::string& path) {
  const size_t slash = path.rfind('/');
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  // A file called just ".dvi" keeps its name, since cutting the ending would leave it empty.
  if (base.size() > 4 && base.compare(base.size() - 4, 4, ".dvi") == 0) base.resize(base.size() - 4);
  return base;
}

// The system's names for descriptors (/dev/stdin, /dev/fd/63 of <(...),
// /proc/self/fd/0) say nothing of the document: its files are stdin-N.png.
bool NamesADescriptor(const std::string& path) {
  return path.rfind("/dev/", 0) == 0 || path.rfind("/proc/", 0) == 0;
}

std::string Described(const DocumentInput& input) { return input.path == "-" ? "standard input" : input.path; }

// write may take fewer bytes than it is given, so the rest is offered again until none is left; a
// call interrupted by a signal is repeated. On false, part of the data may already be written.
bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

bool FindDocument(const std::string& argument, DocumentInput& input, std::string& reason) {
  input = DocumentInput{};
  input.path = argument;
  struct stat st {};
  if (argument == "-") {
    input.stream = true;
    input.name = "stdin";
    return true;
  }
  // "paper" finds paper.dvi, unless paper itself is a file.
  if (!Exists(argument, st)) {
    if (Exists(argument + ".dvi", st)) input.path += ".dvi";
  } else if (!S_ISREG(st.st_mode) && Exists(argument + ".dvi", st) && S_ISREG(st.st_mode)) {
    input.path += ".dvi";
  }
  // st may by now describe the other candidate, or nothing at all, so the path finally chosen is
  // looked up again before its type is judged.
  if (!Exists(input.path, st)) {
    reason = "cannot find " + argument;
    return false;
  }
  if (S_ISDIR(st.st_mode)) {
    reason = "cannot find " + argument + " (a folder, not a DVI file)";
    return false;
  }
  input.stream = !S_ISREG(st.st_mode);
  input.name = NamesADescriptor(input.path) ? "stdin" : DocumentName(input.path);
  return true;
}

// The caller owns the descriptor returned and must close it. Descriptor 0 is read but never closed
// here, which is why each close of from tests for it.
int CopyStreamDocument(const DocumentInput& input, const std::string& folder, std::string& reason) {
  int from = 0;
  if (input.path != "-") {
    // Opening a named pipe can block until a writer comes. An interrupted open is tried again
    // unless a stop signal was caught, and then -1 goes back with no reason set.
    while ((from = open(input.path.c_str(), O_RDONLY | O_CLOEXEC)) < 0 && errno == EINTR && CaughtSignal() == 0) {
    }
    if (from < 0) {
      if (CaughtSignal() == 0) reason = "cannot read " + input.path + ": " + strerror(errno);
      return -1;
    }
  } else if (isatty(0)) {
    reason = "standard input is a terminal, not a DVI file";
    return -1;
  }
  const std::string copyPath = folder + "/document.dvi";
  // O_EXCL makes this fail if the name already exists in the folder, so no other file is
  // overwritten. The descriptor is opened for both directions because the copy is written and then
  // read through it.
  const int copy = open(copyPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (copy < 0) {
    reason = "cannot write into " + folder + ": " + strerror(errno);
    if (from != 0) close(from);
    return -1;
  }
  unlink(copyPath.c_str());  // pass one reads it through the descriptor; nothing is left to remove
  bool whole = false;
  int64_t total = 0;
  char buffer[1 << 16];
  for (;;) {
    // An interrupted read comes back here through continue, so a stop signal ends the copy with
    // whole still false and reason untouched.
    if (CaughtSignal() != 0) break;
    const ssize_t n = read(from, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      reason = "cannot read " + Described(input) + ": " + strerror(errno);
      break;
    }
    if (n == 0) {
      // Only the end of the input sets whole; every other way out of the loop ends in -1.
      whole = true;
      break;
    }
    total += n;
    // Tested before the block is written, so the copy never grows past the limit; an input of
    // exactly the limit is accepted.
    if (total > budget::MaxStreamedDviBytes) {
      reason = Described(input) + " holds more than " + std::to_string(budget::MaxStreamedDviBytes >> 20) +
               " MB, more than a DVI file pagerast reads";
      break;
    }
    if (!WriteAll(copy, buffer, static_cast<size_t>(n))) {
      reason = "cannot write into " + folder + ": " + strerror(errno);
      break;
    }
  }
  if (from != 0) close(from);
  // Writing left the offset at the end of the copy, and the reader needs it at the start.
  if (!whole || lseek(copy, 0, SEEK_SET) != 0) {
    if (whole) reason = "cannot read back the copy of " + Described(input) + ": " + strerror(errno);
    close(copy);
    return -1;
  }
  return copy;
}

}  // namespace frontend
