// The queries of one qelQuery call: its structure arguments, then those of
// a list file.
#pragma once

#include <string>
#include <vector>

// Appends the lines of a list file to queries: one structure argument
// (PATH or PATH:CHAIN) a line; empty lines and lines starting with '#' are
// skipped, a CR before a line's end is dropped. False with a reason when the
// file cannot be read.
bool readQueryList(const std::string& path, std::vector<std::string>* queries, std::string* error);
