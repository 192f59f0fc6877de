// Splitting a configuration line into words, with quotes, escapes and
// comments.
#pragma once

// Rewrites text in place; words receives the start of each word. Returns
// the number of words, or -1 when there are more than maxWords.
int SplitWords(char* text, char** words, int maxWords);
