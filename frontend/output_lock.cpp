// The output lock: an flock'ed file beside the outputs, removed by the run
// that holds it when it ends.
#include "frontend/output_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace frontend {

namespace {

// A lock file can be removed by the run that held it between our opening
// it and our locking it; the lock is then on a file no one else sees, and
// the name is opened again. Only a run ending at that instant causes a
// repeat, so a few suffice.
constexpr int kLockAttempts = 100;

bool SameFile(int fd, const std::string& path) {
  struct stat held {}, named {};
  return fstat(fd, &held) == 0 && lstat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
         held.st_ino == named.st_ino;
}

}  // namespace

bool OutputLock::Take(const std::string& folder, const std::string& shownFolder, const std::string& name,
                      const std::string& shownFiles, std::string& reason) {
  Release();
  const std::string lockName = "." + name + ".pagerast-lock";
  path_ = folder + "/" + lockName;
  for (int attempt = 0; attempt < kLockAttempts; ++attempt) {
    // Never through a symbolic link: the lock file is made where it is named.
    const int fd = open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) {
      reason = "cannot write into " + folder + ": " + strerror(errno);
      return false;
    }
    int locked;
    while ((locked = flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
    }
    if (locked != 0 && errno == EWOULDBLOCK) {
      close(fd);
      reason = "another pagerast run is writing " + shownFiles + " now (it holds " + shownFolder + lockName + ")";
      return false;
    }
    // A file system without locks: the run goes on unlocked.
    if (locked != 0 || SameFile(fd, path_)) {
      fd_ = fd;
      return true;
    }
    close(fd);
  }
  reason = "cannot lock " + path_ + ": it is removed and made again without end";
  return false;
}

void OutputLock::Release() {
  if (fd_ < 0) return;
  // Removed while still held: a run that opened it meanwhile finds, once it
  // has the lock, that the name is gone, and opens the name again.
  unlink(path_.c_str());
  close(fd_);
  fd_ = -1;
}

}  // namespace frontend
