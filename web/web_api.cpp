/*
 * Serves the JSON API and the page over HTTP. serveWeb sets up signals, hidden folders, routes and
 * the listening socket, then blocks in the front until a signal stops it. A search goes from form
 * fields to a read structure, to the daemon's records, to a fitted background and finally to hits
 * that may be aligned and refined; the other handlers look up one entry, report health or send the
 * viewer library. Requests share the WebContext, and handlers answer errors through sendError,
 * which removes the folders collected at start.
 */
#include "web_api.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <limits.h>
#include <netdb.h>
#include <unistd.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <cmath>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "file_text.h"
#include "structure_argument.h"
#include "hit_alignment.h"
#include "hit_filter.h"
#include "hit_refinement.h"
#include "http_front.h"
#include "entry_path.h"
#include "labelled_search.h"
#include "request_budget.h"
#include "methods.h"
#include "qel_version.h"
#include "search_wire.h"
#include "query_structure.h"
#include "same_fold.h"
#include "search_background.h"
#include "search_scores.h"
#include "table_json.h"
#include "table_text.h"

using nlohmann::json;

namespace {

using Clock = std::chrono::steady_clock;

constexpr unsigned kHistogramBins = 40;

double msSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void sendJson(httplib::Response& res, int status, const json& body) {
  res.status = status;
  // Names and uploads may hold bytes that are not UTF-8.
  res.set_content(body.dump(-1, ' ', false, json::error_handler_t::replace), "application/json");
}

// Folders of the server that client-visible errors do not show (set at start).
std::vector<std::string> hiddenFolders;

// Takes the message by value because it cuts it. With /srv/db/ hidden, "/srv/db/a.pdb: bad" goes
// out as "a.pdb: bad". The empty-folder test matters: find("") succeeds at 0 and erasing nothing
// would repeat without end.
void sendError(httplib::Response& res, int status, std::string message) {
  for (const std::string& folder : hiddenFolders)
    for (size_t at; !folder.empty() && (at = message.find(folder)) != std::string::npos;) message.erase(at, folder.size());
  sendJson(res, status, json{{"error", message}, {"status", status}});
}

std::string baseName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A reason with the server's path of a file replaced by its last component.
std::string withoutPath(std::string reason, const std::string& path) {
  // readEntryStructure puts the file's path without any :CHAIN part before its reason, so that
  // part is taken off here before searching.
  const std::string file = parseStructureArgument(path).path;
  for (size_t at; !file.empty() && (at = reason.find(file)) != std::string::npos;)
    reason.replace(at, file.size(), baseName(file));
  return reason;
}

// What a client is not shown goes to the server's standard error.
void logHidden(const std::string& line) { std::cerr << "qelWeb: " << line << "\n"; }

json pointsJson(const std::vector<_point>& points) {
  json out = json::array();
  for (const _point& p : points) out.push_back({shortestDecimal(p.x), shortestDecimal(p.y), shortestDecimal(p.z)});
  return out;
}

json numbersJson(const std::vector<ResidueId>& ids) {
  json out = json::array();
  for (const ResidueId& id : ids) out.push_back(residueIdText(id));
  return out;
}

// x' = r x + t as "rotation" and "translation" of out.
void rigidJson(const double (&r)[3][3], const double (&t)[3], json& out) {
  out["rotation"] = {{r[0][0], r[0][1], r[0][2]}, {r[1][0], r[1][1], r[1][2]}, {r[2][0], r[2][1], r[2][2]}};
  out["translation"] = {t[0], t[1], t[2]};
}

// The hit's alignment with the query, or null with the reason.
json hitAlignmentJson(const ProfileMethod& method, const StructureChain& query, const StructureChain& hit,
                      std::string& why) {
  AlignedHit aligned;
  if (!alignHit(method, query, hit, aligned, why)) return nullptr;
  // Only the alignment part of the row is filled, since only the cells of those columns are used;
  // going through hitCells gives them the tables' names and formatting.
  HitRow row;
  row.aligned = true;
  row.alignment = aligned.columns;
  const std::vector<std::string> columns = hitColumns(true);
  const std::vector<TableCell> cells = hitCells(row, true);
  // The alignment columns: after the plain ones, before the statistics.
  const size_t first = hitColumns(false).size() - kHitStatisticsColumns;
  json out{{"method", method.option}, {"score", shortestDecimal(aligned.score)}};
  // With, say, 3 statistics columns, 10 plain columns in all and 15 with the alignment, first is 7
  // and k runs from 7 to 11: the five alignment columns. Adding on the left avoids an unsigned
  // subtraction that could wrap.
  for (size_t k = first; k + kHitStatisticsColumns < columns.size(); ++k) out[columns[k]] = jsonOfCell(cells[k]);
  rigidJson(aligned.superposition.rotation, aligned.superposition.translation, out);
  json pairs = json::array();
  for (const QueryHitPair& p : aligned.pairs) pairs.push_back({p.query, p.hit});
  out["pairs"] = std::move(pairs);
  return out;
}

// A number of six significant digits, as the tables write it; null when not finite.
json six(double x) { return std::isfinite(x) ? json(std::stod(numberText(x))) : json(nullptr); }

// The refined comparison with its E-value among `searched` entries and its
// same-fold probability, or null with the reason.
json refinedJson(const ProfileMethod& method, const std::vector<_point>& query, const std::vector<_point>& hit,
                 uint64_t searched, std::string& why) {
  RefinedHit r;
  if (!refineHit(method, query, hit, r, why)) return nullptr;
  const RefinedScores scores{r.tmByQuery, r.tmByTarget, static_cast<uint32_t>(query.size()),
                             static_cast<uint32_t>(hit.size())};
  json out{{"start", method.option},
           {"tm_query", six(r.tmByQuery)},
           {"tm_target", six(r.tmByTarget)},
           {"rmsd", six(r.rmsd)},
           {"aligned_length", r.alignedLength},
           {"evalue", six(refinedEvalue(scores, searched))},
           {"prob", six(sameFoldProbability(scores))}};
  rigidJson(r.rotation, r.translation, out);
  json pairs = json::array();
  for (const auto& [q, h] : r.pairs) pairs.push_back({q, h});
  out["pairs"] = std::move(pairs);
  return out;
}

const char* verdictName(NamesCheck verdict) {
  switch (verdict) {
    case NamesCheck::Match: return "match";
    case NamesCheck::Mismatch: return "mismatch";
    case NamesCheck::NoIdentity: return "no identity";
    case NamesCheck::NoDatabase: return "no database file";
  }
  return "?";
}

json identityJson(const DbIdentity& identity) {
  char crc[16];
  // Eight digits with leading zeros, so 0xabc is written "00000abc"; with its terminator that fits
  // the 16 bytes.
  std::snprintf(crc, sizeof crc, "%08x", identity.crc32);
  return json{{"size", identity.size}, {"crc32", crc}};
}

// The names used and how they were checked: by the daemon (served is the
// identity it serves), or against the database file (check).
json databaseJson(const NamesCatalog& catalog, bool byDaemon, const DbIdentity& served,
                  const NamesCheckResult& check) {
  // byDaemon writes "match" without looking at the identities, so it must be true only for a
  // daemon whose identity agrees with the names file.
  json db{{"names", catalog.namesPath},
          {"entries", catalog.entries.size()},
          {"file", check.dbPath.empty() ? json(nullptr) : json(check.dbPath)},
          {"identity", catalog.hasIdentity ? identityJson(catalog.identity) : json(nullptr)},
          {"check", byDaemon ? "match" : verdictName(check.verdict)},
          {"checked_by", byDaemon ? "daemon" : "database file"}};
  if (byDaemon) db["served"] = identityJson(served);
  if (!byDaemon && check.verdict == NamesCheck::Mismatch && check.actual.size)
    db["file_identity"] = identityJson(check.actual);
  if (!byDaemon && !check.message.empty()) db["message"] = check.message;
  return db;
}

LabelledSearchContext labelledContext(WebContext& context) {
  return LabelledSearchContext{context.catalogs, context.check, context.gate, context.target,
                               context.daemonTooOldUntilNs};
}

void sendBudgetSpent(httplib::Response& res, const WebContext& context) {
  sendError(res, 503,
            "the request took longer than its time budget of " + std::to_string(context.options.budgetSeconds) +
                " s (--budget): its work was abandoned");
}

// A yes/no field: absent or empty is no.
bool parseFlag(const std::string& text, bool& value) {
  // The words are matched as written, in lower case: "TRUE" is refused, and value is then left as
  // it was.
  if (text.empty() || text == "0" || text == "false" || text == "no" || text == "off") {
    value = false;
    return true;
  }
  if (text == "1" || text == "true" || text == "yes" || text == "on") {
    value = true;
    return true;
  }
  return false;
}

// A field of the request: a multipart part or a URL parameter.
std::string field(const httplib::Request& req, const char* name) {
  // In a multipart request a part wins over a URL parameter of the same name. Missing and empty
  // come out alike, as an empty string, so the callers treat both as not given.
  if (req.is_multipart_form_data() && req.has_file(name)) return req.get_file_value(name).content;
  return req.has_param(name) ? req.get_param_value(name) : std::string();
}

// The defaults stand for fields the request leaves out, apart from prefiltered, which
// readSearchFields takes from the server's options. bytes borrows from the request, so the struct
// must not outlive it.
struct SearchFields {
  const std::string* bytes = nullptr;  // the upload, as the request holds it
  std::string fileName;
  std::string chain;
  uint32_t hits = 10;
  bool align = false;
  bool refine = false;
  bool distribution = true;
  HitFilter filter;  // max_evalue, min_prob
  bool prefiltered = false;
};

bool readSearchFields(const httplib::Request& req, const WebContext& context, SearchFields& f, int& status,
                      std::string& error) {
  status = 400;
  if (req.is_multipart_form_data()) {
    const char* part = req.has_file("file") ? "file" : req.has_file("structure") ? "structure" : nullptr;
    if (!part) {
      error = "no structure file in the upload (send it as the multipart field \"file\")";
      return false;
    }
    // Taken by reference from the map: get_file_value returns a copy, and a pointer into that
    // would dangle.
    const auto& file = req.files.find(part)->second;
    f.bytes = &file.content;
    f.fileName = file.filename;
  } else {
    f.bytes = &req.body;
    f.fileName = req.has_param("name") ? req.get_param_value("name") : "";
  }
  if (f.bytes->empty()) {
    error = "empty upload: send a PDB or mmCIF file (plain or gzip)";
    return false;
  }
  // Needed besides the server's own body limit, which leaves 65,536 bytes more for multipart
  // framing: a raw upload a little over the limit gets through that one.
  if (f.bytes->size() > context.options.maxUploadBytes) {
    status = 413;
    error = "upload of " + std::to_string(f.bytes->size()) + " bytes; the limit is " +
            std::to_string(context.options.maxUploadBytes);
    return false;
  }
  f.chain = field(req, "chain");
  if (f.chain.size() > 4 || f.chain.find_first_of(" \t\r\n") != std::string::npos) {
    error = "chain must be a chain identifier of up to 4 characters";
    return false;
  }
  const std::string hits = field(req, "hits");
  if (!hits.empty()) {
    // At most nine digits, so stoul cannot overflow; "1234567890" or "-5" becomes 0 and fails the
    // range test below.
    const bool digits = hits.size() <= 9 && hits.find_first_not_of("0123456789") == std::string::npos;
    const unsigned long n = digits ? std::stoul(hits) : 0;
    if (n < 1 || n > context.options.maxHits) {
      error = "hits must be a number from 1 to " + std::to_string(context.options.maxHits);
      return false;
    }
    f.hits = static_cast<uint32_t>(n);
  }
  if (!parseFlag(field(req, "align"), f.align)) {
    error = "align must be 0 or 1";
    return false;
  }
  if (!parseFlag(field(req, "refine"), f.refine)) {
    error = "refine must be 0 or 1";
    return false;
  }
  const std::string search = field(req, "search");
  f.prefiltered = context.options.prefilter;
  if (!search.empty()) {
    if (search != "exhaustive" && search != "prefiltered") {
      error = "search must be exhaustive or prefiltered";
      return false;
    }
    f.prefiltered = search == "prefiltered";
  }
  const std::string distribution = field(req, "distribution");
  // The empty test comes first because parseFlag reads an empty text as no, while the distribution
  // is on unless switched off.
  if (!distribution.empty() && !parseFlag(distribution, f.distribution)) {
    error = "distribution must be 0 or 1";
    return false;
  }
  const std::string maxEvalue = field(req, "max_evalue");
  if (!maxEvalue.empty() && !parseEvalueLimit(maxEvalue, &f.filter.maxEvalue)) {
    error = "max_evalue must be a number of at least 0";
    return false;
  }
  const std::string minProb = field(req, "min_prob");
  if (!minProb.empty() && !parseProbLimit(minProb, &f.filter.minProb)) {
    error = "min_prob must be a number from 0 to 1";
    return false;
  }
  if (!minProb.empty() && !f.refine) {
    error = "min_prob needs refine=1 (the probability is of refined hits)";
    return false;
  }
  return true;
}

// The background fitted to a search's answer, with the histogram of its raw
// scores and the counts the background expects in each bin.
json backgroundJson(const ScoreBackground& b, const std::vector<float>& raws, const std::vector<uint32_t>& lengths,
                    bool histogram) {
  // Without a fitted background its parameters and the expected counts are null, while the
  // observed histogram can still be given.
  const bool known = b.source != BackgroundSource::none;
  json out{{"source", backgroundSourceName(b.source)},
           {"method", "-sw2"},
           {"searched", b.searched},
           {"score", "raw"},
           {"location", known ? six(b.location) : json(nullptr)},
           {"slope", known ? six(b.slope) : json(nullptr)},
           {"scale", known ? six(b.scale) : json(nullptr)},
           {"centre", known ? six(b.centre) : json(nullptr)},
           {"tail", {{"knee", six(std::exp(b.tail.logKnee))}, {"rate", six(b.tail.rate)}}}};
  if (!histogram) return out;
  const ScoreHistogram h = scoreHistogram(raws, kHistogramBins);
  std::vector<double> edges;
  // n bins have n + 1 edges: 40 bins from 10 to 50 give the 41 edges 10, 11 and so on up to 50.
  for (size_t k = 0; k <= h.counts.size(); ++k)
    edges.push_back(h.min + (static_cast<double>(h.max) - h.min) * static_cast<double>(k) / h.counts.size());
  json expected = json::array();
  for (double c : expectedBinCounts(b, lengths, edges)) expected.push_back(six(c));
  out["histogram"] = {{"min", shortestDecimal(h.min)},
                      {"max", shortestDecimal(h.max)},
                      {"bins", h.counts},
                      {"expected", known ? expected : json(nullptr)}};
  return out;
}

// Works in an order that refuses cheaply first: fields, then the upload's text, then the query
// length, and only then the daemon. The daemon's records are all kept for the fit and the
// distribution, and only the first f.hits of them can become hits. Failures up to that point
// answer with a single error; a hit that cannot be aligned or refined stays in the answer with its
// own reason unless the filter removes it. Time spent is checked between steps, and running out
// discards the work done so far.
void handleSearch(const httplib::Request& req, httplib::Response& res, WebContext& context) {
  const Clock::time_point start = Clock::now();
  SearchFields f;
  int status = 400;
  std::string error;
  if (!readSearchFields(req, context, f, status, error)) return sendError(res, status, error);

  QueryStructure query;
  const std::string label = f.fileName.empty() ? "upload" : f.fileName;
  // Text may unpack to four times the upload limit, up to the fixed cap: with an upload limit of 8
  // MiB that is 32 MiB, or kMaxStructureBytes if that is smaller. The wait for the gate ends with
  // the request's own time budget.
  const UploadLimits limits{std::min(kMaxStructureBytes, 4 * context.options.maxUploadBytes), &context.readGate,
                            requestDeadline()};
  bool tooLarge = false, busy = false;
  if (!readUploadedStructure(*f.bytes, label, f.chain, limits, query, error, tooLarge, busy))
    return sendError(res, tooLarge ? 413 : busy ? 503 : 400, label + ": " + error);
  const std::vector<_point>& points = query.chain.points;
  if (points.size() > qel::kMaxQueryLength)
    return sendError(res, 400, std::to_string(points.size()) + " residues; the daemon takes at most " +
                                   std::to_string(qel::kMaxQueryLength));

  // The read may have waited for its share, so the time is looked at again before the daemon is
  // given work.
  if (budgetSpent()) return sendBudgetSpent(res, context);


  const double readMs = msSince(start);
  LabelledSearchContext labelling = labelledContext(context);
  labelling.prefiltered = f.prefiltered;
  // Every entry's score for the distribution (up to the daemon's limit);
  // without it those the query's background is fitted to.
  const LabelledSearch searched = labelledSearch(labelling, 0, points, [&](const NamesCatalog& names) {
    // The count can only be chosen once the catalog to be used is known, hence a callback. With
    // 500 entries and 10 hits asked for, the distribution needs all 500 records, provided
    // kMaxResultCount allows it.
    const uint64_t everyEntry = std::min<uint64_t>(names.entries.size(), qel::kMaxResultCount);
    return f.distribution ? static_cast<uint32_t>(std::max<uint64_t>(f.hits, everyEntry))
                          : fitRecordCount(f.hits, names.entries.size(), qel::kMaxResultCount);
  });
  if (searched.status != 200 && budgetSpent()) return sendBudgetSpent(res, context);
  if (searched.status != 200) return sendError(res, searched.status, searched.error);
  const DaemonReply& reply = searched.reply;
  const NamesCatalog& catalog = *searched.catalog;
  const std::vector<CatalogEntry>& entries = catalog.entries;
  // Every record is checked before any is used, because the code below indexes entries with
  // r.index directly.
  for (const qel::_query_result& r : reply.records) {
    if (r.index >= entries.size())
      return sendError(res, 409,
                       "the daemon returned entry " + std::to_string(r.index) + " but " + catalog.namesPath +
                           " has " + std::to_string(entries.size()) +
                           " entries: it is not the names file of the daemon's database; hits are not labelled");
  }

  const uint32_t length = static_cast<uint32_t>(points.size());
  const ProfileMethod& method = *findProfileMethod(context.options.alignMethod);
  const Clock::time_point alignStart = Clock::now();
  size_t unaligned = 0, unrefined = 0;
  json hits = json::array();
  // normalised, raws and indices run parallel to reply.records, by rank; lengths runs parallel to
  // entries, by entry index. Mixing the two orders would give scores the wrong lengths.
  std::vector<float> normalised, raws;
  std::vector<uint32_t> indices, lengths;
  normalised.reserve(reply.records.size());
  raws.reserve(reply.records.size());
  indices.reserve(reply.records.size());
  lengths.reserve(entries.size());
  for (const CatalogEntry& e : entries) lengths.push_back(e.residues);
  for (const qel::_query_result& r : reply.records) {
    normalised.push_back(normalisedScore(r.score, length, entries[r.index].residues));
    raws.push_back(r.score);
    indices.push_back(r.index);
  }
  BackgroundOptions fit;
  fit.method = "-sw2";
  // Fitted on all returned records, not just the hits to be shown, so the E-values of the hits
  // rest on the wider set of scores.
  const ScoreBackground background = fitSearchBackground(indices, raws, lengths, length, fit);
  size_t filtered = 0;
  // The filter only removes: nothing from further down takes the place of a dropped hit. With
  // hits=10 and three dropped, seven are listed, and they keep the ranks they had in the daemon's
  // order.
  for (size_t rank = 0; rank < reply.records.size() && rank < f.hits; ++rank) {
    const qel::_query_result& r = reply.records[rank];
    const CatalogEntry& entry = entries[r.index];
    if (budgetSpent()) return sendBudgetSpent(res, context);
    const double evalue = profileEvalue(background, r.score, entry.residues);
    // A NaN limit means none was set. Written as a negated <=, the test also drops a hit whose
    // E-value is NaN. With refine this step is left out, since the limits then apply to the
    // refined values, which are not known yet.
    if (!std::isnan(f.filter.maxEvalue) && !f.refine && !(evalue <= f.filter.maxEvalue)) {
      ++filtered;
      continue;
    }
    hits.push_back({{"rank", rank + 1},
                    {"index", r.index},
                    {"name", entry.name},
                    {"file", baseName(entry.name)},
                    {"chain", entry.chain},
                    {"length", entry.residues},
                    {"score", shortestDecimal(r.score)},
                    {"normalised", shortestDecimal(normalised[rank])},
                    {"evalue", six(evalue)},
                    {"alignment", nullptr}});
    if (f.align || f.refine) {
      // The entry's file is read once for both steps. A failed read leaves its reason in why and
      // is reported with the hit, not as an error of the whole search.
      json& hit = hits.back();
      QueryStructure target;
      std::string why;
      const bool read = readEntryStructure(entryPath(entry, catalog, context.entriesRoot), entry.chain, target, why);
      if (f.align) {
        // Starts as the read's reason and is handed on to take the alignment's own; a copy, so
        // that the refinement below starts again from the read's reason.
        std::string alignWhy = withoutPath(why, entryPath(entry, catalog, context.entriesRoot));
        hit["alignment"] = read ? hitAlignmentJson(method, query.chain, target.chain, alignWhy) : json(nullptr);
        if (hit["alignment"].is_null()) {
          ++unaligned;
          hit["alignment_error"] = alignWhy;
        }
      }
      if (f.refine) {
        std::string refineWhy = withoutPath(why, entryPath(entry, catalog, context.entriesRoot));
        // The E-value counts all entries of the database as searched, although only the leading
        // hits are refined.
        hit["refined"] =
            read ? refinedJson(method, points, target.chain.points, entries.size(), refineWhy) : json(nullptr);
        if (hit["refined"].is_null()) {
          ++unrefined;
          hit["refined_error"] = refineWhy;
        }
        // With refinement the limits are on the refined hit's E-value and probability.
        const json& refined = hit["refined"];
        // A hit that was not refined, or a value written as null, is given to the filter as NaN;
        // keeps decides what that means.
        const auto number = [&](const char* key) {
          return refined.is_null() || refined[key].is_null() ? NAN : refined[key].get<double>();
        };
        if (f.filter.active() && !f.filter.keeps(number("evalue"), number("prob"))) {
          // The hit was counted as unrefined just above; taking it back keeps that count to hits
          // still listed.
          if (refined.is_null()) --unrefined;
          // hit and refined refer into the element erased here and must not be used afterwards.
          hits.erase(hits.size() - 1);
          ++filtered;
        }
      }
    }
  }
  const double alignMs = f.align || f.refine ? msSince(alignStart) : 0.0;
  json out{{"query",
            {{"name", f.fileName},
             {"format", query.format},
             {"gzip", query.gzip},
             {"chain", query.chain.chain},
             {"chains", query.chains},
             {"length", length},
             {"residues", query.chain.residues},
             {"numbers", numbersJson(query.chain.ids)},
             {"ca", pointsJson(points)}}},
           {"hits_requested", f.hits},
           {"hits", hits},
           {"normalisation", "raw / sqrt((La - 1) * (Lb - 1)) in single precision, from the names file's lengths"},
           {"database", databaseJson(catalog, searched.checkedByDaemon, reply.served, searched.fileCheck)}};
  out["background"] = backgroundJson(background, raws, lengths, f.distribution);
  if (f.filter.active())
    out["filter"] = {{"max_evalue", six(f.filter.maxEvalue)}, {"min_prob", six(f.filter.minProb)},
                     {"applies_to", f.refine ? "refined" : "profile"}, {"removed", filtered}};
  json notices = json::array();
  for (const std::string& notice : searched.notices) notices.push_back(notice);
  out["align"] = {{"requested", f.align}, {"available", true}};
  out["refine"] = {{"requested", f.refine}};
  if (f.refine) {
    out["refine"]["start"] = method.option;
    out["refine"]["unrefined"] = unrefined;
    if (unrefined)
      notices.push_back(std::to_string(unrefined) + " of " + std::to_string(hits.size()) +
                        " hits could not be refined (see each hit)");
  }
  if (f.align) {
    out["align"]["method"] = method.option;
    out["align"]["unaligned"] = unaligned;
    if (unaligned)
      notices.push_back(std::to_string(unaligned) + " of " + std::to_string(hits.size()) +
                        " hits could not be aligned (see each hit)");
  }
  if (f.distribution) {
    // Taken over all returned records, so the histogram can reach beyond the hits listed; count
    // against entries shows whether it covers the whole database.
    const ScoreHistogram h = scoreHistogram(normalised, kHistogramBins);
    out["distribution"] = {{"score", "normalised"},
                           {"count", normalised.size()},
                           {"entries", entries.size()},
                           {"min", shortestDecimal(h.min)},
                           {"max", shortestDecimal(h.max)},
                           {"bins", h.counts}};
  }
  if (f.prefiltered) out["search"] = {{"mode", "prefiltered"}, {"scored", reply.scored}};
  out["notices"] = notices;
  out["timing"] = {{"read_ms", readMs},
                   {"queue_ms", reply.waitMs},
                   {"daemon_ms", reply.roundTripMs},
                   {"align_ms", alignMs},
                   {"total_ms", msSince(start)}};
  sendJson(res, 200, out);
}

// On failure the response is already written, and the caller just returns.
bool entryOf(const httplib::Request& req, const NamesCatalog& catalog, size_t& index, httplib::Response& res) {
  const std::string text = req.matches[1];
  const auto& entries = catalog.entries;
  // The route admits only digits, and ten of them reach at most 9,999,999,999, so stoull cannot
  // throw. Longer text is refused unread, leading zeros included.
  if (text.size() > 10 || std::stoull(text) >= entries.size()) {
    sendError(res, 404, "no entry " + text + ": the database has " + std::to_string(entries.size()));
    return false;
  }
  index = static_cast<size_t>(std::stoull(text));
  return true;
}

void handleEntryFile(const httplib::Request& req, httplib::Response& res, WebContext& context) {
  size_t index = 0;
  // Holding the shared pointer keeps this catalog, and the entry referred to below, alive if
  // SIGHUP puts a new one in place meanwhile.
  const std::shared_ptr<const NamesCatalog> catalog = currentCatalogs(context.catalogs).current;
  if (!entryOf(req, *catalog, index, res)) return;
  const CatalogEntry& entry = catalog->entries[index];
  const std::string path = entryFile(entryPath(entry, *catalog, context.entriesRoot));
  // The server's paths stay on the server: the message names the entry.
  const std::string shown = "the file of entry " + std::to_string(index) + " (" + baseName(path) + ")";
  struct stat info {};
  // Refuses directories and also pipes, whose opening could block the worker. The client learns
  // only the file's base name; the full path goes to the log.
  if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
    logHidden(shown + " cannot be read: " + path);
    return sendError(res, 404, shown + " cannot be read");
  }
  // Checked before reading, as the whole file is taken into memory.
  if (static_cast<uint64_t>(info.st_size) > kMaxStructureBytes) return sendError(res, 404, shown + " is too large to serve");
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  if (in) bytes << in.rdbuf();
  if (!in || in.bad()) {
    logHidden(shown + " cannot be read: " + path);
    return sendError(res, 404, shown + " cannot be read");
  }
  const std::string content = bytes.str();
  const bool gz = content.size() >= 2 && static_cast<unsigned char>(content[0]) == 0x1f &&
                  static_cast<unsigned char>(content[1]) == 0x8b;
  std::string fileName = baseName(path);
  // The name goes inside a quoted header value: a quote or backslash would end or alter it, and a
  // line break would end the header. a"b.pdb becomes a_b.pdb.
  for (char& c : fileName)
    if (c == '"' || c == '\\' || static_cast<unsigned char>(c) < 32) c = '_';
  res.set_header("Content-Disposition", "inline; filename=\"" + fileName + "\"");
  res.set_content(content, gz ? "application/gzip" : "chemical/x-pdb");
}

