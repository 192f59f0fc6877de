// Lengths on a preview tool's command line: a decimal number and one of
// TeX's units (in, cm, mm, pt, bp, pc, dd, cc, sp), alone or as a pair
// "3.2in,-32.1cm" for -T and -O.
#pragma once

#include <string>
#include <string_view>

namespace frontend {

// The length the text spells, in inches. A number with no unit, or an
// unknown one, is taken as inches with a one-line warning, as dvipng
// takes it. False, with a one-line reason, when there is no number.
bool ReadLengthInches(std::string_view text, double& inches, std::string& warning, std::string& reason);

// Two lengths joined by a comma, in inches.
bool ReadLengthPair(std::string_view text, double& first, double& second, std::string& warning, std::string& reason);

}  // namespace frontend
