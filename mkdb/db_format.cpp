/*
 * Lays out two kinds of database as byte strings in the machine's own number format: 32-bit
 * counts, then a table with one row per profile, then the floats back to back in the same order.
 */
#include "db_format.h"

namespace {

void putU32(std::string& out, uint32_t v) { out.append(reinterpret_cast<const char*>(&v), sizeof v); }

void putFloats(std::string& out, const std::vector<float>& v) {
  out.append(reinterpret_cast<const char*>(v.data()), v.size() * sizeof(float));
}

}  // namespace

// dim must not be 0. With dim 2 and profiles of 6 and 4 values, the leading numbers are 2, 10, 2,
// then the lengths 3 and 2.
std::string encodeProfileDb(uint32_t dim, const std::vector<std::vector<float>>& profiles) {
  uint32_t valueCount = 0;
  for (const auto& p : profiles) valueCount += static_cast<uint32_t>(p.size());
  std::string out;
  putU32(out, dim);
  putU32(out, valueCount);
  putU32(out, static_cast<uint32_t>(profiles.size()));
  for (const auto& p : profiles) putU32(out, static_cast<uint32_t>(p.size() / dim));
  for (const auto& p : profiles) putFloats(out, p);
  return out;
}

std::string encodeSearchDb(const std::vector<std::vector<float>>& profiles) {
  uint32_t records = 0;
  for (const auto& p : profiles) records += static_cast<uint32_t>(p.size() / 2);
  std::string out;
  putU32(out, records);
  putU32(out, static_cast<uint32_t>(profiles.size()));
  // Counted in records of two floats, not bytes: lengths 3 and 2 give the rows (0, 3) and (3, 2).
  uint32_t start = 0;
  for (const auto& p : profiles) {
    const uint32_t length = static_cast<uint32_t>(p.size() / 2);
    putU32(out, start);
    putU32(out, length);
    start += length;
  }
  for (const auto& p : profiles) putFloats(out, p);
  return out;
}
