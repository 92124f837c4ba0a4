#include "pdb_text.h"

#include <algorithm>
#include <cstring>

#include "pdb_fields.h"
#include "residue_letters.h"

namespace {

// Fixed-width compares, which the compiler turns into a few loads.
template <size_t N>
bool startsWith(std::string_view line, const char (&prefix)[N]) {
  return line.size() >= N - 1 && std::memcmp(line.data(), prefix, N - 1) == 0;
}

template <size_t N>
bool columnsAre(std::string_view line, size_t start, const char (&text)[N]) {
  // No length check, unlike startsWith: the caller must know that the line reaches past these
  // columns.
  return std::memcmp(line.data() + start, text, N - 1) == 0;
}

// The chain name of an atom record: columns 21-22 without their blanks, so
// column 21 is part of the name when it is not blank (as gemmi reads it);
// "" for a blank name.
std::string_view chainName(std::string_view line) {
  size_t begin = 20, end = 22;
  while (begin < end && line[begin] == ' ') ++begin;
  while (end > begin && line[end - 1] == ' ') --end;
  return line.substr(begin, end - begin);
}

bool contains(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

struct Run {
  bool open = false;
  std::string id;
  StructureChain chain;
  std::string messages;
  const char* lastKey = nullptr;  // columns 23-27 of the last residue taken
};

struct Scan {
  const ChainRequest& request;
  ChainsFound& found;
  Run run;
  bool done = false;

  // Ends the current run; done once the request is met.
  void close() {
    // Makes a repeated call harmless, such as the one at the end of reading after a final TER.
    if (!run.open) return;
    run.open = false;
    const std::string& id = run.id;
    if (run.chain.points.empty()) {
      // Waters listed under a chain's identifier after its TER end up here; that chain must not be
      // listed again as one without C-alphas.
      if (!contains(found.otherChains, id) && !contains(found.proteinChains, id)) found.otherChains.push_back(id);
      return;
    }
    if (contains(found.proteinChains, id)) return;
    found.proteinChains.push_back(id);
    const auto other = std::find(found.otherChains.begin(), found.otherChains.end(), id);
    if (other != found.otherChains.end()) found.otherChains.erase(other);
    const bool wanted = request.kind != ChainRequest::Named || id == request.name;
    if (!wanted) return;
    found.chains.push_back(std::move(run.chain));
    found.messages += run.messages;
    if (request.kind != ChainRequest::All) done = true;
  }

  // line has at least 56 characters.
  void atom(std::string_view line) {
    found.coordinates = true;
    const std::string_view name = chainName(line);
    if (run.open && run.id != name) close();
    if (done) return;
    if (!run.open) {
      run = Run();
      run.open = true;
      run.id = std::string(name);
      run.chain.chain = run.id;
    }
    if (!columnsAre(line, 12, " CA ")) return;
    const char* key = line.data() + 22;
    if (!run.chain.points.empty() && std::memcmp(key, run.lastKey, 5) == 0) return;
    const char* at = line.data();
    run.chain.points.push_back(_point{pdbCoordinate(at + 30), pdbCoordinate(at + 38), pdbCoordinate(at + 46)});
    const std::string_view residue = line.substr(17, 3);
    bool known;
    run.chain.residues.push_back(lookUpResidue(residue, &known));
    if (!known) run.messages.append("error : ").append(residue).append("\n");
    run.chain.ids.push_back(ResidueId{pdbResidueNumber(at + 22), line[26]});
    run.lastKey = key;
  }
};

// The serial number of a MODEL record (columns 11-14, as atoi reads them);
// 0 when there is none.
uint32_t pdbModelNumber(std::string_view line) {
  uint32_t number = 0;
  size_t k = 5;
  while (k < line.size() && line[k] == ' ') ++k;
  for (; k < line.size() && line[k] >= '0' && line[k] <= '9' && number < 100000000; ++k)
    number = number * 10 + static_cast<uint32_t>(line[k] - '0');
  return number;
}

}  // namespace

bool readPdbText(std::string_view text, const ChainRequest& request, ChainsFound& found, std::string& reason) {
  Scan scan{request, found, Run(), false};
  size_t at = 0;
  bool seenModel = false;
  // With a model asked for, the records of other models are passed over;
  // records before any MODEL record are model 1's.
  const uint32_t wanted = request.model;
  bool reading = wanted <= 1;
  uint32_t models = 0;
  while (at < text.size() && !scan.done) {
    size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(at, end - at);
    at = end + 1;
    if (line.size() > kMaxPdbLineLength) {
      reason = "line longer than " + std::to_string(kMaxPdbLineLength) + " characters: not a PDB file";
      return false;
    }
    if (wanted > 0 && startsWith(line, "MODEL")) {
      ++models;
      if (reading && seenModel) break;
      seenModel = true;
      reading = pdbModelNumber(line) == wanted;
      continue;
    }
    if (wanted > 0 && startsWith(line, "ENDMDL")) {
      if (reading) break;
      continue;
    }
    if (!reading) continue;
    if (startsWith(line, "TER")) {
      // A "TER" before any atom record ends the reading, as it always has.
      if (!found.coordinates) break;
      scan.close();
      continue;
    }
    if (startsWith(line, "ENDMDL")) break;
    if (startsWith(line, "MODEL")) {
      if (seenModel) break;
      seenModel = true;
      continue;
    }
    if (line.size() < 56) continue;
    if (!startsWith(line, "ATOM") && !startsWith(line, "HETATM")) continue;
    scan.atom(line);
  }
  scan.close();
  if (wanted > 1 && !seenModel) models = 1;
  if (wanted > 0 && !reading) {
    found.modelFound = false;
    found.models = models;
  }
  return true;
}
