// Exact-message matching, running programs, files and temporary folders.
#include "support/testutil.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

// Runs child programs with controlled input and environment and collects what they print, and
// gives the tests their file, process-state and fixture helpers. Run does the central work: it
// builds the child's environment and argument arrays, spawns the child on three pipes, then serves
// all the pipes from one poll loop until both outputs have closed and the input is delivered or
// refused, and only then reaps the child. Failures to set up a run or to read or write a file are
// thrown as runtime_error, while StateOf and FilesIn answer with an empty result instead.
extern char** environ;

namespace testutil {

std::string EscapeRegex(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (strchr("\\^$.|?*+()[]{}", c) != nullptr) out += '\\';
    out += c;
  }
  return out;
}

std::string Exactly(const std::string& text) { return std::string("^").append(EscapeRegex(text)).append("$"); }

// Variables go through a map, so a later change to a name replaces an earlier one and the result
// comes out sorted by name. Each entry is split at its first '=', so "A=b=c" sets A to "b=c".
std::vector<std::string> ChildEnvironment(const std::vector<std::string>& changes) {
  std::map<std::string, std::string> vars;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string s = *e;
    auto eq = s.find('=');
    if (eq != std::string::npos) vars[s.substr(0, eq)] = s.substr(eq + 1);
  }
  for (const auto& s : changes) {
    auto eq = s.find('=');
    if (eq == std::string::npos)
      vars.erase(s);
    else
      vars[s.substr(0, eq)] = s.substr(eq + 1);
  }
  std::vector<std::string> out;
  for (const auto& [k, v] : vars) out.push_back(k + "=" + v);
  return out;
}

// The pointers lead into the caller's own strings, so the vector must outlive them and stay
// unmodified while they are in use.
std::vector<char*> CStrings(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (auto& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

RunResult Run(const std::vector<std::string>& argv, const std::string& input,
              const std::vector<std::string>& env) {
  int inPipe[2], outPipe[2], errPipe[2];
  if (pipe(inPipe) != 0 || pipe(outPipe) != 0 || pipe(errPipe) != 0)
    throw std::runtime_error("pipe failed");

  std::vector<std::string> envStrings = ChildEnvironment(env);
  std::vector<char*> envp = CStrings(envStrings);
  std::vector<std::string> args = argv;
  std::vector<char*> argp = CStrings(args);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, inPipe[0], 0);
  posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
  // These closes run in the child after the dup2 actions. If the child kept the write end of its
  // own input pipe, it would never see end of file on standard input.
  for (int fd : {inPipe[0], inPipe[1], outPipe[0], outPipe[1], errPipe[0], errPipe[1]})
    posix_spawn_file_actions_addclose(&actions, fd);
  pid_t pid;
  int rc = posix_spawn(&pid, argp[0], &actions, nullptr, argp.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // The parent gives up the child's ends. While it held a write end of an output pipe, reading
  // that pipe could never reach end of file and the loop below would not finish.
  close(inPipe[0]);
  close(outPipe[1]);
  close(errPipe[1]);
  if (rc != 0) throw std::runtime_error("cannot run " + argv[0] + ": " + strerror(rc));

  // Feed the input and drain both outputs without deadlocking.
  signal(SIGPIPE, SIG_IGN);
  RunResult result;
  size_t written = 0;
  int inFd = inPipe[1];
  if (input.empty()) {
    close(inFd);
    inFd = -1;
  } else {
    // A blocking write larger than the pipe's free space would stall here while the child stalls
    // on a full output pipe. Non-blocking, it writes what fits and returns to poll.
    fcntl(inFd, F_SETFL, O_NONBLOCK);
  }
  bool outOpen = true, errOpen = true;
  char buf[65536];
  while (outOpen || errOpen || inFd >= 0) {
    pollfd fds[3];
    int n = 0;
    if (outOpen) fds[n++] = {outPipe[0], POLLIN, 0};
    if (errOpen) fds[n++] = {errPipe[0], POLLIN, 0};
    if (inFd >= 0) fds[n++] = {inFd, POLLOUT, 0};
    if (poll(fds, static_cast<nfds_t>(n), -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < n; ++i) {
      // A hang-up without data also sets revents; the read below then returns 0 and retires that
      // pipe.
      if (fds[i].revents == 0) continue;
      if (fds[i].fd == inFd) {
        ssize_t w = write(inFd, input.data() + written, input.size() - written);
        if (w > 0) written += static_cast<size_t>(w);
        // With SIGPIPE ignored, a child that exits without reading its input shows up as a failed
        // write, which just ends the feeding.
        if (w < 0 || written == input.size()) {
          close(inFd);
          inFd = -1;
        }
        continue;
      }
      ssize_t r = read(fds[i].fd, buf, sizeof buf);
      if (r <= 0) {
        if (fds[i].fd == outPipe[0]) outOpen = false; else errOpen = false;
      } else if (fds[i].fd == outPipe[0]) {
        result.out.append(buf, static_cast<size_t>(r));
      } else {
        result.err.append(buf, static_cast<size_t>(r));
      }
    }
  }
  close(outPipe[0]);
  close(errPipe[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

ProcessState StateOf(int pid) {
  ProcessState result;
  const std::string path = "/proc/" + std::to_string(pid) + "/stat";
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return result;
  char text[1024];
  const ssize_t n = read(fd, text, sizeof text - 1);
  close(fd);
  if (n <= 0) return result;
  text[n] = '\0';
  // The command name in parentheses may hold anything; the fields follow
  // its last closing parenthesis.
  const char* close = strrchr(text, ')');
  // For "42 (a) b) S 7" the scan starts after the last parenthesis and yields state 'S' and parent
  // 7. A partial match returns a fresh value, so no half-filled result escapes.
  if (close == nullptr || sscanf(close + 1, " %c %d", &result.state, &result.parent) != 2) return ProcessState{};
  return result;
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

TempDir::TempDir() {
  // mkdtemp overwrites the X characters in place, so tmpl holds the real directory name
  // afterwards.
  std::string tmpl = (std::filesystem::temp_directory_path() / "pagerast-test-XXXXXX").string();
  if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  // With an error_code, remove_all reports failure there instead of throwing a filesystem error
  // out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::string Fixture(const std::string& relative) { return std::string(FIXTURE_DIR) + "/" + relative; }

// Writes the lowest bytes of value, highest first: 0x010203 with bytes 2 appends 02 03, dropping
// the 01.
void PutBE(std::string& out, uint32_t value, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// A folder that cannot be opened gives the same empty set as an empty one.
std::set<std::string> FilesIn(const std::string& folder) {
  std::set<std::string> names;
  if (DIR* dir = opendir(folder.c_str())) {
    while (dirent* e = readdir(dir))
      if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) names.insert(e->d_name);
    closedir(dir);
  }
  return names;
}

std::string FixtureFontDesc(const std::string& name) {
  std::string text = ReadFile(Fixture(name));
  // 10 is the length of "@FIXTURES@"; the search repeats until no mark is left.
  for (size_t at; (at = text.find("@FIXTURES@")) != std::string::npos;) text.replace(at, 10, FIXTURE_DIR);
  return text;
}

}  // namespace testutil
