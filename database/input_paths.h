// The list of input structures, in entry order.
#pragma once

#include <string>
#include <vector>

#include "chain_request.h"

struct InputFile {
  std::string path;             // the file to read
  ChainRequest request;         // First, or the chain of a PATH:CHAIN input
  std::string name;             // the input as named: PATH or PATH:CHAIN
  bool fromDirectory = false;   // found in a directory rather than named
};

// Adds one input: a directory contributes its entries other than names
// starting with ".", sorted by name (byte order), and with recursive the
// files of its subdirectories in the same order, in place (symbolic links to
// directories are not followed); without it subdirectories are left out.
// Anything else is a file, PATH or PATH:CHAIN, to be read later.
bool addInput(const std::string& input, bool recursive, std::vector<InputFile>& inputs, std::string& error);

// Adds every non-empty line of a list file ("-" reads standard input), each
// taken as by addInput; a trailing carriage return is dropped.
bool addListedInputs(const std::string& listFile, bool recursive, std::vector<InputFile>& inputs,
                     std::string& error);
