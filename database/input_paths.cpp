/*
 * Expands the inputs a user names into one flat list whose order is kept. addListedInputs passes
 * each line to addInput, which hands directories to addDirectory and appends anything else unread.
 * All of them append to the same vector and stop at the first error, leaving in it what was added
 * before.
 */
#include "input_paths.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <system_error>

#include "structure_argument.h"

namespace fs = std::filesystem;

namespace {

bool addDirectory(const std::string& dir, bool recursive, std::vector<InputFile>& inputs, std::string& error) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) {
    error = dir + ": " + ec.message();
    return false;
  }
  struct Entry {
    std::string name;
    bool directory;
  };
  std::vector<Entry> entries;
  // A failed increment turns the iterator into the end iterator, so the loop just stops; the check
  // of ec after it tells an error from a complete listing.
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.empty() || name[0] == '.') continue;
    std::error_code statError;
    const bool directory = fs::is_directory(it->status(statError));
    // status follows links while symlink_status looks at the link itself. Refusing linked
    // directories keeps a link to a parent from causing endless recursion; links to files are
    // kept.
    if (directory && (!recursive || fs::is_symlink(it->symlink_status(statError)))) continue;
    entries.push_back(Entry{name, directory});
  }
  if (ec) {
    error = dir + ": " + ec.message();
    return false;
  }
  // Directory iteration has no defined order, so sorting makes the list repeatable. Files and
  // directories are sorted together: a.pdb, directory b and c.pdb give a.pdb, the contents of b,
  // then c.pdb.
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
  // back() needs a non-empty dir, which addInput ensures by refusing empty names.
  const std::string prefix = dir.back() == '/' ? dir : dir + "/";
  for (const Entry& entry : entries) {
    const std::string path = prefix + entry.name;
    if (entry.directory) {
      if (!addDirectory(path, recursive, inputs, error)) return false;
      continue;
    }
    InputFile input;
    input.path = path;
    // The path is not parsed as an argument here, so a colon in a file name found this way does
    // not select a chain.
    input.name = path;
    input.fromDirectory = true;
    inputs.push_back(std::move(input));
  }
  return true;
}

}  // namespace

bool addInput(const std::string& input, bool recursive, std::vector<InputFile>& inputs, std::string& error) {
  if (input.empty()) {
    error = "empty input name";
    return false;
  }
  std::error_code ec;
  // Tested before the input is parsed, so a directory with a colon in its name still counts as
  // one. A path that does not exist falls through and is added as a file.
  if (fs::is_directory(input, ec)) return addDirectory(input, recursive, inputs, error);
  const StructureSource source = parseStructureArgument(input);
  InputFile file;
  file.path = source.path;
  file.request = source.request;
  file.name = input;
  inputs.push_back(std::move(file));
  return true;
}

bool addListedInputs(const std::string& listFile, bool recursive, std::vector<InputFile>& inputs,
                     std::string& error) {
  std::ifstream file;
  if (listFile != "-") {
    file.open(listFile);
    if (!file) {
      error = listFile + ": cannot open the list file";
      return false;
    }
  }
  std::istream& in = listFile == "-" ? std::cin : file;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    if (!addInput(line, recursive, inputs, error)) return false;
  }
  // getline stops the loop at the end of input and on a read error alike; only bad() tells them
  // apart.
  if (in.bad()) {
    error = listFile + ": read error";
    return false;
  }
  return true;
}
