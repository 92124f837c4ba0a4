#include "names_catalog.h"

#include <sys/stat.h>

#include <fstream>

#include "parse_number.h"

std::string unescapeName(const std::string& field) {
  std::string out;
  out.reserve(field.size());
  for (size_t i = 0; i < field.size(); ++i) {
    if (field[i] != '\\' || i + 1 == field.size()) {
      out += field[i];
      continue;
    }
    const char next = field[++i];
    switch (next) {
      case 't': out += '\t'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      default: out += next;
    }
  }
  return out;
}

bool readNamesCatalog(const std::string& path, NamesCatalog& catalog, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = path + ": cannot open the names file";
    return false;
  }
  catalog = NamesCatalog();
  catalog.namesPath = path;
  std::string line;
  size_t lineNumber = 0;
  while (std::getline(in, line)) {
    ++lineNumber;
    if (parseIdentityLine(line, catalog.identity)) {
      catalog.hasIdentity = true;
      continue;
    }
    const size_t tab = line.find('\t');
    const size_t second = tab == std::string::npos ? tab : line.find('\t', tab + 1);
    const std::string residues =
        tab == std::string::npos ? "" : line.substr(tab + 1, second == std::string::npos ? second : second - tab - 1);
    uint64_t count = 0;
    if (catalog.hasIdentity || !parseUnsigned(residues.c_str(), 0, UINT32_MAX, count)) {
      error = path + ": line " + std::to_string(lineNumber) + " is not NAME<TAB>RESIDUES[<TAB>CHAIN]";
      return false;
    }
    CatalogEntry entry;
    entry.name = unescapeName(line.substr(0, tab));
    entry.residues = static_cast<uint32_t>(count);
    if (second != std::string::npos) entry.chain = line.substr(second + 1);
    catalog.entries.push_back(std::move(entry));
  }
  if (in.bad()) {
    error = path + ": read error";
    return false;
  }
  return true;
}

std::string entryPath(const CatalogEntry& entry, const std::string& root) {
  if (!entry.name.empty() && entry.name[0] == '/') return entry.name;
  return (root.empty() ? std::string(".") : root) + "/" + entry.name;
}

namespace {

NamesCheckResult freshCheck(const DatabaseCheck& check) {
  NamesCheckResult result;
  result.dbPath = check.dbPath;
  result.recorded = check.recorded;
  if (!check.hasIdentity) {
    result.verdict = NamesCheck::NoIdentity;
    result.message = check.namesPath + " records no database identity (written by an older qelMkDB): its names are not checked";
    return result;
  }
  if (check.dbPath.empty()) {
    result.verdict = NamesCheck::NoDatabase;
    result.message = "no database file beside " + check.namesPath + ": its names are not checked";
    return result;
  }
  std::string error;
  result.verdict = NamesCheck::Mismatch;
  if (!identityOfFile(check.dbPath, result.actual, error)) {
    result.message = "cannot check " + check.namesPath + " against the database: " + error;
    return result;
  }
  if (result.actual == result.recorded) {
    result.verdict = NamesCheck::Match;
    return result;
  }
  result.message = check.namesPath + " belongs to another database (it records " +
                   describeIdentity(result.recorded) + "; " + check.dbPath + " has " +
                   describeIdentity(result.actual) + ")";
  return result;
}

}  // namespace

NamesCheckResult currentCheck(DatabaseCheck& check) {
  std::lock_guard<std::mutex> lock(check.mutex);
  struct stat info {};
  const bool present = !check.dbPath.empty() && stat(check.dbPath.c_str(), &info) == 0;
  const int64_t mtimeNs = present ? int64_t{info.st_mtim.tv_sec} * 1000000000 + info.st_mtim.tv_nsec : -1;
  const bool same = check.checked && present == (check.mtimeNs >= 0) &&
                    (!present || (info.st_dev == check.device && info.st_ino == check.inode &&
                                  info.st_size == check.size && mtimeNs == check.mtimeNs));
  if (!same) {
    check.result = freshCheck(check);
    check.checked = true;
    check.device = present ? info.st_dev : 0;
    check.inode = present ? info.st_ino : 0;
    check.size = present ? info.st_size : 0;
    check.mtimeNs = mtimeNs;
  }
  return check.result;
}
