// Targets from a prebuilt qelAvA database (qelMkDB --avadb) and its names
// file: the profiles come from the database, the chains are read again from
// the files the names file gives when a pair is refined.
#pragma once

#include <string>

#include "methods.h"
#include "search_set.h"

struct DatabaseSetReport {
  std::string warning;  // one line when the names file records no identity ("" otherwise)
};

// dbPath's profiles (normalised for the local methods) and namesPath's names
// as a set for method (the database's dimension must be the method's). The
// first entry whose file can be read is checked: its profile must be the
// database's bit for bit (the method is the one it was built with). False
// with a one-line reason otherwise, for a names file of another database, or
// when the files cannot be read.
bool readDatabaseSet(const std::string& dbPath, const std::string& namesPath, const ProfileMethod& method,
                     SearchSet* set, DatabaseSetReport* report, std::string* error);
