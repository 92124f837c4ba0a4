// qelTable: turns a qelAvA matrix and its names file into named tables: the
// best partners of every entry, clusters and a heat map.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "all_pairs_scan.h"
#include "background_sample.h"
#include "clusters.h"
#include "heat_map.h"
#include "hit_filter.h"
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
    "  --max-evalue E      keep partners with an E-value of at most E\n"
    "  --backgrounds FILE  each entry's fitted background of scores (see\n"
    "                      docs/statistics.md; \"-\" is standard output)\n"
    "  --pairs FILE        the long table (default: standard output, unless\n"
    "                      --clusters or --heatmap is given; \"-\" is standard output)\n"
    "  --cluster-min S     cluster at a normalised score of at least S\n"
    "  --clusters FILE     the representative-member table (needs --cluster-min)\n"
    "  --heatmap FILE      a PNG heat map, ordered by cluster with --cluster-min\n"
    "                      (at most 5000 entries)\n"
    "  --format tsv|json   format of the tables (default tsv)\n"
    "  -h, --help          this text\n"
    "  --version           the version\n";

// The defaults carry meaning: matrix "-" is standard input, an empty output name means not
// requested, and a NaN maxEvalue means no limit.
struct Options {
  bool methodGiven = false;
  bool local = false;
  std::string names;
  std::string matrix = "-";
  PartnerSelection selection;
  std::string pairs, clusters, heatmap, backgrounds;
  bool clusterMinGiven = false;
  float clusterMin = 0;
  TableFormat format = TableFormat::tsv;
  double maxEvalue = NAN;
};

bool parseFloat(const std::string& text, float* value) {
  if (text.empty()) return false;
  char* end = nullptr;
  *value = std::strtof(text.c_str(), &end);
  // The whole text has to be consumed, so "0.5x" fails. The finiteness test turns away "nan",
  // "inf" and numbers too large for a float.
  return *end == '\0' && std::isfinite(*value);
}

bool parseCount(const std::string& text, uint32_t* value) {
  // Nine digits at most keep the value within uint32_t and stoul from throwing. Testing for digits
  // also rejects signs and spaces.
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  *value = static_cast<uint32_t>(std::stoul(text));
  // Zero is refused because a top of 0 means no limit in PartnerSelection.
  return *value > 0;
}

