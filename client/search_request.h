// The qelSrv wire protocol: one request and one response per connection,
// native byte order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "chain.h"
#include "search_wire.h"

// u32 result count, u32 length, int kernelParam, then x, y, z per residue.
std::string encodeSearchRequest(uint32_t resultCount, int kernelParam, const std::vector<_point>& chain);

// Response size for a result count: 8 bytes per record.
size_t searchResponseSize(uint32_t resultCount);

// The records of a complete response.
std::vector<qel::_query_result> decodeSearchResponse(const std::string& bytes);
