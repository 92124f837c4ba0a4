// qelTable: turns a qelAvA matrix and its names file into named tables: the
// best partners of every entry, clusters and a heat map.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

#include "all_pairs_scan.h"
#include "clusters.h"
#include "heat_map.h"
#include "methods.h"
#include "names_file.h"
#include "output_file.h"
#include "qel_version.h"
#include "table_writer.h"

namespace {

const char* const kUsage =
    "Usage: qelTable -nw|-sw NAMES [MATRIX] [options]\n"
    "Reads a qelAvA matrix (MATRIX, or standard input when absent or \"-\") and the\n"
    "names file of its database, and writes named tables of the scores.\n"
    "  -nw, -sw            the method of the matrix (qelAvA's option; -nw1, -nw2,\n"
    "                      -sw1, -sw2 as qelMkDB's are taken too)\n"
    "  --top K             keep the K best partners of each entry\n"
    "  --rank-by raw|norm  rank partners by the raw (default) or normalised score\n"
    "  --min-norm S        keep partners with a normalised score of at least S\n"
    "                      (also --min S)\n"
    "  --min-raw S         keep partners with a raw score of at least S\n"
    "  --pairs FILE        the long table (default: standard output, unless\n"
    "                      --clusters or --heatmap is given; \"-\" is standard output)\n"
    "  --cluster-min S     cluster at a normalised score of at least S\n"
    "  --clusters FILE     the representative-member table (needs --cluster-min)\n"
    "  --heatmap FILE      a PNG heat map, ordered by cluster with --cluster-min\n"
    "                      (at most 5000 entries)\n"
    "  --format tsv|json   format of the tables (default tsv)\n"
    "  -h, --help          this text\n"
    "  --version           the version\n";

struct Options {
  bool methodGiven = false;
  bool local = false;
  std::string names;
  std::string matrix = "-";
  PartnerSelection selection;
  std::string pairs, clusters, heatmap;
  bool clusterMinGiven = false;
  float clusterMin = 0;
  TableFormat format = TableFormat::tsv;
};

bool parseFloat(const std::string& text, float* value) {
  if (text.empty()) return false;
  char* end = nullptr;
  *value = std::strtof(text.c_str(), &end);
  return *end == '\0' && std::isfinite(*value);
}

bool parseCount(const std::string& text, uint32_t* value) {
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  *value = static_cast<uint32_t>(std::stoul(text));
  return *value > 0;
}

// "" when the command line is good, otherwise what is wrong with it.
std::string parseOptions(int argc, char** argv, Options* o, bool* help, bool* version) {
  int positional = 0;
  for (int k = 1; k < argc; ++k) {
    const std::string arg = argv[k];
    auto value = [&](std::string* out) {
      if (k + 1 >= argc) return false;
      *out = argv[++k];
      return true;
    };
    std::string v;
    if (arg == "-h" || arg == "--help") {
      *help = true;
    } else if (arg == "--version") {
      *version = true;
    } else if (arg == "-nw" || arg == "-sw" || findProfileMethod(arg)) {
      if (o->methodGiven) return "give one method";
      o->methodGiven = true;
      o->local = arg.compare(0, 3, "-sw") == 0;
    } else if (arg == "--top") {
      if (!value(&v) || !parseCount(v, &o->selection.top)) return "--top needs a count from 1 to 999999999";
    } else if (arg == "--min-norm" || arg == "--min") {
      if (!value(&v) || !parseFloat(v, &o->selection.minNorm)) return arg + " needs a number";
      o->selection.useMinNorm = true;
    } else if (arg == "--rank-by") {
      if (!value(&v) || (v != "raw" && v != "norm")) return "--rank-by needs raw or norm";
      o->selection.byNorm = v == "norm";
    } else if (arg == "--min-raw") {
      if (!value(&v) || !parseFloat(v, &o->selection.minRaw)) return "--min-raw needs a number";
      o->selection.useMinRaw = true;
    } else if (arg == "--cluster-min") {
      if (!value(&v) || !parseFloat(v, &o->clusterMin)) return "--cluster-min needs a number";
      o->clusterMinGiven = true;
    } else if (arg == "--pairs" || arg == "--clusters" || arg == "--heatmap") {
      std::string* out = arg == "--pairs" ? &o->pairs : arg == "--clusters" ? &o->clusters : &o->heatmap;
      if (!value(out) || out->empty()) return arg + " needs a file name";
    } else if (arg == "--format") {
      if (!value(&v) || !parseTableFormat(v, &o->format)) return "--format needs tsv or json";
    } else if (arg.size() > 1 && arg[0] == '-') {
      return "unknown option " + arg;
    } else if (positional == 0) {
      o->names = arg;
      ++positional;
    } else if (positional == 1) {
      o->matrix = arg;
      ++positional;
    } else {
      return "too many arguments";
    }
  }
  if (*help || *version) return "";
  if (!o->methodGiven) return "give the method: -nw or -sw";
  if (o->names.empty()) return "give the names file";
  if (!o->clusters.empty() && !o->clusterMinGiven) return "--clusters needs --cluster-min";
  if (o->pairs.empty() && o->clusters.empty() && o->heatmap.empty()) o->pairs = "-";
  if (o->pairs == "-" && o->clusters == "-") return "only one table can go to standard output";
  if (o->heatmap == "-") return "the heat map needs a file name";
  return "";
}

std::string baseName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

void writeClusters(std::ostream& out, TableFormat format, const std::vector<Cluster>& clusters,
                   const NamesFile& names) {
  TableSink sink;
  beginTable(&sink, out, format,
             {"representative", "member", "name_representative", "chain_representative", "name_member",
              "chain_member", "raw", "norm"});
  for (const Cluster& c : clusters) {
    const NamesEntry& rep = names.entries[c.representative];
    writeRow(&sink, {integerCell(c.representative), integerCell(c.representative), textCell(rep.path),
                     textCell(rep.chain), textCell(rep.path), textCell(rep.chain), emptyCell(), emptyCell()});
    for (const ClusterMember& m : c.members) {
      const NamesEntry& e = names.entries[m.entry];
      writeRow(&sink, {integerCell(c.representative), integerCell(m.entry), textCell(rep.path), textCell(rep.chain),
                       textCell(e.path), textCell(e.chain), numberCell(m.raw), numberCell(m.norm)});
    }
  }
  endTable(&sink);
}

int fail(const std::string& message) {
  std::cerr << "qelTable: " << message << std::endl;
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  bool help = false, version = false;
  const std::string problem = parseOptions(argc, argv, &o, &help, &version);
  if (help) {
    std::cout << kUsage;
    return 0;
  }
  if (version) {
    std::cout << "qelTable " << QEL_VERSION << std::endl;
    return 0;
  }
  if (!problem.empty()) {
    std::cerr << "qelTable: " << problem << "\n" << kUsage;
    return 1;
  }

  removeOutputFilesOnSignals();
  std::string error;
  NamesFile names;
  if (!readNamesFile(o.names, &names, &error)) return fail(error);
  std::ifstream matrixFile;
  if (o.matrix != "-") {
    matrixFile.open(o.matrix);
    if (!matrixFile) return fail(o.matrix + ": cannot open the matrix");
  }
  std::istream& matrix = o.matrix == "-" ? std::cin : matrixFile;

  OutputFile pairsFile, clustersFile, heatFile;
  auto discardAll = [&]() {
    discardOutputFile(&pairsFile);
    discardOutputFile(&clustersFile);
    discardOutputFile(&heatFile);
  };
  if (!o.pairs.empty() && o.pairs != "-" && !openOutputFile(&pairsFile, o.pairs, &error)) return fail(error);
  if (!o.clusters.empty() && o.clusters != "-" && !openOutputFile(&clustersFile, o.clusters, &error)) {
    discardAll();
    return fail(error);
  }

  AllPairsOptions scanOptions;
  scanOptions.local = o.local;
  scanOptions.format = o.format;
  scanOptions.selection = o.selection;
  if (!o.pairs.empty()) scanOptions.pairsOut = o.pairs == "-" ? &std::cout : &pairsFile.stream;
  scanOptions.collectClusterPairs = o.clusterMinGiven;
  scanOptions.clusterMin = o.clusterMin;
  scanOptions.collectLevels = !o.heatmap.empty();
  if (scanOptions.collectLevels && names.entries.size() > kHeatMapMaxEntries) {
    discardAll();
    return fail("a heat map of " + std::to_string(names.entries.size()) + " entries: at most " +
                std::to_string(kHeatMapMaxEntries));
  }
  AllPairsScan scan;
  if (!scanAllPairs(matrix, names, scanOptions, &scan, &error)) {
    discardAll();
    return fail(o.matrix == "-" ? error : o.matrix + ": " + error);
  }

  std::vector<Cluster> clusters;
  if (o.clusterMinGiven) clusters = greedySetCover(scan.entries, scan.clusterPairs);
  if (!o.clusters.empty())
    writeClusters(o.clusters == "-" ? std::cout : clustersFile.stream, o.format, clusters, names);

  if (!o.heatmap.empty()) {
    if (scan.entries == 0) {
      discardAll();
      return fail("no entries for a heat map");
    }
    HeatMapInput heat;
    heat.entries = scan.entries;
    heat.levels = &scan.levels;
    if (o.clusterMinGiven) {
      heat.order = clusterOrder(clusters);
      size_t at = 0;
      for (const Cluster& c : clusters) {
        heat.clusterStarts.push_back(at);
        at += 1 + c.members.size();
      }
    } else {
      for (uint64_t k = 0; k < scan.entries; ++k) heat.order.push_back(static_cast<uint32_t>(k));
    }
    for (const NamesEntry& e : names.entries)
      heat.labels.push_back(baseName(e.path) + (e.chain.empty() ? "" : ":" + e.chain));
    heat.title = baseName(o.names) + ": normalised score (" + (o.local ? "-sw" : "-nw") + "), " +
                 std::to_string(scan.entries) + " entries";
    if (!openOutputFile(&heatFile, o.heatmap, &error)) {
      discardAll();
      return fail(error);
    }
    heatFile.stream.close();
    if (!writeHeatMapPng(heatFile.temporary, heat, &error)) {
      discardAll();
      return fail(o.heatmap + ": " + error);
    }
  }

  std::cout.flush();
  if (!std::cout) {
    discardAll();
    return fail("cannot write to standard output");
  }
  for (OutputFile* f : {&pairsFile, &clustersFile, &heatFile})
    if (!f->temporary.empty() && !commitOutputFile(f, &error)) {
      discardAll();
      return fail(error);
    }
  return 0;
}
