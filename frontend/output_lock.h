// A lock on a run's output names: two runs writing the same files at once
// would leave a mixture of both.
#pragma once

#include <string>

namespace frontend {

class OutputLock {
 public:
  OutputLock() = default;
  OutputLock(const OutputLock&) = delete;
  OutputLock& operator=(const OutputLock&) = delete;
  ~OutputLock() { Release(); }

  // Locks FOLDER/.NAME.pagerast-lock, made if need be. False, with a
  // one-line reason, when another run holds it (this run then waits for
  // nothing and writes nothing) or the folder takes no file. `shownFiles`
  // and `shownFolder` name the files and the folder in the reason.
  bool Take(const std::string& folder, const std::string& shownFolder, const std::string& name,
            const std::string& shownFiles, std::string& reason);

  // Removes the lock file and lets the lock go.
  void Release();

 private:
  int fd_ = -1;
  std::string path_;
};

}  // namespace frontend
