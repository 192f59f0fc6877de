// Where a document comes from: a DVI file named on the command line, or
// standard input or a pipe, which pass one cannot seek in and which is
// therefore copied first.
#pragma once

#include <string>

namespace frontend {

struct DocumentInput {
  std::string path;    // the DVI file pass one opens; for a stream, what it was called ("-": standard input)
  bool stream = false; // standard input, a pipe or a terminal: copied before pass one reads it
  std::string name;    // the name its files take: paper for paper.dvi, stdin for a stream
};

// Finds the document the argument names: "-" is standard input, NAME
// that does not exist is tried as NAME.dvi, and anything that is neither
// a file nor a folder (a pipe, /dev/stdin, <(...)) is read as a stream.
// False with a one-line reason when it is not there or is a folder.
bool FindDocument(const std::string& argument, DocumentInput& input, std::string& reason);

// Copies a stream document into an unlinked file in `folder`, at most
// budget::MaxStreamedDviBytes of it. Its descriptor at the start, or -1:
// with a reason, or without one when a stop signal came.
int CopyStreamDocument(const DocumentInput& input, const std::string& folder, std::string& reason);

}  // namespace frontend
