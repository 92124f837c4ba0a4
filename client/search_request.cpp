/*
 * Turns a search into request bytes and response bytes back into records by plain memory copies,
 * so field widths and order are the format itself.
 */
#include "search_request.h"

#include <cstring>

static_assert(sizeof(qel::_query_result) == 8, "a response record is 8 bytes");

namespace {

template <typename T>
void put(std::string& out, T value) {
  out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

}  // namespace

std::string encodeSearchRequest(uint32_t resultCount, int kernelParam, const std::vector<_point>& chain) {
  std::string out;
  // Three 4-byte header fields, then three floats per residue: 100 residues take 12 + 1200 = 1212
  // bytes.
  out.reserve(12 + 12 * chain.size());
  put(out, resultCount);
  put(out, static_cast<uint32_t>(chain.size()));
  put(out, kernelParam);
  for (const _point& p : chain) {
    put(out, p.x);
    put(out, p.y);
    put(out, p.z);
  }
  return out;
}

size_t searchResponseSize(uint32_t resultCount) { return sizeof(qel::_query_result) * resultCount; }

std::vector<qel::_query_result> decodeSearchResponse(const std::string& bytes) {
  // The division drops an incomplete last record: 20 bytes give 2 records.
  std::vector<qel::_query_result> records(bytes.size() / sizeof(qel::_query_result));
  if (!records.empty()) std::memcpy(records.data(), bytes.data(), records.size() * sizeof(qel::_query_result));
  return records;
}
