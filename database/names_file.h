// The one reader of the names file beside a database (names_format.h writes
// it): one line per entry, entry k on line k + 1,
//   PATH<TAB>RESIDUES, PATH<TAB>RESIDUES<TAB>CHAIN, or, in a shard's names
//   file, PATH<TAB>RESIDUES<TAB>CHAIN<TAB>GLOBAL,
// PATH and CHAIN escaped as escapeText writes them. A last line that is not
// an entry is the file's trailer: qelMkDB writes the database identity line
// there (db_identity.h).
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "db_identity.h"

// GLOBAL of an entry without one.
constexpr uint32_t kNoGlobalIndex = UINT32_MAX;

struct NamesEntry {
  std::string path;    // unescaped
  uint32_t residues = 0;
  std::string chain;   // unescaped; "" in the two-column form
  uint32_t global = kNoGlobalIndex;  // a shard's entry: its index in the whole database
};

struct NamesFile {
  std::vector<NamesEntry> entries;
  std::string trailer;       // "" when there is none
  bool hasIdentity = false;  // the trailer is the database identity line
  DbIdentity identity;
  std::vector<std::string> written;  // with keepWritten: each PATH field as the file holds it
};

struct NamesReading {
  bool keepWritten = false;   // fill NamesFile::written (names printed as written, escapes kept)
  bool identityOnly = false;  // a trailer other than the identity line is a bad line
  bool shard = false;         // every entry needs its GLOBAL column
};

// False with a reason naming the line when a line other than the last is
// not an entry (or, as reading asks, the trailer or an entry), or on a read
// error. A CR before a line's end is dropped.
bool readNames(std::istream& in, NamesFile* names, std::string* error, const NamesReading& reading = {});

// The same from a file; the reason names the file.
bool readNamesFile(const std::string& path, NamesFile* names, std::string* error,
                   const NamesReading& reading = {});
