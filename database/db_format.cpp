/*
 * Builds both database layouts in memory as byte strings, first the head and then the floats of
 * the profiles in the order given. The heads can also be built alone from a list of lengths.
 * Numbers are copied as they lie in memory, so the files have the byte order of the machine that
 * writes them.
 */
#include "db_format.h"

namespace {

void putU32(std::string& out, uint32_t v) { out.append(reinterpret_cast<const char*>(&v), sizeof v); }

void putFloats(std::string& out, const std::vector<float>& v) {
  out.append(reinterpret_cast<const char*>(v.data()), v.size() * sizeof(float));
}

// Divides by dim, which must therefore not be zero; 6 floats with dim 2 give length 3.
std::vector<uint32_t> lengthsOf(uint32_t dim, const std::vector<std::vector<float>>& profiles) {
  std::vector<uint32_t> lengths;
  lengths.reserve(profiles.size());
  for (const auto& p : profiles) lengths.push_back(static_cast<uint32_t>(p.size() / dim));
  return lengths;
}

}  // namespace

std::string profileDbHead(uint32_t dim, uint32_t valueCount, const std::vector<uint32_t>& lengths) {
  std::string out;
  putU32(out, dim);
  putU32(out, valueCount);
  putU32(out, static_cast<uint32_t>(lengths.size()));
  for (uint32_t length : lengths) putU32(out, length);
  return out;
}

std::string searchDbHead(const std::vector<uint32_t>& lengths) {
  uint32_t records = 0;
  for (uint32_t length : lengths) records += length;
  std::string out;
  putU32(out, records);
  putU32(out, static_cast<uint32_t>(lengths.size()));
  // Each start is the sum of the lengths before it: lengths 3, 5, 2 give the pairs (0,3), (3,5),
  // (8,2) and a record total of 10. That total has to fit in 32 bits.
  uint32_t start = 0;
  for (uint32_t length : lengths) {
    putU32(out, start);
    putU32(out, length);
    start += length;
  }
  return out;
}

std::string encodeProfileDb(uint32_t dim, const std::vector<std::vector<float>>& profiles) {
  uint32_t valueCount = 0;
  for (const auto& p : profiles) valueCount += static_cast<uint32_t>(p.size());
  std::string out = profileDbHead(dim, valueCount, lengthsOf(dim, profiles));
  for (const auto& p : profiles) putFloats(out, p);
  return out;
}

std::string encodeSearchDb(const std::vector<std::vector<float>>& profiles) {
  std::string out = searchDbHead(lengthsOf(2, profiles));
  for (const auto& p : profiles) putFloats(out, p);
  return out;
}
