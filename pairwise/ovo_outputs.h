// qelOvO's optional outputs after its three arguments: the superposition as
// text and the first structure moved onto the second.
#pragma once

#include <string>

#include "chain.h"
#include "methods.h"

struct OvoOutputs {
  std::string matrixFile;      // --matrix FILE: rotation and translation
  std::string superposedFile;  // --superposed FILE.pdb|.cif: the first file moved
  bool any() const { return !matrixFile.empty() || !superposedFile.empty(); }
};

// Options from argv[first] on; false with a reason for anything else.
bool parseOvoOutputs(int argc, char** argv, int first, OvoOutputs* outputs, std::string* error);

// Whether the outputs can be written, checked before anything is read or
// printed: no output is one of the input files or the other output, and the
// first file's chain names fit the format of --superposed. False with a
// one-line reason.
bool checkOvoOutputs(const OvoOutputs& outputs, const std::string& firstArgument, const std::string& secondArgument,
                     std::string* error);

// Compares second (a) with first (b) as the aligner did and writes the
// outputs: the superposition moves the first file's structure onto the
// second's. False with a one-line reason.
bool writeOvoOutputs(const OvoOutputs& outputs, const ProfileMethod& method, const _seq& second, const _seq& first,
                     const std::string& secondArgument, const std::string& firstArgument, std::string* error);
