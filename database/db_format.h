// Byte layouts of the two profile databases.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// qelAvA database: u32 dim, u32 valueCount, u32 entryCount, entryCount u32
// lengths, then valueCount floats; each profile holds length x dim floats.
std::string encodeProfileDb(uint32_t dim, const std::vector<std::vector<float>>& profiles);

// qelSrv "qel-sw.db": u32 valueCount, u32 sequenceCount, then per sequence an
// index record (u32 start, u32 length) counted in value records, then the
// value records (two floats per residue). Each profile holds length x 2 floats.
std::string encodeSearchDb(const std::vector<std::vector<float>>& profiles);

// The bytes in front of the value block: header and length table, or header
// and index records. encodeProfileDb and encodeSearchDb start with them.
std::string profileDbHead(uint32_t dim, uint32_t valueCount, const std::vector<uint32_t>& lengths);
std::string searchDbHead(const std::vector<uint32_t>& lengths);
