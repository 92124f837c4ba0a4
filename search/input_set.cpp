/*
 * Expands files, directories and lists into one flat list of inputs, then builds a search set from
 * it. For each input, produce builds the entries, compositions and profiles and changes nothing
 * shared, so it can run on several threads. consume alone writes the set, the report and the local
 * flags, without a lock, and therefore relies on runOrdered to call it for one input at a time, in
 * input order. Entries, profiles and any held chains thus share one index.
 */
#include "input_set.h"

#include <malloc.h>

#include <sstream>

#include "entry_builder.h"
#include "input_paths.h"
#include "ordered_parallel.h"
#include "structure_file.h"

namespace {

// Bytes a held chain takes, roughly: points, residue numbers, letters.
size_t chainBytesOf(const StructureChain& chain) {
  return chain.points.size() * (sizeof(_point) + sizeof(ResidueId) + 1) + 128;
}

// Puts the input's name before each line of a multi-line message; empty messages log nothing.
void printMessages(const std::function<void(const std::string&)>& log, const std::string& name,
                   const std::string& messages) {
  std::istringstream lines(messages);
  std::string line;
  while (std::getline(lines, line)) log(name + ": " + line + "\n");
}

// What produce hands to consume for one input. profiles and compositions are filled after the
// short entries are erased, so their index e matches built.entries.
struct ReadInput {
  BuiltInput built;
  std::vector<std::vector<std::vector<float>>> profiles;  // [entry][method]
  std::vector<SecondaryComposition> compositions;         // [entry]
};

}  // namespace

std::string notStructuresLine(const std::string& program, const InputReport& report) {
  if (report.notStructures == 0) return std::string();
  const bool one = report.notStructures == 1;
  return program + ": left out " + std::to_string(report.notStructures) + (one ? " file" : " files") +
         " of the input directories that " + (one ? "is not a structure file (" : "are not structure files (") +
         report.firstNotStructure + (one ? ")\n" : ", ...)\n");
}

bool readInputSet(const std::vector<std::string>& names, const std::vector<std::string>& lists,
                  const std::vector<const ProfileMethod*>& methods, const InputOptions& options,
                  const std::string& program, const std::function<void(const std::string& line)>& log,
                  SearchSet* set, InputReport* report, std::string* error) {
  std::vector<InputFile> inputs;
  std::vector<bool> listed;  // from a list file
  for (const std::string& name : names)
    if (!addInput(name, options.recursive, inputs, *error)) return false;
  // resize fills only the new elements: with 3 inputs from names and 2 from lists, listed holds
  // three false, then two true.
  listed.assign(inputs.size(), false);
  for (const std::string& list : lists)
    if (!addListedInputs(list, options.recursive, inputs, *error)) return false;
  listed.resize(inputs.size(), true);

  *set = SearchSet();
  set->methods = methods;
  set->profiles.assign(methods.size(), {});
  *report = InputReport();
  EntryRecipe recipe;
  recipe.allChains = options.allChains;
  recipe.keepChains = true;
  // Turns false once, when the chains outgrow options.chainBytes, and stays so: set->chains ends
  // up with the chain of every entry or with none.
  bool holding = true;
  size_t heldBytes = 0;
  std::string failure;

  auto produce = [&](size_t i) {
    ReadInput r;
    r.built = buildEntries(inputs[i], recipe);
    std::vector<BuiltEntry>& entries = r.built.entries;
    // Refinement needs three residues.
    for (size_t e = 0; e < entries.size();) {
      // e moves on only past a kept entry, because erase shifts the next one into position e.
      if (entries[e].residues >= kMinSearchLength) {
        ++e;
        continue;
      }
      if (options.allChains && inputs[i].request.kind == ChainRequest::First)
        r.built.messages += "chain " + shownChain(entries[e].chain) + " left out: fewer than three residues\n";
      entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(e));
    }
    // An input that was read but has no entry left becomes a failed one, so consume needs a single
    // path for unusable inputs.
    if (r.built.ok && entries.empty()) {
      r.built.ok = false;
      r.built.reason = "fewer than three C-alpha atoms";
    }
    for (const BuiltEntry& entry : entries) {
      r.compositions.push_back(compositionOf(entry.structure.points));
      r.profiles.emplace_back();
      for (const ProfileMethod* method : methods) {
        r.profiles.back().emplace_back(static_cast<size_t>(entry.residues) * method->dim);
        searchProfile(*method, entry.structure.points, r.profiles.back().back().data());
      }
    }
    return r;
  };
  auto consume = [&](size_t i, ReadInput& r) {
    const InputFile& input = inputs[i];
    printMessages(log, input.name, r.built.messages);
    if (!r.built.ok) {
      // An input named directly stops the whole run; the reason goes through failure, since
      // consume can only return false.
      if (!input.fromDirectory && !listed[i]) {
        failure = input.name + ": " + r.built.reason;
        return false;
      }
      // Only directory files are left out quietly here; a file on a list that is no structure goes
      // on to the skipped line below.
      if (r.built.notStructure && input.fromDirectory) {
        // The old count is tested, so just the first such name is kept for notStructuresLine.
        if (report->notStructures++ == 0) report->firstNotStructure = input.name;
        if (options.progress) options.progress(i + 1, inputs.size());
        return true;
      }
      ++report->inputs;
      ++report->skipped;
      log(program + ": skipped " + input.name + ": " + r.built.reason + "\n");
      if (options.progress) options.progress(i + 1, inputs.size());
      return true;
    }
    ++report->inputs;
    for (size_t e = 0; e < r.built.entries.size(); ++e) {
      BuiltEntry& built = r.built.entries[e];
      SearchEntry entry;
      entry.name = built.name;
      entry.chain = built.chain;
      entry.length = built.residues;
      entry.file = input.path;
      entry.request = input.request;
      entry.hasComposition = true;
      entry.composition = r.compositions[e];
      // With allChains, a whole-file input can give several entries. Each one's request is
      // narrowed to its own chain, or a later read of the file would ask for the first chain every
      // time.
      if (options.allChains && input.request.kind == ChainRequest::First) {
        entry.request.kind = ChainRequest::Named;
        entry.request.name = built.structure.chain;
      }
      set->entries.push_back(std::move(entry));
      for (size_t m = 0; m < methods.size(); ++m) {
        const std::vector<float>& values = r.profiles[e][m];
        // The set keeps bare pointers, so the values are copied out of r into the store that
        // belongs to the set.
        float* slot = set->store.allocate(values.size());
        std::copy(values.begin(), values.end(), slot);
        set->profiles[m].push_back(slot);
      }
      // The entry and its profiles are already stored at this point; only the chain is dropped.
      if (!holding) continue;
      heldBytes += chainBytesOf(built.structure);
      if (heldBytes > options.chainBytes) {
        holding = false;
        // Swapping with an empty vector releases the capacity too, which clear() would keep.
        std::vector<StructureChain>().swap(set->chains);
        malloc_trim(0);  // the chains' memory goes back to the system, not just to the heap
        continue;
      }
      set->chains.push_back(std::move(built.structure));
    }
    if (options.progress) options.progress(i + 1, inputs.size());
    return true;
  };
  const unsigned threads = options.threads ? options.threads : usableCores();
  if (!runOrdered<ReadInput>(inputs.size(), threads, 4 * static_cast<size_t>(threads), produce, consume)) {
    *error = failure;
    return false;
  }
  if (!holding) set->chains.clear();
  return true;
}
