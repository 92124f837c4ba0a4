// tm_pairs METHOD FIRST.pdb SECOND.pdb OUTDIR: compares the chains as qelOvO
// does (a = SECOND), prints "TM-score-by-a RMSD pairs" and writes OUTDIR/a.pdb
// (a's C-alphas numbered 1..La) and OUTDIR/b.pdb (b's paired C-alphas numbered
// as their partners in a), so TMscore b.pdb a.pdb scores the same pairs.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "compare_chains.h"
#include "load_pdb.h"

namespace {

StructureChain load(const char* path) {
  const float widths[1] = {6.1f};
  _seq seq = loadPDB(path, 1, widths);
  StructureChain chain;
  chain.residues = seq.residues;
  chain.points.assign(seq.coords, seq.coords + seq.length);
  std::free(seq.values);
  std::free(seq.coords);
  return chain;
}

void caLine(FILE* f, unsigned number, const _point& p) {
  std::fprintf(f, "ATOM  %5u  CA  ALA A%4u    %8.3f%8.3f%8.3f  1.00  0.00           C\n", number, number, p.x, p.y,
               p.z);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5 || !findProfileMethod(argv[1])) {
    std::fprintf(stderr, "usage: tm_pairs -nw1|-nw2|-sw1|-sw2 FIRST.pdb SECOND.pdb OUTDIR\n");
    return 1;
  }
  const StructureChain a = load(argv[3]), b = load(argv[2]);
  ChainComparison c;
  std::string error;
  if (!compareChains(*findProfileMethod(argv[1]), a, b, &c, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 2;
  }
  const std::string dir = argv[4];
  FILE* fa = std::fopen((dir + "/a.pdb").c_str(), "w");
  FILE* fb = std::fopen((dir + "/b.pdb").c_str(), "w");
  if (!fa || !fb) return 2;
  for (size_t k = 0; k < a.points.size(); ++k) caLine(fa, static_cast<unsigned>(k + 1), a.points[k]);
  for (const AlignedPair& p : c.pairs) caLine(fb, p.a + 1, b.points[p.b]);
  std::fclose(fa);
  std::fclose(fb);
  std::printf("%.4f %.4f %d\n", c.tmScoreA, c.rmsd, c.length);
  return 0;
}
