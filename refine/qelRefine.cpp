// qelRefine [options] INPUT...: two-stage all-versus-all search.
#include <cstdint>
#include <fstream>
#include <iostream>

#include "chain_input.h"
#include "qel_version.h"
#include "refine_options.h"
#include "two_stage.h"

namespace {

bool readList(const std::string& file, std::vector<std::string>* names, std::string* error) {
  std::ifstream in(file);
  if (!in) {
    *error = "cannot open list " + file;
    return false;
  }
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) names->push_back(line);
  }
  if (in.bad()) {
    *error = "cannot read list " + file;
    return false;
  }
  return true;
}

// The first score column is the one the hits are ranked by; query ranking
// leaves out tm_mean, mean ranking tm_excess.
void writeTable(std::ostream& out, const std::vector<std::string>& names, const std::vector<std::vector<Hit>>& hits,
                HitRanking ranking) {
  const bool withExcess = ranking == HitRanking::Excess, withMean = ranking != HitRanking::Query;
  out << "query\ttarget\t" << (withExcess ? "tm_excess\t" : "") << (withMean ? "tm_mean\t" : "")
      << "tm_query\ttm_target\trmsd\taligned_length\tprofile_score\n";
  for (const std::vector<Hit>& row : hits)
    for (const Hit& h : row) {
      out << names[h.query] << '\t' << names[h.target] << '\t';
      if (withExcess) out << h.tmExcess() << '\t';
      if (withMean) out << h.tmMean() << '\t';
      out << h.tmByQuery << '\t' << h.tmByTarget << '\t' << h.rmsd << '\t' << h.alignedLength << '\t'
          << h.profileScore << '\n';
    }
}

}  // namespace

int main(int argc, char** argv) {
  RefineCommand command;
  std::string error;
  if (!parseRefineCommand(argc, argv, &command, &error)) {
    std::cerr << "qelRefine: " << error << "\n" << kRefineUsage;
    return 1;
  }
  if (command.help) {
    std::cout << kRefineUsage;
    return 0;
  }
  if (command.version) {
    std::cout << "qelRefine " << QEL_VERSION << "\n";
    return 0;
  }
  std::vector<std::string> names = command.inputs;
  if (!command.listFile.empty() && !readList(command.listFile, &names, &error)) {
    std::cerr << "qelRefine: " << error << "\n";
    return 2;
  }
  std::vector<std::string> paths;
  if (!expandInputs(names, &paths, &error)) {
    std::cerr << "qelRefine: " << error << "\n";
    return 2;
  }
  if (paths.size() < 2) {
    std::cerr << "qelRefine: need at least two structures, got " << paths.size() << "\n";
    return 2;
  }
  std::vector<std::vector<_point>> chains(paths.size());
  for (size_t k = 0; k < paths.size(); ++k)
    if (!readStructureChain(paths[k], &chains[k], &error)) {
      std::cerr << "qelRefine: " << error << "\n";
      return 2;
    }

  TwoStageOptions options;
  options.method = findProfileMethod(command.method);
  options.second = command.second.empty() ? nullptr : findProfileMethod(command.second);
  options.composition = command.composition;
  options.topK = command.topK;
  options.threads = command.threads;
  options.ranking = command.rank == "query" ? HitRanking::Query
                    : command.rank == "mean" ? HitRanking::Mean
                                             : HitRanking::Excess;
  options.fullTop = command.quickFirst ? command.fullTop : UINT32_MAX;
  options.bothWays = command.bothWays;
  const std::vector<std::vector<Hit>> hits = twoStageSearch(chains, options);

  if (command.output.empty()) {
    writeTable(std::cout, paths, hits, options.ranking);
    std::cout.flush();
    if (!std::cout) {
      std::cerr << "qelRefine: cannot write the table\n";
      return 2;
    }
    return 0;
  }
  std::ofstream out(command.output);
  if (out) writeTable(out, paths, hits, options.ranking);
  out.close();
  if (!out) {
    std::cerr << "qelRefine: cannot write " << command.output << "\n";
    return 2;
  }
  return 0;
}
