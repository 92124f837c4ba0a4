#include "pdb_text.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "residue_letters.h"

namespace {

bool startsWith(std::string_view line, const char* prefix) {
  const size_t n = std::strlen(prefix);
  return line.size() >= n && line.compare(0, n, prefix) == 0;
}

// atof of an 8-column field, as the first releases parsed it.
float coordinate(std::string_view line, size_t start) {
  char field[9];
  std::memcpy(field, line.data() + start, 8);
  field[8] = '\0';
  return static_cast<float>(std::atof(field));
}

int32_t residueNumber(std::string_view line) {
  char field[5];
  std::memcpy(field, line.data() + 22, 4);
  field[4] = '\0';
  return static_cast<int32_t>(std::atoi(field));
}

bool contains(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

struct Run {
  bool open = false;
  std::string id;
  StructureChain chain;
  std::string messages;
  std::string_view lastKey;  // columns 23-27 of the last residue taken
};

struct Scan {
  const ChainRequest& request;
  ChainsFound& found;
  Run run;
  bool done = false;

  // Ends the current run; done once the request is met.
  void close() {
    if (!run.open) return;
    run.open = false;
    const std::string& id = run.id;
    if (run.chain.points.empty()) {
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

  void atom(std::string_view line) {
    found.coordinates = true;
    const char idChar = line[21];
    const std::string id = idChar == ' ' ? std::string() : std::string(1, idChar);
    if (run.open && id != run.id) close();
    if (done) return;
    if (!run.open) {
      run = Run();
      run.open = true;
      run.id = id;
      run.chain.chain = id;
    }
    if (line.compare(12, 4, " CA ") != 0) return;
    const std::string_view key = line.substr(22, 5);
    if (!run.chain.points.empty() && key == run.lastKey) return;
    run.chain.points.push_back(_point{coordinate(line, 30), coordinate(line, 38), coordinate(line, 46)});
    const std::string name(line.substr(17, 3));
    if (!isKnownResidue(name)) run.messages += "error : " + name + "\n";
    run.chain.residues.push_back(letterOfResidue(name));
    run.chain.ids.push_back(ResidueId{residueNumber(line), line[26]});
    run.lastKey = key;
  }
};

}  // namespace

bool readPdbText(std::string_view text, const ChainRequest& request, ChainsFound& found, std::string& reason) {
  Scan scan{request, found, Run(), false};
  size_t at = 0;
  bool seenModel = false;
  while (at < text.size() && !scan.done) {
    size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(at, end - at);
    at = end + 1;
    if (line.size() > kMaxPdbLineLength) {
      reason = "line longer than " + std::to_string(kMaxPdbLineLength) + " characters: not a PDB file";
      return false;
    }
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
  return true;
}
