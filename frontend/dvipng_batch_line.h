// One line of --batch input: an argument list written as a shell writes
// one, split into its words.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace frontend {

// The words of the line: blanks (spaces and tabs) separate them; 'single
// quotes' keep everything up to the next '; "double quotes" keep
// everything but a backslash before " \ $ or `, which stands for that
// character; a backslash outside quotes keeps the next character. Nothing
// is expanded ($, `, *, ~ are themselves). False, with a one-line reason,
// for a quote left open or a backslash at the line's end.
bool SplitArgumentLine(std::string_view line, std::vector<std::string>& words, std::string& reason);

}  // namespace frontend
