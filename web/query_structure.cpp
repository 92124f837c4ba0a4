#include "query_structure.h"

#include <zlib.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "file_text.h"
#include "pdb_reader.h"

namespace {

bool isGzip(const std::string& bytes) {
  return bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0x1f &&
         static_cast<unsigned char>(bytes[1]) == 0x8b;
}

// Whole gzip stream (members concatenated too), at most kMaxStructureBytes out.
bool gunzip(const std::string& in, std::string& out, std::string& error) {
  z_stream z{};
  if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) {
    error = "out of memory";
    return false;
  }
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = static_cast<uInt>(in.size());
  char chunk[1 << 16];
  int status = Z_OK;
  for (;;) {
    z.next_out = reinterpret_cast<Bytef*>(chunk);
    z.avail_out = sizeof chunk;
    status = inflate(&z, Z_NO_FLUSH);
    out.append(chunk, sizeof chunk - z.avail_out);
    if (out.size() > kMaxStructureBytes) {
      error = "more than " + std::to_string(kMaxStructureBytes >> 20) + " MiB of text: not a structure file";
      break;
    }
    if (status == Z_STREAM_END && z.avail_in > 0) {
      inflateReset(&z);
      continue;
    }
    if (status == Z_STREAM_END) break;
    if (status != Z_OK) {
      error = "damaged or truncated gzip data";
      break;
    }
    if (z.avail_in == 0 && z.avail_out != 0) {
      error = "damaged or truncated gzip data";
      break;
    }
  }
  inflateEnd(&z);
  return error.empty();
}

bool isAtomRecord(const std::string& line) {
  return line.compare(0, 4, "ATOM") == 0 || line.compare(0, 6, "HETATM") == 0;
}

bool looksLikeMmcif(const std::string& text) {
  const size_t start = text.find_first_not_of(" \t\r\n");
  return start != std::string::npos && text.compare(start, 5, "data_") == 0;
}

// Chain identifiers of the first model's C-alpha records, in order, and the
// records of the chosen chain (all of the first model's when chain is "").
void scanChains(const std::string& text, const std::string& chain, std::vector<std::string>& chains,
                std::string& selected) {
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (line.compare(0, 6, "ENDMDL") == 0) break;
    if (!isAtomRecord(line) || line.size() < 56 || line.compare(13, 2, "CA") != 0) continue;
    const std::string id = line.substr(21, 1) == " " ? "" : line.substr(21, 1);
    if (std::find(chains.begin(), chains.end(), id) == chains.end()) chains.push_back(id);
    if (id == chain) selected += line + "\n";
  }
}

}  // namespace

bool readUploadedStructure(const std::string& bytes, const std::string& chain, QueryStructure& query,
                           std::string& error) {
  query = QueryStructure();
  std::string text;
  if (isGzip(bytes)) {
    query.gzip = true;
    if (!gunzip(bytes, text, error)) return false;
  } else {
    text = bytes;
  }
  if (text.find('\0') != std::string::npos) {
    error = "binary data: not a PDB file";
    return false;
  }
  if (looksLikeMmcif(text)) {
    error = "mmCIF files are not read yet: please upload the PDB format";
    return false;
  }
  query.format = "pdb";
  std::string selected;
  scanChains(text, chain, query.chains, selected);
  CAlphaChain read;
  std::ostringstream msgs;
  if (chain.empty()) {
    std::istringstream in(text);
    read = readCAlphaChain(in, msgs);
    query.chain = query.chains.empty() ? "" : query.chains.front();
  } else {
    if (std::find(query.chains.begin(), query.chains.end(), chain) == query.chains.end()) {
      std::string known;
      for (const auto& c : query.chains) known += (known.empty() ? "" : ", ") + (c.empty() ? "(blank)" : c);
      error = "no chain " + chain + " in the file" + (known.empty() ? "" : " (chains: " + known + ")");
      return false;
    }
    std::istringstream in(selected);
    read = readCAlphaChain(in, msgs);
    query.chain = chain;
  }
  if (read.points.size() < 2) {
    error = read.points.empty() ? "no C-alpha atoms: not a PDB file of a protein"
                                : "only one C-alpha residue: too short to search";
    return false;
  }
  query.residues = std::move(read.residues);
  query.points = std::move(read.points);
  return true;
}

bool readStructureFile(const std::string& path, const std::string& chain, QueryStructure& query,
                       std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot open " + path;
    return false;
  }
  std::ostringstream bytes;
  bytes << in.rdbuf();
  if (in.bad()) {
    error = "cannot read " + path;
    return false;
  }
  return readUploadedStructure(bytes.str(), chain, query, error);
}