void handleEntryChain(const httplib::Request& req, httplib::Response& res, WebContext& context) {
  size_t index = 0;
  const std::shared_ptr<const NamesCatalog> catalog = currentCatalogs(context.catalogs).current;
  if (!entryOf(req, *catalog, index, res)) return;
  const CatalogEntry& entry = catalog->entries[index];
  // The path keeps a :CHAIN part, which readEntryStructure prefers to entry.chain; handleEntryFile
  // cuts it off instead.
  const std::string path = entryPath(entry, *catalog, context.entriesRoot);
  QueryStructure read;
  std::string error;
  if (!readEntryStructure(path, entry.chain, read, error)) {
    logHidden("entry " + std::to_string(index) + ": " + error);
    return sendError(res, 404, "entry " + std::to_string(index) + ": " + withoutPath(error, path));
  }
  const StructureChain& chain = read.chain;
  sendJson(res, 200,
           json{{"index", index},
                {"name", entry.name},
                {"file", baseName(entry.name)},
                {"format", read.format},
                {"chain", chain.chain},
                {"length", chain.points.size()},
                {"residues", chain.residues},
                {"numbers", numbersJson(chain.ids)},
                {"ca", pointsJson(chain.points)}});
}

// Answers 200 only when the daemon is reachable and the state says the names match, so a monitor
// can go by the status alone; the body tells which part failed.
void handleHealth(httplib::Response& res, WebContext& context) {
  LabelledSearchContext labelling = labelledContext(context);
  const DatabaseState state = databaseState(labelling);
  const bool reachable = state.state != DaemonState::Unreachable;
  json daemon{{"host", context.target.host}, {"port", context.target.port}, {"reachable", reachable}};
  if (!reachable) daemon["error"] = state.daemonError;
  if (state.state != DaemonState::Unreachable) daemon["tells_identity"] = state.state == DaemonState::Serves;
  // Only a daemon that tells its identity and a names file that records one can be compared
  // directly; otherwise the result of the file check is shown.
  const bool byDaemon = state.state == DaemonState::Serves && state.catalog->hasIdentity;
  // databaseJson would write "match" for byDaemon, so a mismatch is passed as false and its fields
  // are filled in below.
  json database = databaseJson(*state.catalog, byDaemon && state.matches, state.served, state.fileCheck);
  if (byDaemon && !state.matches) {
    database["check"] = "mismatch";
    database["served"] = identityJson(state.served);
    database["message"] = context.catalogs.namesPath + " belongs to another database (it records " +
                          describeIdentity(state.catalog->identity) + "; the daemon serves " +
                          describeIdentity(state.served) + ")";
  }
  const bool ok = reachable && state.matches;
  sendJson(res, ok ? 200 : 503,
           json{{"status", ok ? "ok" : "unavailable"}, {"version", QEL_VERSION}, {"daemon", daemon}, {"database", database}});
}

