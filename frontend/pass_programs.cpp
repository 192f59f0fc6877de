// Finding the passes, and the scratch folders of a run.
#include "frontend/pass_programs.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "base/running_program.h"
#include "frontend/two_passes.h"

namespace frontend {

namespace {

// The folder the running program lies in, with its slash, or "".
std::string OwnFolder() {
  const std::string path = RunningProgramFile();
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

}  // namespace

// With the program in build/frontend/, the second candidate is build/frontend/../NAME/NAME. When
// the own folder is unknown both are skipped, since a bare name would otherwise be tested against
// the current folder.
std::string PassProgram(const char* name) {
  std::string own = OwnFolder();
  for (const std::string& candidate : {own + name, own + "../" + name + "/" + name})
    if (!own.empty() && access(candidate.c_str(), X_OK) == 0) return candidate;
  return name;
}

std::string MakeScratchFolder(const std::string& folder) {
  std::string pattern = folder + "/.pagerast-scratch-XXXXXX";
  // mkdtemp writes the chosen letters over the X's in the string's own buffer, so `pattern` then
  // holds the real name.
  if (mkdtemp(pattern.data()) != nullptr) return pattern;
  Complain("cannot write into " + folder + ": " + strerror(errno));
  return "";
}

// Goes one level deep and ignores errors: a subfolder is not unlinked, and rmdir then leaves the
// folder standing. A folder that does not exist is passed over quietly.
void RemoveFolder(const std::string& folder) {
  if (DIR* dir = opendir(folder.c_str())) {
    while (dirent* e = readdir(dir))
      if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) unlink((folder + "/" + e->d_name).c_str());
    closedir(dir);
  }
  rmdir(folder.c_str());
}

// Each place counts only if the file can be read there, so an unreadable copy beside the program
// falls through to the installed one.
std::string OutlineFontConfig() {
  constexpr const char* kName = "texlive-outlines.fontdesc";
  const std::string beside = BesideRunningProgram(std::string(PAGERAST_CONFIG_FOLDER_FROM_PROGRAMS) + "/" + kName);
  if (!beside.empty() && access(beside.c_str(), R_OK) == 0) return beside;
  const std::string installed = std::string(PAGERAST_INSTALLED_CONFIG_FOLDER) + "/" + kName;
  if (access(installed.c_str(), R_OK) == 0) return installed;
  return "";
}

// stat follows symbolic links, so a link to a folder counts as one; a path that cannot be looked
// up gives false.
bool IsDirectory(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace frontend
