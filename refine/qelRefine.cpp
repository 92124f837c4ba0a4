// qelRefine [options] INPUT...: two-stage all-versus-all search.
#include <cmath>
#include <fstream>
#include <iostream>

#include "chain_input.h"
#include "hit_filter.h"
#include "qel_version.h"
#include "refine_options.h"
#include "same_fold.h"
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

// How sure the hits are (with --evalues): the first stage's background of
// each query, the lengths, the entries each query searched.
struct HitStatistics {
  std::vector<ScoreBackground> backgrounds;
  std::vector<uint32_t> lengths;
  HitFilter filter;
};

// An E-value cell: empty when unknown.
void writeEvalue(std::ostream& out, double value) {
  if (std::isfinite(value)) out << value;
}

// The first score column is the one the hits are ranked by.
void writeTable(std::ostream& out, const std::vector<std::string>& names, const std::vector<std::vector<Hit>>& hits,
                bool withMean, const HitStatistics* stats) {
  out << "query\ttarget\t" << (withMean ? "tm_mean\t" : "") << "tm_query\ttm_target\trmsd\taligned_length\tprofile_score"
      << (stats ? "\tevalue\tprob\tprofile_evalue\tevalue_source\n" : "\n");
  for (const std::vector<Hit>& row : hits)
    for (const Hit& h : row) {
      double evalue = 0, prob = 0;
      if (stats) {
        const RefinedScores refined{h.tmByQuery, h.tmByTarget, stats->lengths[h.query], stats->lengths[h.target]};
        evalue = refinedEvalue(refined, names.size() - 1);
        prob = sameFoldProbability(refined);
        if (!stats->filter.keeps(evalue, prob)) continue;
      }
      out << names[h.query] << '\t' << names[h.target] << '\t';
      if (withMean) out << h.tmMean() << '\t';
      out << h.tmByQuery << '\t' << h.tmByTarget << '\t' << h.rmsd << '\t' << h.alignedLength << '\t'
          << h.profileScore;
      if (stats) {
        const ScoreBackground& b = stats->backgrounds[h.query];
        out << '\t';
        writeEvalue(out, evalue);
        out << '\t';
        writeEvalue(out, prob);
        out << '\t';
        writeEvalue(out, profileEvalue(b, h.profileScore, stats->lengths[h.target]));
        out << '\t' << (b.source == BackgroundSource::none ? "" : backgroundSourceName(b.source));
      }
      out << '\n';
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
  options.topK = command.topK;
  options.threads = command.threads;
  options.ranking = command.rankByQuery ? HitRanking::Query : HitRanking::Mean;
  options.bothWays = command.bothWays;
  HitStatistics stats;
  const std::vector<std::vector<Hit>> hits =
      twoStageSearch(chains, options, command.evalues ? &stats.backgrounds : nullptr);
  const HitStatistics* withStats = nullptr;
  if (command.evalues) {
    for (const std::vector<_point>& chain : chains) stats.lengths.push_back(static_cast<uint32_t>(chain.size()));
    stats.filter.maxEvalue = command.maxEvalue;
    stats.filter.minProb = command.minProb;
    withStats = &stats;
    uint64_t fallback = 0, none = 0;
    for (const ScoreBackground& b : stats.backgrounds) {
      fallback += b.source == BackgroundSource::fallback;
      none += b.source == BackgroundSource::none;
    }
    BackgroundOptions backgroundOptions;
    backgroundOptions.method = options.method->option;
    const std::string note = backgroundNote(chains.size(), chains.size() - 1, fallback, none, backgroundOptions);
    if (!note.empty()) std::cerr << "qelRefine: profile " << note << "\n";
  }

  if (command.output.empty()) {
    writeTable(std::cout, paths, hits, !command.rankByQuery, withStats);
    std::cout.flush();
    if (!std::cout) {
      std::cerr << "qelRefine: cannot write the table\n";
      return 2;
    }
    return 0;
  }
  std::ofstream out(command.output);
  if (out) writeTable(out, paths, hits, !command.rankByQuery, withStats);
  out.close();
  if (!out) {
    std::cerr << "qelRefine: cannot write " << command.output << "\n";
    return 2;
  }
  return 0;
}
