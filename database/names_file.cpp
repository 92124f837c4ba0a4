/*
 * Parses a names file into its entries and at most one closing line that is not an entry.
 * readNamesFile opens the file and adds its path to errors; readNames does the work, passing each
 * line to parseEntry and holding back the first one that fails. The caller's NamesFile is assigned
 * only on success.
 */
#include "names_file.h"

#include <fstream>

#include "text_escape.h"

namespace {

bool parseNumber(const std::string& text, uint64_t max, uint32_t* value) {
  // Ten digits are enough for any 32-bit value, and their largest number, 9999999999, fits in 64
  // bits, so the sum cannot overflow before it is compared with max.
  if (text.empty() || text.size() > 10) return false;
  uint64_t v = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<uint64_t>(c - '0');
  }
  if (v > max) return false;
  *value = static_cast<uint32_t>(v);
  return true;
}

// May leave entry partly filled when it returns false, so the caller must then ignore it.
bool parseEntry(const std::string& line, NamesEntry* entry, std::string* written) {
  std::vector<std::string> fields = splitFields(line);
  if (fields.size() < 2 || fields.size() > 4) return false;
  if (!parseNumber(fields[1], UINT32_MAX, &entry->residues)) return false;
  entry->global = kNoGlobalIndex;
  // The highest value accepted is one below kNoGlobalIndex, so a number in the file cannot be
  // mistaken for the mark of a missing one.
  if (fields.size() == 4 && !parseNumber(fields[3], kNoGlobalIndex - 1, &entry->global)) return false;
  entry->chain = fields.size() >= 3 ? unescapeText(fields[2]) : std::string();
  entry->path = unescapeText(fields[0]);
  // Hands out the name still escaped, and must follow the unescaping above because it moves the
  // field away.
  if (written) *written = std::move(fields[0]);
  return true;
}

std::string badLine(uint64_t number, const NamesReading& reading) {
  return "line " + std::to_string(number) +
         (reading.shard ? " is not NAME<TAB>RESIDUES<TAB>CHAIN<TAB>GLOBAL (not a shard's names file?)"
                        : " is not NAME<TAB>RESIDUES[<TAB>CHAIN]");
}

}  // namespace

bool readNames(std::istream& in, NamesFile* names, std::string* error, const NamesReading& reading) {
  NamesFile out;
  std::string line, pending, written;
  bool havePending = false;
  uint64_t lineNumber = 0;
  while (std::getline(in, line)) {
    ++lineNumber;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (havePending) {
      *error = badLine(lineNumber - 1, reading);
      return false;
    }
    NamesEntry entry;
    if (parseEntry(line, &entry, reading.keepWritten ? &written : nullptr) &&
        (!reading.shard || entry.global != kNoGlobalIndex)) {
      out.entries.push_back(std::move(entry));
      if (reading.keepWritten) out.written.push_back(std::move(written));
    } else {
      pending = line;
      havePending = true;
    }
  }
  if (in.bad()) {
    *error = "read error";
    return false;
  }
  if (havePending) {
    out.hasIdentity = parseIdentityLine(pending, out.identity);
    // For shards and identityOnly the closing line must be an identity. Other readings accept any
    // text there and keep it in trailer, with hasIdentity false.
    if ((reading.identityOnly || reading.shard) && !out.hasIdentity) {
      *error = badLine(lineNumber, reading);
      return false;
    }
    out.trailer = std::move(pending);
  }
  *names = std::move(out);
  return true;
}

bool readNamesFile(const std::string& path, NamesFile* names, std::string* error, const NamesReading& reading) {
  std::ifstream in(path);
  if (!in) {
    *error = path + ": cannot open the names file";
    return false;
  }
  if (!readNames(in, names, error, reading)) {
    *error = path + ": " + *error;
    return false;
  }
  return true;
}
