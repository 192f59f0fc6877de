// The running program's own file.
#include "base/running_program.h"

#include <unistd.h>

#include <filesystem>

// Names the executable through the kernel's link and resolves relative paths against its folder,
// an empty string carrying failure through both.
std::string RunningProgramFile() {
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self);
  // readlink adds no terminator and cuts long paths silently, so a full buffer counts as failure.
  if (n <= 0 || static_cast<size_t>(n) >= sizeof self) return "";
  return std::string(self, static_cast<size_t>(n));
}

std::string BesideRunningProgram(const std::string& relative) {
  const std::string self = RunningProgramFile();
  if (self.empty()) return "";
  return (std::filesystem::path(self).parent_path() / relative).lexically_normal().string();
}
