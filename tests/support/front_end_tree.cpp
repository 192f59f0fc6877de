// The command's folder of its own, with the built passes or scripts that stand for them.
#include "support/front_end_tree.h"

#include <filesystem>

#include "support/testutil.h"

namespace testutil {

namespace {

namespace fs = std::filesystem;

void WriteScript(const std::string& path, const std::string& body) {
  WriteFile(path, "#!/bin/bash\n" + body);
  // Replacing the whole mode leaves the owner with read, write and execute, so the script can be
  // run directly by its path.
  fs::permissions(path, fs::perms::owner_all, fs::perm_options::replace);
}

}  // namespace

std::string MakeFrontEndTree(const std::string& folder, const std::string& passOne, const std::string& passTwo) {
  fs::create_directories(folder);
  const std::string command = folder + "/pagerast";
  // Overwriting lets a test call this again on the same folder; without the option an existing
  // copy would make copy_file throw.
  fs::copy_file(PAGERAST_BIN, command, fs::copy_options::overwrite_existing);
  WriteScript(folder + "/pagerast1", passOne);
  WriteScript(folder + "/pagerast2", passTwo);
  return command;
}

std::string MakeFrontEndTree(const std::string& folder) {
  fs::create_directories(folder);
  const std::string command = folder + "/pagerast";
  fs::copy_file(PAGERAST_BIN, command, fs::copy_options::overwrite_existing);
  // create_symlink fails when the name is already taken, so entries from an earlier call go first.
  // Removing a link leaves its target alone, and a missing entry is no error.
  for (const char* pass : {"pagerast1", "pagerast2"}) fs::remove(folder + "/" + pass);
  fs::create_symlink(PAGERAST1_BIN, folder + "/pagerast1");
  fs::create_symlink(PAGERAST2_BIN, folder + "/pagerast2");
  return command;
}

}  // namespace testutil
