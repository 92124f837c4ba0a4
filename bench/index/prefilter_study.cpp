// The prefilter's levers measured in process, against the exhaustive scores:
//   prefilter_study DB_DIR SCOP40_DIR LOOKUP EXACT_CACHE [--every K] [--methods a,b,...]
// DB_DIR holds qel-sw.db, its names and index (bench/index/run's srv
// folder). EXACT_CACHE keeps every query's exhaustive scores of every entry
// (computed on the device the first time; "-": only the gapped scan and
// the choice of candidates timed). For each method: the share of
// the exhaustive top 10 above the family median, of the top 200, and of the
// SCOP40 relatives in the top 200 that fall among the best entries of the
// method's scores, for candidate budgets of a share of the database's
// cells; and its time per query.
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <numeric>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "bench_queries.h"
#include "candidate_choice.h"
#include "candidate_search.h"
#include "divide_by_avg.h"
#include "gapped_scan.h"
#include "fit_folds.h"
#include "laplace_seq.h"
#include "prefilter.h"
#include "profile_letters.h"
#include "search_device.h"
#include "word_index.h"
#include "worker_pool.h"

namespace {

using Clock = std::chrono::steady_clock;
// Compared strictly against raw / sqrt((query length - 1) * (entry length - 1)), so for two chains
// of 101 residues a raw score must exceed 22.3 to count.
constexpr float kFamilyMedian = 0.223f;
// Marks an entry that a method did not score. The local alignment scores never fall below 0, so
// marked entries sort behind them and then stand in index order among themselves.
constexpr float kNone = -1e30f;

// Records hold a start and a length per entry, both counted in residues, and each residue has two
// floats. That is why profile() doubles the start. The index is widened to size_t before doubling
// so that it cannot wrap at 32 bits.
struct Db {
  std::vector<uint32_t> records;  // start, length
  std::vector<float> values;
  uint32_t count() const { return uint32_t(records.size() / 2); }
  uint32_t length(uint32_t t) const { return records[2 * size_t(t) + 1]; }
  const float* profile(uint32_t t) const { return values.data() + 2 * size_t(records[2 * size_t(t)]); }
};

// The file opens with two 32-bit counts, residues first and entries second. Then come 8 bytes per
// entry (start, length) and 8 bytes per residue (two floats), in the machine's own byte order. A
// file that ends early gives false, with the vectors already resized.
bool readDb(const std::string& path, Db* db) {
  std::ifstream in(path, std::ios::binary);
  uint32_t counts[2];
  if (!in.read(reinterpret_cast<char*>(counts), 8)) return false;
  db->records.resize(2 * size_t(counts[1]));
  db->values.resize(2 * size_t(counts[0]));
  return bool(in.read(reinterpret_cast<char*>(db->records.data()), 8 * std::streamsize(counts[1]))) &&
         bool(in.read(reinterpret_cast<char*>(db->values.data()), 8 * std::streamsize(counts[0])));
}

// Both profiles hold 2 * length floats. The raw one goes to the device for the exhaustive scores,
// the normalised one to the methods under study, so the two must not be swapped.
struct StudyQuery {
  std::string label, sid, lengthClass;
  uint32_t length = 0;
  std::vector<float> raw, normalised;
};

// Every query's exhaustive score of every entry, from the cache or the device.
bool exactScores(const Db& db, const std::vector<StudyQuery>& queries, const std::string& cache,
                 std::vector<std::vector<float>>* out) {
  const size_t n = db.count();
  out->assign(queries.size(), {});
  {
    std::ifstream in(cache, std::ios::binary);
    uint64_t header[2];
    // The cache counts as a match only when both its query count and its entry count agree. It
    // carries no other identity of the database or the queries, so a cache must be deleted by hand
    // when their content changes but the counts do not.
    if (in.read(reinterpret_cast<char*>(header), 16) && header[0] == queries.size() && header[1] == n) {
      for (auto& s : *out) {
        s.resize(n);
        in.read(reinterpret_cast<char*>(s.data()), 4 * std::streamsize(n));
      }
      // A file shorter than its header promises leaves the stream failed. Control then falls
      // through to the device, which fills all the rows anew.
      if (in) return true;
    }
  }
  qel::DeviceContext device;
  std::string why;
  qel::KernelSource source;
  if (!qel::openDeviceContext(&device, &why) || !qel::findKernelSource(&source, &why)) {
    std::fprintf(stderr, "prefilter_study: %s\n", why.c_str());
    return false;
  }
  // The host view points straight into db without copying. The casts only satisfy the struct's
  // non-const pointers, and db has to outlive the load.
  qel::_sequences_buffers host = {uint32_t(db.values.size() / 2), db.count(), const_cast<float*>(db.values.data()),
                                   const_cast<uint32_t*>(db.records.data())};
  qel::DeviceDatabase database;
  if (!qel::loadDeviceDatabase(device, source, host, &database, &why)) {
    std::fprintf(stderr, "prefilter_study: %s\n", why.c_str());
    return false;
  }
  qel::useDeviceContext(device);
  // Listing every entry as a candidate turns the candidate scorer into an exhaustive search.
  // Scores come back in list order, so with the identity list position t is entry t.
  std::vector<uint32_t> all(n);
  std::iota(all.begin(), all.end(), 0u);
  for (size_t q = 0; q < queries.size(); ++q) {
    qel::CandidateQuery cq;
    (*out)[q].resize(n);
    if (qel::openCandidateQuery(queries[q].raw.data(), queries[q].length, 0, &cq) != CL_SUCCESS ||
        qel::scoreCandidates(&database.db, reinterpret_cast<const qel::IndexRecord*>(db.records.data()), cq,
                             all.data(), uint32_t(n), (*out)[q].data()) != CL_SUCCESS) {
      std::fprintf(stderr, "prefilter_study: device failure\n");
      return false;
    }
    qel::closeCandidateQuery(&cq);
    std::fprintf(stderr, "\rexhaustive %zu of %zu", q + 1, queries.size());
  }
  std::fprintf(stderr, "\n");
  qel::releaseDeviceDatabase(&database);
  qel::releaseDeviceContext(&device);
  // The cache is written after the last query has succeeded, so a device failure on the way leaves
  // an existing file untouched.
  std::ofstream o(cache, std::ios::binary);
  const uint64_t header[2] = {queries.size(), n};
  o.write(reinterpret_cast<const char*>(header), 16);
  for (const auto& s : *out) o.write(reinterpret_cast<const char*>(s.data()), 4 * std::streamsize(n));
  return true;
}

// ---------------------------------------------------------------- methods

struct Context {
  // Three borrowed pointers. The objects live in main and must outlast every method call.
  const Db* db;
  const WordIndex* index;
  WorkerPool* pool;
};

using Method = std::function<std::vector<float>(const Context&, const StudyQuery&)>;

// Runs body(t) for every entry on the pool.
void forEntries(const Context& c, const std::function<void(uint32_t, uint32_t)>& range) {
  // Eight parts per thread even out entries of unequal length. Neighbouring parts share a
  // boundary, so each entry is visited exactly once: 10 entries in 4 parts give 0-2, 2-5, 5-7 and
  // 7-10, upper ends excluded. The 64-bit product keeps n * p from overflowing. The callback gets
  // a half-open range, not a single entry, and runs concurrently with others.
  const uint32_t n = c.db->count(), parts = c.pool->threads() * 8;
  c.pool->run(parts, [&](uint32_t p) { range(uint32_t(uint64_t(n) * p / parts), uint32_t(uint64_t(n) * (p + 1) / parts)); });
}

// The index returns a list of entries with scores, not a dense array. Spreading it over kNone
// gives the one-score-per-entry form that the evaluation expects, and an entry absent from the
// list ranks behind the scored ones.
std::vector<float> currentMethod(const Context& c, const StudyQuery& q) {
  EntryProfiles profiles{c.db->records.data(), c.db->values.data()};
  std::vector<float> s(c.db->count(), kNone);
  for (const EntryScore& e : prefilterScores(*c.index, profiles, q.normalised.data(), q.length, PrefilterSettings(), c.pool))
    s[e.entry] = e.score;
  return s;
}

// Residue features of a normalised profile.
std::vector<float> featuresOf(const float* values, uint32_t length) {
  // Row i starts at kLetterFeatures * i. Residue 0 gets no features and keeps its zeros; the
  // fitting, the coding and the alignment all start at residue 1 to match.
  std::vector<float> f(kLetterFeatures * size_t(length), 0.0f);
  for (uint32_t i = 1; i < length; ++i) residueFeatures(values, i, &f[kLetterFeatures * i]);
  return f;
}

// A code book: centres in a block of features, one code per residue.
struct CodeBook {
  uint32_t first = 0, count = 6;  // features first .. first + count - 1
  std::vector<float> centres;     // codes x count
  uint32_t codes() const { return uint32_t(centres.size() / count); }
  // Squared Euclidean distance over the book's own block of features, while f points at the
  // residue's full feature row. The comparison is strict, so a tie goes to the lower code.
  uint32_t nearest(const float* f) const {
    uint32_t best = 0;
    float bd = 0;
    for (uint32_t c = 0; c < codes(); ++c) {
      float d = 0;
      for (uint32_t k = 0; k < count; ++k) {
        const float x = f[first + k] - centres[c * count + k];
        d += x * x;
      }
      if (c == 0 || d < bd) best = c, bd = d;
    }
    return best;
  }
};

// Plain k-means. The starting centres are rows of a shuffled list of distinct residues, so
// features must hold at least as many rows as codes are asked for. The seed is fixed, which makes
// repeated runs of one build arrive at the same book.
CodeBook fitCodes(const std::vector<float>& features, uint32_t first, uint32_t count, uint32_t codes, uint32_t seed) {
  const size_t n = features.size() / kLetterFeatures;
  CodeBook book;
  book.first = first;
  book.count = count;
  std::mt19937 random(seed);
  std::vector<size_t> sample;
  for (size_t x = 0; x < n; ++x) sample.push_back(x);
  std::shuffle(sample.begin(), sample.end(), random);
  for (uint32_t c = 0; c < codes; ++c)
    for (uint32_t k = 0; k < count; ++k) book.centres.push_back(features[sample[c] * kLetterFeatures + first + k]);
  for (int round = 0; round < 25; ++round) {
    // Sums are kept in double because a code may gather very many residues, and adding them up in
    // float would lose low digits.
    std::vector<double> sum(book.centres.size(), 0.0), number(codes, 0.0);
    for (size_t x = 0; x < n; ++x) {
      const float* f = &features[x * kLetterFeatures];
      const uint32_t c = book.nearest(f);
      number[c] += 1;
      for (uint32_t k = 0; k < count; ++k) sum[c * count + k] += f[first + k];
    }
    // A code that attracted no residue keeps its previous centre, which also avoids dividing by
    // zero.
    for (uint32_t c = 0; c < codes; ++c)
      if (number[c] > 0)
        for (uint32_t k = 0; k < count; ++k) book.centres[c * count + k] = float(sum[c * count + k] / number[c]);
  }
  return book;
}

// Codes of every residue of the database under some books (one byte each per book).
struct Coded {
  std::vector<CodeBook> books;
  std::vector<std::vector<uint8_t>> codes;  // per book, per residue of db.values (residue 0 of an entry: 0)
};

Coded codeDb(const Db& db, std::vector<CodeBook> books, WorkerPool* pool) {
  Coded coded;
  coded.books = std::move(books);
  // One byte per code limits a book to 256 codes, the size of K256 and P256. A larger book would
  // be cut off silently by the cast to uint8_t.
  coded.codes.assign(coded.books.size(), std::vector<uint8_t>(db.values.size() / 2, 0));
  const uint32_t n = db.count(), parts = pool->threads() * 8;
  pool->run(parts, [&](uint32_t p) {
    // Codes are stored at the residue's absolute position, start + i. Each entry belongs to one
    // part, so the workers write to separate bytes and need no lock.
    for (uint32_t t = uint32_t(uint64_t(n) * p / parts); t < uint32_t(uint64_t(n) * (p + 1) / parts); ++t) {
      const uint32_t start = db.records[2 * size_t(t)], len = db.length(t);
      float f[kLetterFeatures];
      for (uint32_t i = 1; i < len; ++i) {
        residueFeatures(db.profile(t), i, f);
        for (size_t b = 0; b < coded.books.size(); ++b) coded.codes[b][start + i] = uint8_t(coded.books[b].nearest(f));
      }
    }
  });
  return coded;
}

// Local alignment, float, the target's residues given by their codes:
// cell = 1 - 0.41 * sum over books of L1(query features, centre).
std::vector<float> approxMethod(const Context& c, const StudyQuery& q, const Coded& coded, const std::vector<float>* keep,
                                double keepShare) {
  // A Smith-Waterman alignment in which each target residue is replaced by the centre of its code.
  // Distances to the centres can then be tabulated once per query and looked up for every database
  // residue.
  const std::vector<float> fq = featuresOf(q.normalised.data(), q.length);
  // table[b][j][code] = -0.41 * L1 over the book's features (+1 on book 0)
  std::vector<std::vector<float>> table(coded.books.size());
  for (size_t b = 0; b < coded.books.size(); ++b) {
    const CodeBook& book = coded.books[b];
    // Laid out by query position, then code. The entries are plain L1 distances; the factor 0.41
    // and the added 1 are applied in the inner loop, after the books' distances have been summed.
    table[b].resize(size_t(q.length) * book.codes());
    for (uint32_t j = 1; j < q.length; ++j)
      for (uint32_t code = 0; code < book.codes(); ++code) {
        float d = 0;
        for (uint32_t k = 0; k < book.count; ++k) d += std::fabs(fq[j * kLetterFeatures + book.first + k] - book.centres[code * book.count + k]);
        table[b][size_t(j) * book.codes() + code] = d;
      }
  }
  float cut = kNone;
  // With a first-stage score list, the value at rank keepShare becomes the cut, and an entry must
  // lie strictly above it. With 1000 entries and a share of 0.1 the cut is the 101st largest
  // value, so at most 100 pass and ties with it drop out. The share must stay below 1 for the
  // position to exist. Entries at kNone cannot pass, as no cut is lower than kNone.
  if (keep != nullptr) {
    std::vector<float> v = *keep;
    const size_t at = size_t(keepShare * double(v.size()));
    std::nth_element(v.begin(), v.begin() + at, v.end(), std::greater<float>());
    cut = v[at];
  }
  std::vector<float> s(c.db->count(), kNone);
  forEntries(c, [&](uint32_t from, uint32_t to) {
    // One row per part, reused from entry to entry and therefore cleared before each.
    std::vector<float> row(q.length);
    for (uint32_t t = from; t < to; ++t) {
      if (keep != nullptr && !((*keep)[t] > cut)) continue;
      const uint32_t start = c.db->records[2 * size_t(t)], len = c.db->length(t);
      std::fill(row.begin(), row.end(), 0.0f);
      float best = 0;
      for (uint32_t i = 1; i < len; ++i) {
        float diag = 0, left = 0;
        // Points at this residue's code in the row of query position 0. Stepping by the number of
        // codes then walks down the query with the target residue fixed.
        const float* t0 = &table[0][coded.codes[0][start + i]];
        const uint32_t k0 = coded.books[0].codes();
        const float* t1 = coded.books.size() > 1 ? &table[1][coded.codes[1][start + i]] : nullptr;
        const uint32_t k1 = coded.books.size() > 1 ? coded.books[1].codes() : 0;
        for (uint32_t j = 1; j < q.length; ++j) {
          float d = t0[size_t(j) * k0];
          if (t1) d += t1[size_t(j) * k1];
          // The row still holds the previous target residue's value at j here. It serves as the
          // vertical neighbour and is saved as the diagonal for j + 1, so it must be read before h
          // overwrites it.
          const float up = row[j];
          // A pair gains 1 - 0.41 * d, which is positive while d stays below about 2.44: d = 1
          // adds 0.59 and d = 3 costs 0.23. Each skipped residue costs 0.5 on either side, with no
          // extra charge for opening a gap. The floor of 0 lets an alignment start anywhere.
          const float h = std::max(std::max((1.0f + diag) - 0.41f * d, up - 0.5f), std::max(left - 0.5f, 0.0f));
          best = std::max(best, h);
          diag = up;
          row[j] = h;
          left = h;
        }
      }
      s[t] = best;
    }
  });
  return s;
}

// ---------------------------------------------------------------- evaluation

struct Tally {
  // One tally per group of queries. The map is filled and read with the same budget values, so
  // looking them up by double matches exactly.
  size_t queries = 0;
  std::map<double, std::array<size_t, 6>> found;  // budget -> top10 hits, found, top200, found, relatives, found
  std::vector<double> seconds;
};

// Equal scores are ordered by entry index, which keeps the reference list the same from run to
// run. The database must hold at least k entries, since partial_sort is given begin() + k.
std::vector<uint32_t> exactOrder(const std::vector<float>& e, size_t k) {
  std::vector<uint32_t> order(e.size());
  std::iota(order.begin(), order.end(), 0u);
  std::partial_sort(order.begin(), order.begin() + k, order.end(),
                    [&](uint32_t a, uint32_t b) { return e[a] != e[b] ? e[a] > e[b] : a < b; });
  order.resize(k);
  return order;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: prefilter_study DB_DIR SCOP40_DIR LOOKUP EXACT_CACHE [--every K] [--methods a,b]\n");
    return 1;
  }
  const std::string dir = argv[1], scopDir = argv[2], lookup = argv[3], cache = argv[4];
  size_t every = 1;
  std::string methodList = "current";
  // Options are read as pairs of name and value, so a name without a value at the end is ignored,
  // and so is an unknown pair.
  for (int k = 5; k + 1 < argc; k += 2) {
    const std::string a = argv[k];
    if (a == "--every") every = std::strtoul(argv[k + 1], nullptr, 10);
    if (a == "--methods") methodList = argv[k + 1];
  }
  Db db;
  if (!readDb(dir + "/qel-sw.db", &db)) return 2;
  WordIndex index;
  std::string error;
  if (!readIndex(dir + "/qel-sw.db.idx", &index, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 2;
  }
  const std::vector<BenchEntry> entries = readBenchEntries(dir + "/qel-sw.db.names");
  const std::map<std::string, std::string> sccsOf = readScopClasses(lookup);
  size_t heldOut = 0;
  const std::vector<BenchQuery> all = benchQueries(entries, sccsOf, scopDir, 100000, 40, &heldOut);
  std::vector<StudyQuery> queries;
  // With --every 3 the queries 0, 3, 6 and so on are kept, a thinner sample of the same list.
  for (size_t k = 0; k < all.size(); k += every) {
    StudyQuery q;
    q.label = all[k].label;
    q.sid = all[k].sid;
    q.length = uint32_t(all[k].chain.size());
    q.lengthClass = lengthClass(q.length);
    q.raw.resize(2 * size_t(q.length));
    laplaceSeq(reinterpret_cast<const float*>(all[k].chain.data()), q.length, q.raw.data());
    // The normalisation works in place, so it is done on a copy and the raw profile stays as the
    // device needs it.
    q.normalised = q.raw;
    divideByAvg(2, q.normalised.data(), 0, q.length);
    queries.push_back(std::move(q));
  }
  std::fprintf(stderr, "%zu queries, %u entries\n", queries.size(), db.count());
  WorkerPool pool(14);
  if (cache == "-") {
    // Timing alone: the gapped scan and the choice of candidates of every
    // query, medians per group (no exhaustive scores needed).
    const Clock::time_point start = Clock::now();
    // The database is coded once and timed apart, so the times per query below hold no share of
    // it.
    const CodedDatabase coded = codeDatabase(EntryProfiles{db.records.data(), db.values.data()}, db.count(), &pool);
    std::printf("coded database: %.2f s\n", std::chrono::duration<double>(Clock::now() - start).count());
    std::vector<uint32_t> lengths(db.count());
    for (uint32_t t = 0; t < db.count(); ++t) lengths[t] = db.length(t);
    std::map<std::string, std::vector<std::array<double, 3>>> times;
    for (const StudyQuery& q : queries) {
      const Clock::time_point a = Clock::now();
      const CodedQuery cq = codeQuery(q.normalised.data(), q.length);
      const std::vector<int16_t> raw = gappedScores(coded, cq, &pool);
      const Clock::time_point b = Clock::now();
      const std::vector<uint32_t> chosen =
          gappedCandidates(coded, lengths.data(), q.normalised.data(), q.length, 10, 0, CandidatePolicy(), &pool);
      const Clock::time_point c = Clock::now();
      const double scan = std::chrono::duration<double>(b - a).count();
      // gappedCandidates scans again: its choice is the rest of its time.
      const double choice = std::chrono::duration<double>(c - b).count() - scan;
      // Each query counts twice, once under "all" and once under its label and length class.
      for (const std::string& group : {std::string("all"), q.label + " " + q.lengthClass})
        times[group].push_back({scan, choice, double(chosen.size())});
    }
    std::printf("%-14s %5s %10s %10s %10s\n", "group", "n", "scan s", "choice s", "candidates");
    for (auto& [group, list] : times) {
      double median[3];
      for (int k = 0; k < 3; ++k) {
        std::vector<double> v;
        for (const auto& t : list) v.push_back(t[k]);
        // For an even count this takes the upper of the two middle values: of four times, the
        // third smallest.
        std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
        median[k] = v[v.size() / 2];
      }
      std::printf("%-14s %5zu %10.4f %10.4f %10.0f\n", group.c_str(), list.size(), median[0], median[1], median[2]);
    }
    return 0;
  }
  std::vector<std::vector<float>> exact;
  // The sampling step becomes part of the cache's name, so runs with different --every values do
  // not overwrite each other's scores.
  if (!exactScores(db, queries, cache + "." + std::to_string(every), &exact)) return 3;

  Context context{&db, &index, &pool};
  // Code books from the SCOP40 domains of the fitting folds.
  std::set<std::string> folds;
  // The first two parts of a SCOP class string name the fold, so relatives within a fold land on
  // the same side of the split.
  for (const auto& [sid, sccs] : sccsOf) folds.insert(sccsPrefix(sccs, 2));
  const std::set<std::string> fitFolds = lettersFitFolds(folds);
  std::vector<float> fitFeatures;
  // Entry t of the names file and record t of the database are taken to be the same chain. Entries
  // without a SCOP40 name, or of a fold outside the fitting set, contribute nothing to the books.
  for (uint32_t t = 0; t < entries.size(); ++t) {
    if (entries[t].sid.empty()) continue;
    const auto found = sccsOf.find(entries[t].sid);
    if (found == sccsOf.end() || !fitFolds.count(sccsPrefix(found->second, 2))) continue;
    const std::vector<float> f = featuresOf(db.profile(t), db.length(t));
    // The row of residue 0 is left out, because its zeros are a filler and would pull a centre
    // towards the origin.
    fitFeatures.insert(fitFeatures.end(), f.begin() + kLetterFeatures, f.end());
  }
  std::map<std::string, Method> methods;
  methods["current"] = currentMethod;
  CodedDatabase codedDb;
  methods["scan"] = [&](const Context& c, const StudyQuery& q) {
    // An entry count of 0 marks the database as not coded yet. The first query codes it and bears
    // that time; later ones reuse the result. The report's median keeps this one slow query from
    // dominating the time shown.
    if (codedDb.entryCount == 0) {
      const Clock::time_point start = Clock::now();
      codedDb = codeDatabase(EntryProfiles{c.db->records.data(), c.db->values.data()}, c.db->count(), c.pool);
      std::fprintf(stderr, "coded database: %.2f s, %zu bytes, kernels %d\n",
                   std::chrono::duration<double>(Clock::now() - start).count(), codedDb.codes.size(),
                   int(chosenScanKernels()));
    }
    const std::vector<int16_t> raw = gappedScores(codedDb, codeQuery(q.normalised.data(), q.length), c.pool);
    return std::vector<float>(raw.begin(), raw.end());
  };
  // The candidates as the daemon chooses them (floor and stand-out rule),
  // in their order; the others unranked.
  methods["scanChoose"] = [&](const Context& c, const StudyQuery& q) {
    // Calls the scan just for its side effect of coding the database, before the clock below
    // starts. The scores it returns are dropped.
    if (codedDb.entryCount == 0) methods["scan"](c, q);
    std::vector<uint32_t> lengths(c.db->count());
    for (uint32_t t = 0; t < c.db->count(); ++t) lengths[t] = c.db->length(t);
    const Clock::time_point start = Clock::now();
    const std::vector<uint32_t> chosen = gappedCandidates(codedDb, lengths.data(), q.normalised.data(), q.length, 10,
                                                          0, CandidatePolicy(), c.pool);
    std::fprintf(stderr, "\nlength %u: %zu candidates in %.4f s\n", q.length, chosen.size(),
                 std::chrono::duration<double>(Clock::now() - start).count());
    std::vector<float> s(c.db->count(), kNone);
    // Turns the order of choice into falling scores, so that sorting restores it: three chosen
    // entries get 3, 2 and 1, the rest stay at kNone.
    for (size_t k = 0; k < chosen.size(); ++k) s[chosen[k]] = float(chosen.size() - k);
    return s;
  };
  std::map<std::string, Coded> codings;
  // Builds a coding at its first use and keeps it. Returning a reference is sound because later
  // insertions into a std::map do not move its elements. The first query of a method that needs a
  // new coding also bears the time of fitting and coding.
  const auto coding = [&](const std::string& name) -> const Coded& {
    auto found = codings.find(name);
    if (found != codings.end()) return found->second;
    std::vector<CodeBook> books;
    // The built-in letters serve as a ready-made book over features 0 to 5, the default block of a
    // CodeBook, so no fitting is needed.
    if (name == "L16") {
      CodeBook b;
      for (uint32_t c = 0; c < kLetterCount; ++c) b.centres.insert(b.centres.end(), kLetterCentres[c], kLetterCentres[c] + 6);
      books.push_back(b);
    } else if (name[0] == 'K') {
      books.push_back(fitCodes(fitFeatures, 0, 6, uint32_t(std::atoi(name.c_str() + 1)), 29));
    } else if (name[0] == 'P') {
      // Two books of k codes, one for features 0 to 2 and one for 3 to 5. P16 thus tells 16 * 16 =
      // 256 combinations apart with two tables of 16 columns, where K256 needs one of 256.
      const uint32_t k = uint32_t(std::atoi(name.c_str() + 1));
      books.push_back(fitCodes(fitFeatures, 0, 3, k, 29));
      books.push_back(fitCodes(fitFeatures, 3, 3, k, 31));
    }
    std::fprintf(stderr, "coding %s\n", name.c_str());
    return codings.emplace(name, codeDb(db, books, &pool)).first->second;
  };
  for (const std::string name : {"L16", "K64", "K256", "P16", "P64", "P256"}) {
    // The name is captured by value because the closure is called long after the loop variable is
    // gone.
    methods["sw" + name] = [&, name](const Context& c, const StudyQuery& q) { return approxMethod(c, q, coding(name), nullptr, 0); };
  }
  for (const std::string name : {"L16", "K256", "P16"}) {
    for (double share : {0.1, 0.2, 0.3}) {
      char label[64];
      std::snprintf(label, sizeof label, "cur%.0f+sw%s", share * 100, name.c_str());
      // Both stages run inside the method, so its time includes the index scores of the first
      // stage as well as the alignment of the share that passed.
      methods[label] = [&, name, share](const Context& c, const StudyQuery& q) {
        const std::vector<float> first = currentMethod(c, q);
        return approxMethod(c, q, coding(name), &first, share);
      };
    }
  }

  // Shares of the database's residues. For a given query the cells of an entry are the query
  // length times the entry length, so the query length cancels and residues alone decide.
  const std::vector<double> budgets = {0.005, 0.01, 0.02, 0.04, 0.08};
  uint64_t totalResidues = 0;
  for (uint32_t t = 0; t < db.count(); ++t) totalResidues += db.length(t);
  std::stringstream names(methodList);
  for (std::string name; std::getline(names, name, ',');) {
    if (!methods.count(name)) {
      std::fprintf(stderr, "no method %s\n", name.c_str());
      continue;
    }
    std::map<std::string, Tally> tallies;
    for (size_t q = 0; q < queries.size(); ++q) {
      const StudyQuery& query = queries[q];
      const Clock::time_point start = Clock::now();
      // The clock covers the method alone; ordering the exact scores and the method's scores
      // happens after it has stopped.
      const std::vector<float> s = methods[name](context, query);
      const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
      const std::vector<uint32_t> top = exactOrder(exact[q], 200);
      // The method's order, then budgets by cells.
      std::vector<uint32_t> order(db.count());
      std::iota(order.begin(), order.end(), 0u);
      std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return s[a] != s[b] ? s[a] > s[b] : a < b; });
      // An entry fits a budget only if it fits whole. In a database of 1000 residues, a method
      // that ranks lengths 5, 10 and 20 first gives positions 0.005, 0.015 and 0.035, so a budget
      // of 0.02 takes the first two.
      std::vector<double> position(db.count());  // share of the cells up to and including the entry
      uint64_t cells = 0;
      for (uint32_t r = 0; r < order.size(); ++r) {
        cells += db.length(order[r]);
        position[order[r]] = double(cells) / double(totalResidues);
      }
      for (const std::string& group : {std::string("all"), query.label + " " + query.lengthClass}) {
        Tally& tally = tallies[group];
        ++tally.queries;
        tally.seconds.push_back(seconds);
        for (double b : budgets) {
          auto& f = tally.found[b];
          for (size_t r = 0; r < top.size(); ++r) {
            const uint32_t t = top[r];
            const bool in = position[t] <= b;
            const uint32_t lt = db.length(t);
            const float norm = (lt < 2 || query.length < 2) ? 0.0f : exact[q][t] / std::sqrt(float(query.length - 1) * float(lt - 1));
            // The top 10 is filtered by normalised score, so its denominator varies with the query
            // and may be 0. The top 200 below is counted without any floor.
            if (r < 10 && norm > kFamilyMedian) f[0]++, f[1] += in;
            f[2]++, f[3] += in;
            if (!query.sid.empty() && !entries[t].sid.empty() && entries[t].sid != query.sid) {
              const auto a = sccsOf.find(query.sid), bb = sccsOf.find(entries[t].sid);
              // Levels below 3 mean a shared family, superfamily or fold. Only relatives within
              // the exhaustive top 200 are counted, so this measures what the prefilter loses and
              // not the sensitivity of the score itself.
              if (a != sccsOf.end() && bb != sccsOf.end() && scopLevel(a->second, bb->second) < 3) f[4]++, f[5] += in;
            }
          }
        }
      }
      std::fprintf(stderr, "\r%s %zu of %zu", name.c_str(), q + 1, queries.size());
    }
    std::fprintf(stderr, "\n");
    std::printf("== %s\n%-14s %5s %8s", name.c_str(), "group", "n", "s/query");
    for (double b : budgets) std::printf("  | %5.1f%%: top10 top200 rel", 100 * b);
    std::printf("\n");
    for (auto& [group, tally] : tallies) {
      std::sort(tally.seconds.begin(), tally.seconds.end());
      std::printf("%-14s %5zu %8.4f", group.c_str(), tally.queries, tally.seconds[tally.seconds.size() / 2]);
      for (double b : budgets) {
        const auto& f = tally.found[b];
        // A group with no hit above the floor, or with no relatives as for generated queries,
        // prints NAN in that column rather than a misleading 0.
        std::printf("  | %5.3f(%zu) %5.3f %5.3f", f[0] ? double(f[1]) / f[0] : NAN, f[0], double(f[3]) / f[2],
                    f[4] ? double(f[5]) / f[4] : NAN);
      }
      std::printf("\n");
    }
    // Makes each method's table visible before the next one starts, even when the output goes to a
    // file.
    std::fflush(stdout);
  }
  return 0;
}
