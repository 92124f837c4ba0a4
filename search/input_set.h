// A search set read from structure inputs: files, PATH:CHAIN, directories
// and list files, as qelMkDB takes them, with unusable inputs of directories
// and lists skipped and reported.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "methods.h"
#include "search_set.h"

struct InputOptions {
  bool recursive = false;   // directories take the files of their subdirectories too
  bool allChains = false;   // one entry per chain of three or more residues of a whole-file input
  unsigned threads = 0;     // 0: every processor the process may use
  // Chains held in memory up to this many bytes; a larger set keeps only its
  // profiles and reads each chain again when a pair is refined.
  size_t chainBytes = size_t{64} << 20;
  std::function<void(size_t done, size_t total)> progress;  // after each input, when set
};

struct InputReport {
  size_t inputs = 0;         // inputs of the set (files and PATH:CHAIN), directories expanded
  size_t skipped = 0;        // of them, unusable ones of directories and lists
  size_t notStructures = 0;  // files of directories that are not structure files (not counted in inputs)
  std::string firstNotStructure;
};

// Reads names (each a file, PATH:CHAIN or directory), then the lines of each
// list file, in order. An input of a directory or a list that cannot be used
// is left out with the line "PROGRAM: skipped NAME: REASON" to log; a file
// of a directory that is not a structure file at all is only counted. Reader
// messages go to log as "NAME: MESSAGE" lines. False with a reason (no
// program name) when a named input cannot be used or a directory or list
// cannot be read.
bool readInputSet(const std::vector<std::string>& names, const std::vector<std::string>& lists,
                  const std::vector<const ProfileMethod*>& methods, const InputOptions& options,
                  const std::string& program, const std::function<void(const std::string& line)>& log,
                  SearchSet* set, InputReport* report, std::string* error);

// "PROGRAM: left out N files of the input directories that are not structure
// files (FIRST, ...)" when there were any; "" otherwise.
std::string notStructuresLine(const std::string& program, const InputReport& report);
