// Where the running program's file lies, for files installed beside it.
#pragma once

#include <string>

// The running program's file as the system names it (/proc/self/exe:
// absolute, links resolved), or "" when it cannot be told.
std::string RunningProgramFile();

// The path `relative` names from the folder the running program lies in,
// lexically normal ("../share/x" from /opt/p/bin/prog: /opt/p/share/x), or
// "" when the program's file cannot be told.
std::string BesideRunningProgram(const std::string& relative);
