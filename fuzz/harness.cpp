// Catching fatal exits and panics for the harnesses, files over memory, and the fixtures' font configuration.
#include "fuzz/harness.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "base/report.h"

namespace fuzz {

// One jump target serves the whole process, so it must be set by setjmp before a run can reach the
// hook.
jmp_buf landing;

namespace {

// Neither value is 0, which setjmp returns when it is first called.
[[noreturn]] void JumpBack(int status) { longjmp(landing, status == -1 ? 2 : 1); }

}  // namespace

void InstallFatalHook() { SetFatalHook(JumpBack); }

int MemoryFile(const uint8_t* data, size_t size) {
  static int fd = -1;
  if (fd < 0) fd = memfd_create("fuzz-input", 0);
  // Emptying the file first keeps the tail of a longer earlier input from following a shorter one.
  if (fd < 0 || ftruncate(fd, 0) != 0) abort();
  size_t done = 0;
  while (done < size) {
    ssize_t n = pwrite(fd, data + done, size - done, static_cast<off_t>(done));
    if (n <= 0) abort();
    done += static_cast<size_t>(n);
  }
  // Neither ftruncate nor pwrite moves the offset, so one left by an earlier reader is reset here.
  if (lseek(fd, 0, SEEK_SET) != 0) abort();
  return fd;
}

const std::string& FixtureConfig() {
  static std::string path;
  if (!path.empty()) return path;
  char name[] = "/tmp/pagerast-fuzz-fontdesc-XXXXXX";
  int fd = mkstemp(name);
  if (fd < 0) abort();
  FILE* f = fdopen(fd, "w");
  const std::string dir = FIXTURE_DIR;
  fprintf(f, "font vf versatec 0 %s/vf/%%f.vf\n", dir.c_str());
  // The doubled percent signs are written as single ones, so the file holds %f.%dpk for the path
  // template.
  fprintf(f, "font pk * 2 %s/pk/%%f.%%dpk\n", dir.c_str());
  fprintf(f, "font box RLE 0 %s/tfm/%%f.tfm\n", dir.c_str());
  fprintf(f, "font tfm versatec 0 %s/tfm/%%f.tfm\n", dir.c_str());
  fprintf(f, "font tfm versatec 0 %s/vf/%%f.tfm\n", dir.c_str());
  fclose(f);
  // The static path is constructed before the exit handler is registered, so the handler runs
  // before its destruction.
  path = name;
  // The file is only read; it goes when the process does.
  atexit([] { unlink(path.c_str()); });
  return path;
}

void CheckNoPageLost(int64_t pagesRead, int64_t pagesWritten) {
  if (pagesWritten == pagesRead) return;
  fprintf(stderr, "fuzz: the run read %lld whole pages and wrote %lld\n", static_cast<long long>(pagesRead),
          static_cast<long long>(pagesWritten));
  abort();
}

// Later calls return the same stream, so callers must not close it.
FILE* NullOutput() {
  static FILE* out = fopen("/dev/null", "wb");
  if (out == nullptr) abort();
  return out;
}

}  // namespace fuzz
