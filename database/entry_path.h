// Where the structure file of a names file's entry lives. Relative entry
// paths are relative to the folder of the names file, so a database folder
// can be used from anywhere; qelMkDB writes them so (entryNameFor). Names
// files of earlier releases hold paths relative to the directory qelMkDB ran
// in: such an entry that is not found beside the names file is still found
// from the working directory.
#pragma once

#include <string>

#include "path_text.h"
#include "structure_argument.h"

// The entry (a path, or PATH:CHAIN) as a reader opens it: an absolute path as
// it is; a relative one in the names file's folder, unless only the working
// directory has it.
std::string resolveEntryPath(const std::string& entry, const std::string& namesPath);

// The name qelMkDB records for an input (path or PATH:CHAIN as given on its
// command line) in the names file at namesPath: an absolute path as it is,
// a relative one made relative to the names file's folder (unchanged when the
// names file lies in the working directory).
std::string entryNameFor(const std::string& input, const std::string& namesPath);

// Where the structure of a names file's entry is read from: its path
// (PATH, PATH:CHAIN or PATH:CHAIN:MODEL) resolved as resolveEntryPath does;
// its chain: the entry's chain column, else the chain of the path, else the
// file's first chain with C-alphas. An empty namesPath takes the path as it is.
StructureSource namesEntrySource(const std::string& namesPath, const std::string& path, const std::string& chain);
