// Names file beside each database: one line per entry, in entry order,
// "NAME<TAB>RESIDUES<TAB>CHAIN". NAME is the input path (PATH:CHAIN for an
// entry of one chain of several), CHAIN the chain read (empty when its
// identifier is blank); in both, backslash, tab, newline and carriage return
// are written as \\, \t, \n and \r, so a line never splits. Older files have
// no CHAIN column.
// A shard's names file (qelMkDB --shards) has a fourth column, GLOBAL: the
// entry's 0-based index in the database the shards were split from.
#pragma once

#include <cstdint>
#include <string>

std::string escapeName(const std::string& name);
std::string namesLine(const std::string& name, uint32_t residues, const std::string& chain);
std::string shardNamesLine(const std::string& name, uint32_t residues, const std::string& chain,
                           uint64_t globalIndex);
