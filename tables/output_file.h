// An output file that appears only when complete: written beside its path
// under a temporary name and renamed into place by commit.
#pragma once

#include <fstream>
#include <string>

struct OutputFile {
  std::string path;
  std::string temporary;
  std::ofstream stream;
};

// False with a reason when the temporary file cannot be created.
bool openOutputFile(OutputFile* file, const std::string& path, std::string* error);

// Flushes, closes and renames; false with a reason (the temporary is removed).
bool commitOutputFile(OutputFile* file, std::string* error);

// Removes the temporary file, if any.
void discardOutputFile(OutputFile* file);

// On SIGINT, SIGTERM, SIGHUP and SIGPIPE, removes the temporary files of the
// output files still open, then dies of the signal.
void removeOutputFilesOnSignals();