// "" when the command line is good, otherwise what is wrong with it.
std::string parseOptions(int argc, char** argv, Options* o, bool* help, bool* version) {
  int positional = 0;
  for (int k = 1; k < argc; ++k) {
    const std::string arg = argv[k];
    // Takes the next argument whatever it looks like, so "--min-norm -1" works. It advances k,
    // which keeps the loop from reading the value again as an option.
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
      // Compares only the first three characters, so "-sw1" and "-sw2" are local just as "-sw" is.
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
    } else if (arg == "--max-evalue") {
      if (!value(&v) || !parseEvalueLimit(v, &o->maxEvalue)) return "--max-evalue needs a number of at least 0";
    } else if (arg == "--cluster-min") {
      if (!value(&v) || !parseFloat(v, &o->clusterMin)) return "--cluster-min needs a number";
      o->clusterMinGiven = true;
    } else if (arg == "--pairs" || arg == "--clusters" || arg == "--heatmap" || arg == "--backgrounds") {
      // The four file options share one branch; only the destination differs.
      std::string* out = arg == "--pairs"      ? &o->pairs
                         : arg == "--clusters" ? &o->clusters
                         : arg == "--heatmap"  ? &o->heatmap
                                               : &o->backgrounds;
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
  // Help and version need no method or names file, so the checks for completeness are skipped.
  if (*help || *version) return "";
  if (!o->methodGiven) return "give the method: -nw or -sw";
  if (o->names.empty()) return "give the names file";
  if (!o->clusters.empty() && !o->clusterMinGiven) return "--clusters needs --cluster-min";
  // With no output requested, the long table goes to standard output. This has to come before the
  // next check, which counts the outputs set to "-".
  if (o->pairs.empty() && o->clusters.empty() && o->heatmap.empty() && o->backgrounds.empty()) o->pairs = "-";
  // Two tables on one stream would run into each other. Each comparison adds 0 or 1.
  if ((o->pairs == "-") + (o->clusters == "-") + (o->backgrounds == "-") > 1)
    return "only one table can go to standard output";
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
    // The representative gets a row of its own with empty scores, so a cluster without other
    // members still appears and every entry of a cluster is found in the member column.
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

// The profile widths of the database the names file belongs to (NAMES
// without ".names"; the first word of a qelAvA database), for the fallback
// model of the E-values; 2 when it cannot be read.
unsigned databaseDim(const std::string& names) {
  const std::string suffix = ".names";
  // A name that is just ".names" is refused too, as nothing would be left for the database's path.
  if (names.size() <= suffix.size() || names.compare(names.size() - suffix.size(), suffix.size(), suffix) != 0)
    return 2;
  std::ifstream db(names.substr(0, names.size() - suffix.size()), std::ios::binary);
  uint32_t dim = 0;
  // Reads the first four bytes in the machine's own byte order. A file that cannot be opened or is
  // shorter than that fails here and gives the default.
  if (!db.read(reinterpret_cast<char*>(&dim), sizeof dim)) return 2;
  // Any value other than 1 counts as 2, so an unexpected first word does not reach the method key.
  return dim == 1 ? 1 : 2;
}

// Failures while running exit with 2; a bad command line exits with 1 in main.
int fail(const std::string& message) {
  std::cerr << "qelTable: " << message << std::endl;
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  bool help = false, version = false;
  const std::string problem = parseOptions(argc, argv, &o, &help, &version);
  // Tested before problem, so "--help" wins over a mistake that follows it. A mistake before it
  // ends the parsing first and is reported instead.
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

  // Installed before the first output file is opened, so that an interrupt does not leave a
  // temporary file behind.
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

  OutputFile pairsFile, clustersFile, heatFile, backgroundsFile;
  // Every failure after the first file is opened has to call this before returning. It takes in
  // files that were not opened, whose temporary name is empty.
  auto discardAll = [&]() {
    discardOutputFile(&pairsFile);
    discardOutputFile(&clustersFile);
    discardOutputFile(&heatFile);
    discardOutputFile(&backgroundsFile);
  };
  // Outputs are opened before the scan, so a path that cannot be written is reported before the
  // matrix is read. Nothing else is open yet, so this failure needs no discardAll.
  if (!o.pairs.empty() && o.pairs != "-" && !openOutputFile(&pairsFile, o.pairs, &error)) return fail(error);
  if (!o.clusters.empty() && o.clusters != "-" && !openOutputFile(&clustersFile, o.clusters, &error)) {
    discardAll();
    return fail(error);
  }
  if (!o.backgrounds.empty() && o.backgrounds != "-" && !openOutputFile(&backgroundsFile, o.backgrounds, &error)) {
    discardAll();
    return fail(error);
  }

  AllPairsOptions scanOptions;
  scanOptions.local = o.local;
  scanOptions.format = o.format;
  scanOptions.selection = o.selection;
  // Stays unset when no long table is wanted, a case the backgrounds handle below.
  if (!o.pairs.empty()) scanOptions.pairsOut = o.pairs == "-" ? &std::cout : &pairsFile.stream;
  scanOptions.collectClusterPairs = o.clusterMinGiven;
  scanOptions.clusterMin = o.clusterMin;
  scanOptions.collectLevels = !o.heatmap.empty();
  scanOptions.background.method = allPairsMethodKey(o.local, databaseDim(o.names));
  scanOptions.maxEvalue = o.maxEvalue;
  scanOptions.keepBackgrounds = !o.backgrounds.empty();
  // The backgrounds come with the long table's pass; without it they go nowhere.
  std::ostringstream discarded;
  // Backgrounds alone still need the pass that writes the long table, so its rows go into a string
  // that is never read.
  if (scanOptions.keepBackgrounds && !scanOptions.pairsOut) {
    scanOptions.pairsOut = &discarded;
    // One partner per entry keeps that unread text small. The user's own limit is not lost, since
    // no long table was requested here.
    scanOptions.selection.top = 1;
  }
  // Checked before the scan, so an oversized heat map fails without reading the matrix.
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

  // The second argument is the number of other entries each one is compared with; the test keeps
  // the unsigned subtraction from wrapping when there are none.
  const std::string note = backgroundNote(scan.entries, scan.entries > 0 ? scan.entries - 1 : 0, scan.fallbackEntries,
                                          scan.entriesWithoutEvalues, scanOptions.background);
  if (!note.empty()) std::cerr << "qelTable: " << note << "\n";
  if (!o.backgrounds.empty())
    writeBackgroundTable(o.backgrounds == "-" ? std::cout : backgroundsFile.stream, o.format, names,
                         scan.backgrounds);
  std::vector<Cluster> clusters;
  // Computed even without --clusters, because the heat map is ordered by the same clusters.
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
    // A pointer into scan rather than a copy, so scan has to outlive heat.
    heat.levels = &scan.levels;
    if (o.clusterMinGiven) {
      heat.order = clusterOrder(clusters);
      size_t at = 0;
      for (const Cluster& c : clusters) {
        heat.clusterStarts.push_back(at);
        // The 1 is the representative, which members does not include. Clusters with 3 and 0
        // members start at 0 and 4, and a third would start at 5.
        at += 1 + c.members.size();
      }
    } else {
      // Without clusters the heat map keeps the order of the names file.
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
    // The PNG writer opens the temporary file by name, so this stream is closed first. The file
    // still takes its final name through the commit below.
    heatFile.stream.close();
    if (!writeHeatMapPng(heatFile.temporary, heat, &error)) {
      discardAll();
      return fail(o.heatmap + ": " + error);
    }
  }

  // Standard output is checked before any file is renamed, so a failed write there leaves no
  // finished file behind.
  std::cout.flush();
  if (!std::cout) {
    discardAll();
    return fail("cannot write to standard output");
  }
  // Renaming waits until all outputs are written. Files that were not requested have an empty
  // temporary name and are skipped.
  for (OutputFile* f : {&pairsFile, &clustersFile, &heatFile, &backgroundsFile})
    if (!f->temporary.empty() && !commitOutputFile(f, &error)) {
      discardAll();
      return fail(error);
    }
  return 0;
}