// Serves one fixed file, so no part of the request enters the path. Browsers may keep it for an
// hour; a newly installed library can take that long to show.
void handleLibrary(httplib::Response& res, const WebContext& context) {
  const std::string path = context.libDir + "/3dmol/build/3Dmol-min.js";
  std::ifstream in(path, std::ios::binary);
  if (!in) return sendError(res, 404, "3Dmol.js is not installed (" + path + "): run scripts/install-deps");
  std::ostringstream bytes;
  bytes << in.rdbuf();
  res.set_header("Cache-Control", "max-age=3600");
  res.set_content(bytes.str(), "text/javascript");
}

const char* statusText(int status) {
  switch (status) {
    case 400: return "bad request";
    case 404: return "not found";
    case 405: return "method not allowed";
    case 413: return "upload too large";
    case 414: return "address too long";
    default: return "request failed";
  }
}

}  // namespace

namespace {

// Only the server's own files may load, plus data: and blob: images. Inline scripts and styles are
// blocked by this too, so the page must keep them in files.
const char* const kContentSecurityPolicy =
    "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data: blob:; connect-src 'self'; "
    "object-src 'none'; base-uri 'none'; frame-ancestors 'none'; form-action 'self'";

// The host part of a Host header value ("[::1]:8080" gives "::1").
std::string hostOf(const std::string& value) {
  if (!value.empty() && value[0] == '[') {
    const size_t end = value.find(']');
    return end == std::string::npos ? value : value.substr(1, end - 1);
  }
  // One colon sets off a port: "example.org:8080" gives "example.org". Two or more mean an IPv6
  // address without brackets, which is kept whole.
  const size_t colon = value.find(':');
  return colon == std::string::npos || value.find(':', colon + 1) != std::string::npos ? value : value.substr(0, colon);
}

bool isAddress(const std::string& host) {
  unsigned char bytes[16];
  return inet_pton(AF_INET, host.c_str(), bytes) == 1 || inet_pton(AF_INET6, host.c_str(), bytes) == 1;
}

// Whether a request for this Host may be answered: addresses and localhost
// always (a page of another site can only name a host it controls the DNS
// of, never an address of this machine), other names when allowed.
bool hostAllowed(const std::string& value, const std::vector<std::string>& allowed) {
  // Names compare without regard to case or a final dot: "LocalHost.:8080" becomes "localhost".
  std::string host = hostOf(value);
  for (char& c : host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (!host.empty() && host.back() == '.') host.pop_back();
  // A request without a Host header ends here as well, since its value reads as empty.
  if (host.empty()) return false;
  // ".localhost" has 10 characters; requiring more than 10 asks for a label before it, as in
  // "a.localhost".
  if (isAddress(host) || host == "localhost" || (host.size() > 10 && host.compare(host.size() - 10, 10, ".localhost") == 0))
    return true;
  for (std::string a : allowed) {
    for (char& c : a) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (a == host) return true;
  }
  return false;
}

// A listening TCP socket (non-blocking, the system's largest backlog) on
// host:port; its port in *bound. -1 with a reason.
int openListener(const std::string& host, int port, int* bound, std::string& error) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  const int status = getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
  if (status != 0) {
    error = gai_strerror(status);
    return -1;
  }
  int fd = -1;
  // Tries the addresses in the resolver's order and keeps the first that binds and listens. An
  // earlier failure may have left its text in error by then, which the caller reads only on -1.
  for (addrinfo* a = found; a && fd < 0; a = a->ai_next) {
    fd = socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) continue;
    const int on = 1;
    // Lets a restarted server bind while connections of the former one are still in TIME_WAIT.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (bind(fd, a->ai_addr, a->ai_addrlen) != 0 || listen(fd, SOMAXCONN) != 0) {
      // Read before close, which may change errno.
      error = std::strerror(errno);
      close(fd);
      fd = -1;
    }
  }
  freeaddrinfo(found);
  if (fd < 0) return -1;
  // Port 0 asks the system to choose a port, so the real one is read back from the socket.
  sockaddr_storage address{};
  socklen_t size = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  *bound = ntohs(address.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&address)->sin6_port
                                               : reinterpret_cast<sockaddr_in*>(&address)->sin_port);
  return fd;
}

