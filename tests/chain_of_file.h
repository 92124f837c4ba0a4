// The default chain of a structure file as every program reads it, for
// tests and benchmarks that need a real chain's coordinates or letters.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "structure_file.h"

// The file's first chain with C-alpha atoms; an empty chain when there is none.
inline StructureChain chainOfFile(const std::string& path) {
  StructureRead read = readStructureFile(path);
  return read.chains.empty() ? StructureChain() : std::move(read.chains.front());
}

inline std::vector<_point> pointsOfFile(const std::string& path) { return chainOfFile(path).points; }

// mmCIF of the C-alphas of chain, named name.
inline std::string caCif(const StructureChain& chain, const std::string& name) {
  std::string text = "data_ca\nloop_\n_atom_site.group_PDB\n_atom_site.id\n_atom_site.type_symbol\n"
                     "_atom_site.label_atom_id\n_atom_site.label_alt_id\n_atom_site.label_comp_id\n"
                     "_atom_site.label_asym_id\n_atom_site.label_seq_id\n_atom_site.Cartn_x\n_atom_site.Cartn_y\n"
                     "_atom_site.Cartn_z\n_atom_site.occupancy\n_atom_site.B_iso_or_equiv\n"
                     "_atom_site.auth_seq_id\n_atom_site.auth_asym_id\n_atom_site.pdbx_PDB_model_num\n";
  char line[200];
  for (size_t k = 0; k < chain.points.size(); ++k) {
    const _point& p = chain.points[k];
    std::snprintf(line, sizeof line, "ATOM %zu C CA . GLY %s %zu %.3f %.3f %.3f 1 20 %zu %s 1\n", k + 1, name.c_str(),
                  k + 1, p.x, p.y, p.z, k + 1, name.c_str());
    text += line;
  }
  return text;
}
