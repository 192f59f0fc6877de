// Resource limits of the programs, each named once with the reason for it.
#pragma once

// ---- repeated warnings and temporary files --------------------------------

// Warnings given once per object (every \special, every character a font
// lacks): the first this many of a kind are printed in a run, then one
// line counts the rest. Real documents with colour or hyperlink specials
// stay below it; 500,000 specials in a 3 MB DVI file no longer make 38 MB
// of standard error.
constexpr long MaxRepeatedWarnings = 10000;

// Temporary file names: twenty of the pattern DIR/#PID.N, then this many
// with a random part, when another user holds the first ones.
constexpr int TempNameAttempts = 20;
constexpr int TempRandomNameAttempts = 100;
