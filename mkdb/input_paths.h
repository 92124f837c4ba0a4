// The list of input structures, in entry order.
#pragma once

#include <string>
#include <vector>

// Adds one input: a directory contributes its entries other than
// subdirectories and names starting with ".", sorted by name (byte order);
// anything else is added as it stands, to be read later.
bool addInput(const std::string& input, std::vector<std::string>& paths, std::string& error);

// Adds every non-empty line of a list file ("-" reads standard input), each
// taken as by addInput; a trailing carriage return is dropped.
bool addListedInputs(const std::string& listFile, std::vector<std::string>& paths, std::string& error);
