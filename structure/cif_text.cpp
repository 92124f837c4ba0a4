// The only translation unit that includes gemmi's mmCIF parser.
#include "cif_text.h"

#include <gemmi/cif.hpp>
#include <gemmi/mmcif.hpp>

#include <algorithm>
#include <exception>

#include "residue_letters.h"

namespace {

bool contains(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

bool isResidue(const gemmi::Residue& residue) {
  using gemmi::EntityType;
  // An entity type left unknown passes, so residues without entity information are kept and the
  // C-alpha test in chainOf decides.
  return residue.entity_type != EntityType::Water && residue.entity_type != EntityType::NonPolymer &&
         residue.entity_type != EntityType::Branched;
}

const gemmi::Atom* alphaCarbon(const gemmi::Residue& residue) {
  // A calcium ion's atom is also named CA, hence the element test. Returning the first match picks
  // the first listed of alternate locations.
  for (const gemmi::Atom& atom : residue.atoms)
    if (atom.name == "CA" && atom.element != gemmi::El::Ca) return &atom;
  return nullptr;
}

// The chain's residues as the PDB reader takes them; messages as it prints them.
StructureChain chainOf(const gemmi::Chain& source, std::string& messages) {
  StructureChain chain;
  chain.chain = source.name;
  bool any = false;
  gemmi::SeqId last;
  for (const gemmi::Residue& residue : source.residues) {
    if (!isResidue(residue)) continue;
    const gemmi::Atom* ca = alphaCarbon(residue);
    if (!ca) continue;
    // Neighbours that share number and insertion code, such as two residue types at one position,
    // count once: the first with a C-alpha wins. any keeps the first residue from being compared
    // with an unset last.
    if (any && residue.seqid == last) continue;
    any = true;
    last = residue.seqid;
    chain.points.push_back(_point{static_cast<float>(ca->pos.x), static_cast<float>(ca->pos.y),
                                  static_cast<float>(ca->pos.z)});
    // An unknown name is reported but still adds a letter, so points, residues and ids stay the
    // same length and index k means one residue in all three.
    if (!isKnownResidue(residue.name)) messages += "error : " + residue.name + "\n";
    chain.residues.push_back(letterOfResidue(residue.name));
    chain.ids.push_back(ResidueId{residue.seqid.num.has_value() ? residue.seqid.num.value : 0, residue.seqid.icode});
  }
  return chain;
}

// Whether the first block's items end where the text ends or the next data
// block begins (anything else there is text the parser could not take).
bool endsBlock(std::string_view text, size_t at) {
  while (at < text.size()) {
    const char c = text[at];
    if (c == '#') {
      at = text.find('\n', at);
      if (at == std::string_view::npos) return true;
    } else if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      ++at;
    } else {
      if (text.size() - at < 5) return false;
      std::string head(text.substr(at, 5));
      std::transform(head.begin(), head.end(), head.begin(), [](unsigned char ch) { return std::tolower(ch); });
      return head == "data_";
    }
  }
  return true;
}

size_t lineAt(std::string_view text, size_t at) {
  // Lines count from 1: an offset after two line breaks gives 3.
  return 1 + static_cast<size_t>(std::count(text.begin(), text.begin() + std::min(at, text.size()), '\n'));
}

}  // namespace

bool looksLikeCif(std::string_view text) {
  size_t at = 0;
  while (at < text.size()) {
    at = text.find_first_not_of(" \t\r\n", at);
    if (at == std::string_view::npos) return false;
    if (text[at] != '#') break;
    at = text.find('\n', at);
  }
  // A comment without a line break leaves at at npos, so that is tested before the subtraction.
  if (at == std::string_view::npos || text.size() - at < 5) return false;
  std::string head(text.substr(at, 5));
  std::transform(head.begin(), head.end(), head.begin(), [](unsigned char c) { return std::tolower(c); });
  return head == "data_";
}

bool readCifText(std::string_view text, const std::string& name, const ChainRequest& request,
                 ChainsFound& found, std::string& reason) {
  gemmi::Structure structure;
  try {
    // Only the first data block holds the structure; the parser stops at its
    // end, so the cost is that block's, whatever follows it.
    gemmi::cif::Document document;
    document.source = name;
    const size_t end =
        gemmi::cif::parse_one_block(document, tao::pegtl::memory_input<>(text.data(), text.size(), name));
    if (!endsBlock(text, end)) {
      reason = name + ":" + std::to_string(lineAt(text, end)) + ": parse error";
      return false;
    }
    gemmi::cif::check_for_missing_values(document);
    gemmi::cif::check_for_duplicates(document);
    // True with found untouched: the text parsed but holds no structure, which shows as
    // coordinates staying false.
    if (document.blocks.empty()) return true;
    const gemmi::cif::Block& block = document.blocks[0];
    structure = gemmi::make_structure_from_block(block);
    // gemmi passes over an atom table that lacks one of its required columns.
    if ((structure.models.empty() || structure.models[0].chains.empty()) && block.has_tag("_atom_site.Cartn_x")) {
      reason = "the _atom_site table lacks one of the columns id, type_symbol, label_alt_id, label_asym_id, "
               "Cartn_x, Cartn_y, Cartn_z, occupancy, B_iso_or_equiv, auth_seq_id";
      return false;
    }
  } catch (const std::exception& e) {
    reason = e.what();
    // An exception's message can span lines; only the first is kept as the reason.
    const size_t newline = reason.find('\n');
    if (newline != std::string::npos) reason.resize(newline);
    return false;
  }
  if (structure.models.empty()) return true;
  const gemmi::Model* chosen = &structure.models[0];
  // Models are matched by the number written in the file, not by position: request 5 finds model 5
  // even when it is listed second.
  if (request.model > 0) {
    chosen = nullptr;
    for (const gemmi::Model& m : structure.models)
      if (m.name == std::to_string(request.model)) chosen = &m;
    if (!chosen) {
      // Not a parse failure, so the result is true and modelFound carries the answer.
      found.modelFound = false;
      found.models = static_cast<uint32_t>(structure.models.size());
      return true;
    }
  }
  const gemmi::Model& model = *chosen;
  for (const gemmi::Chain& source : model.chains) {
    if (!source.residues.empty()) found.coordinates = true;
    const std::string& id = source.name;
    // A later chain with a name already listed as protein is skipped.
    if (contains(found.proteinChains, id)) continue;
    std::string messages;
    StructureChain chain = chainOf(source, messages);
    if (chain.points.empty()) {
      if (!contains(found.otherChains, id)) found.otherChains.push_back(id);
      continue;
    }
    found.proteinChains.push_back(id);
    // A name first seen without C-alphas and later with them moves between the lists, so it is
    // never in both.
    const auto other = std::find(found.otherChains.begin(), found.otherChains.end(), id);
    if (other != found.otherChains.end()) found.otherChains.erase(other);
    // Tested after the name is recorded, so a request for an absent chain still leaves the names
    // of those present. The messages of a chain passed over here are dropped.
    if (request.kind == ChainRequest::Named && id != request.name) continue;
    found.chains.push_back(std::move(chain));
    found.messages += messages;
    // First and Named end here, so the name lists then cover only the chains up to this one.
    if (request.kind != ChainRequest::All) break;
  }
  return true;
}
