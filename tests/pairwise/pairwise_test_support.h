// Helpers of the pairwise tests: scratch files, PDB record lines and running
// the built qelOvO as a subprocess.
#pragma once

#include <sys/resource.h>

#include <string>
#include <vector>

// A fresh directory under /tmp, removed with its content at the end.
struct ScratchDir {
  std::string path;
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  // Writes text to a file of that name in the directory; returns its path.
  std::string write(const std::string& name, const std::string& text) const;
};

// An 80-column coordinate record. atomField is the 4-character atom name
// field (PDB columns 13-16), e.g. " CA " for a C-alpha, "CA  " for calcium.
std::string pdbLine(const char* record, const char* atomField, const char* residueName, int residueNumber,
                    float x, float y, float z, char altLoc = ' ', char insertion = ' ', char chain = 'A');

// A C-alpha "ATOM" record.
std::string caLine(const char* residueName, int residueNumber, float x, float y, float z);

// PDB text of n C-alphas on a helix-like path, 3.8 A apart, ended by "TER".
std::string helixPdb(int n);

struct ProgramRun {
  int status = -1;  // exit status, or 128 + signal number
  std::string out;
  std::string err;
};

// Runs the built qelOvO with these arguments; addressSpace limits the child's
// virtual memory (RLIMIT_AS) when not RLIM_INFINITY.
ProgramRun runQelOvO(const std::vector<std::string>& args, rlim_t addressSpace = RLIM_INFINITY);

// Lines of a text, without their newlines.
std::vector<std::string> splitLines(const std::string& text);

// Bundled example structures, in name order.
std::vector<std::string> examplePaths();