void hideFolder(const std::string& path) {
  if (path.empty()) return;
  // The ending slash keeps /srv/db from matching inside /srv/db2/file. Plain "/" and "./" are left
  // out: cutting them would take the slashes from ordinary text.
  const std::string folder = path.back() == '/' ? path : path + "/";
  if (folder != "./" && folder != "/") hiddenFolders.push_back(folder);
  char real[PATH_MAX];
  // Messages may name the resolved path when the configured one goes through links, so both forms
  // are hidden.
  if (realpath(path.c_str(), real)) {
    const std::string resolved = std::string(real) + "/";
    if (resolved != folder && resolved != "/") hiddenFolders.push_back(resolved);
  }
}

}  // namespace

// Returns 3 when the page directory or the listening address cannot be used, 0 after a stop. The
// steps have an order: signals are blocked before any thread is started here, and the hidden
// folders are complete before the front runs, because sendError reads that list without a lock.
// The handlers capture context by reference, so it must outlive the run.
int serveWeb(WebContext& context) {
  // Signals are taken by a thread of their own: SIGHUP reads the names file
  // again, SIGINT and SIGTERM stop the server.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGHUP);
  // Threads inherit the mask, so blocking here covers those started later and leaves the signals
  // to sigwait. Unblocked, SIGHUP would by default end the process.
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  // A client that closes early then causes a failed write instead of ending the process.
  signal(SIGPIPE, SIG_IGN);

  const WebOptions& options = context.options;
  context.readGate.budget = options.readMemory;
  const std::shared_ptr<const NamesCatalog> startCatalog = currentCatalogs(context.catalogs).current;
  hideFolder(directoryOf(options.namesFile));
  if (!context.check.dbPath.empty()) hideFolder(directoryOf(context.check.dbPath));
  hideFolder(context.entriesRoot);
  hideFolder(context.staticDir);
  hideFolder(context.libDir);
  char here[PATH_MAX];
  if (getcwd(here, sizeof here)) hideFolder(here);
  // Longer folders first, so a folder inside another is taken whole.
  std::sort(hiddenFolders.begin(), hiddenFolders.end(),
            [](const std::string& a, const std::string& b) { return a.size() > b.size(); });

  FrontedServer server;
  // Room for the multipart framing around the largest accepted file.
  const size_t bodyLimit = options.maxUploadBytes + 65536;
  server.set_payload_max_length(bodyLimit);
  server.set_default_headers({{"X-Content-Type-Options", "nosniff"},
                              {"Content-Security-Policy", kContentSecurityPolicy},
                              {"Referrer-Policy", "no-referrer"}});
  const std::vector<std::string> allowed = options.allowedHosts;
  // Runs before routing, so page files and API alike are refused for a foreign Host; Unhandled
  // lets the request go on.
  server.set_pre_routing_handler([allowed](const httplib::Request& req, httplib::Response& res) {
    if (hostAllowed(req.get_header_value("Host"), allowed)) return httplib::Server::HandlerResponse::Unhandled;
    sendError(res, 403, "requests for host \"" + hostOf(req.get_header_value("Host")) +
                            "\" are not answered here (qelWeb --allow-host names the hosts besides addresses)");
    return httplib::Server::HandlerResponse::Handled;
  });

  server.Post("/api/search", [&](const httplib::Request& req, httplib::Response& res) {
    handleSearch(req, res, context);
  });
  // The whole path must match, so this pattern does not take /api/entries/5/chain from the next
  // route.
  server.Get(R"(/api/entries/(\d+))", [&](const httplib::Request& req, httplib::Response& res) {
    handleEntryFile(req, res, context);
  });
  server.Get(R"(/api/entries/(\d+)/chain)", [&](const httplib::Request& req, httplib::Response& res) {
    handleEntryChain(req, res, context);
  });
  server.Get("/api/health", [&](const httplib::Request&, httplib::Response& res) { handleHealth(res, context); });
  server.Get("/lib/3Dmol-min.js", [&](const httplib::Request&, httplib::Response& res) {
    handleLibrary(res, context);
  });
  if (!server.set_mount_point("/", context.staticDir)) {
    std::cerr << "qelWeb: " << context.staticDir << ": not a directory of page files\n";
    return 3;
  }
  const size_t limit = options.maxUploadBytes;
  server.set_error_handler([limit](const httplib::Request& req, httplib::Response& res) {
    // Errors sent by the handlers already have a JSON body; only bare ones, such as an unknown
    // path, are filled in here.
    if (!res.body.empty()) return;
    std::string message = statusText(res.status);
    // httplib holds bodies of this content type to a much smaller limit of its own, so naming the
    // upload limit here would mislead.
    if (res.status == 413 && req.get_header_value("Content-Type") == "application/x-www-form-urlencoded")
      return sendError(res, 400, "a raw upload needs Content-Type application/octet-stream (or send multipart/form-data)");
    else if (res.status == 413)
      message += ": the limit is " + std::to_string(limit) + " bytes";
    sendError(res, res.status, message);
  });
  server.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr e) {
    std::string what = "internal error";
    try {
      if (e) std::rethrow_exception(e);
    } catch (const std::exception& x) {
      logHidden(std::string("internal error: ") + x.what());
    } catch (...) {
    }
    sendError(res, 500, what);
  });

  int port = 0;
  std::string error;
  const int listenFd = openListener(options.listenHost, options.listenPort, &port, error);
  if (listenFd < 0) {
    std::cerr << "qelWeb: cannot listen on " << options.listenHost << " port " << options.listenPort << ": " << error
              << "\n";
    return 3;
  }
  FrontLimits limits;
  limits.maxBodyBytes = bodyLimit;
  limits.bodyMemory = 2 * bodyLimit;
  limits.readMs = static_cast<int>(options.readSeconds) * 1000;
  limits.idleMs = static_cast<int>(options.idleSeconds) * 1000;
  limits.budgetMs = static_cast<int>(options.budgetSeconds) * 1000;
  limits.maxConnections = options.maxConnections;
  limits.workers = options.threads;
  limits.errorHeaders = std::string("X-Content-Type-Options: nosniff\r\nContent-Security-Policy: ") +
                        kContentSecurityPolicy + "\r\n";
  HttpFront front(server, listenFd, limits, [](int status, const std::string& message) {
    return json{{"error", message}, {"status", status}}.dump();
  });

  // An IPv6 address needs brackets in a URL, so that its colons are not taken for the one before
  // the port.
  const std::string host = options.listenHost.find(':') != std::string::npos ? "[" + options.listenHost + "]"
                                                                             : options.listenHost;
  // Printed once the socket listens, with the real port; endl flushes, so a program waiting for
  // this line sees it at once.
  std::cout << "qelWeb: serving http://" << host << ":" << port << "/ (" << startCatalog->entries.size()
            << " entries of " << startCatalog->namesPath << "; daemon " << context.target.host << " port "
            << context.target.port << ")" << std::endl;

  std::atomic<bool> stopped{false};
  std::thread signalThread([&] {
    for (;;) {
      int signum = 0;
      sigwait(&signals, &signum);
      // The SIGTERM sent below after run has returned only wakes sigwait; stopped tells it from a
      // real request to stop.
      if (stopped) return;
      if (signum == SIGHUP) {
        std::string note;
        const Catalogs read = currentCatalogs(context.catalogs, true, &note);
        std::cerr << "qelWeb: SIGHUP: " << (note.empty() ? "read " + read.current->namesPath + " again (" +
                                                               std::to_string(read.current->entries.size()) + " entries)"
                                                         : note)
                  << std::endl;
        continue;
      }
      // Makes run return in the main thread, which does the rest of the shutdown.
      front.stop();
      return;
    }
  });
  unsigned abandoned = 0;
  front.run(&abandoned);
  // Set before the signal is sent, or the thread would take SIGTERM for a request to stop. If the
  // thread has already ended, the signal does nothing; its id stays valid until join.
  stopped = true;
  pthread_kill(signalThread.native_handle(), SIGTERM);
  signalThread.join();
  if (abandoned > 0) {
    // Requests still computing are abandoned with the process.
    std::cout.flush();
    std::cerr.flush();
    // Workers still running may use context and server, which a normal return would destroy under
    // them. _exit skips destructors and does not flush streams, hence the flushes above.
    _exit(0);
  }
  return 0;
}
