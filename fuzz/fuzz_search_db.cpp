// Fuzzes the qelSrv database reader: the input is written to a file in the
// working directory and loaded as the daemon loads "qel-sw.db".
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "db_file.h"
#include "qel.h"

namespace {

const char* const kInput = "fuzz-qel-sw.db";

void writeInput(const uint8_t* data, size_t size) {
  std::FILE* out = std::fopen(kInput, "wb");
  if (!out || std::fwrite(data, 1, size, out) != size || std::fclose(out) != 0) __builtin_trap();
}

// The reader appends to "qel.log" on every call; keep it from filling the disk.
void trimLog() {
  static unsigned calls = 0;
  if (++calls % 4096 == 0) unlink("qel.log");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  writeInput(data, size);
  qel::_sequences_buffers host = qel::load_DB_from_disk(kInput);
  trimLog();
  if (host.values == nullptr || host.indices == nullptr) {
    if (host.values != nullptr || host.indices != nullptr) __builtin_trap();
    return 0;
  }
  // An accepted database is exactly what the file holds, every index record
  // inside the value records.
  if (host.valueCount == 0 || host.sequenceCount == 0) __builtin_trap();
  if (qel::searchDbBytes(host.valueCount, host.sequenceCount) > size) __builtin_trap();
  if (std::memcmp(host.indices, data + 8, 8u * size_t{host.sequenceCount}) != 0) __builtin_trap();
  if (std::memcmp(host.values, data + 8 + 8u * size_t{host.sequenceCount}, 8u * size_t{host.valueCount}) != 0)
    __builtin_trap();
  const auto* records = static_cast<const qel::IndexRecord*>(host.indices);
  for (uint32_t k = 0; k < host.sequenceCount; ++k)
    if (uint64_t{records[k].start} + records[k].length > host.valueCount) __builtin_trap();
  std::free(host.values);
  std::free(host.indices);
  return 0;
}
