#include "web_api.h"

#include <httplib.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "file_text.h"
#include "hit_alignment.h"
#include "hit_refinement.h"
#include "methods.h"
#include "qel_version.h"
#include "query_limits.h"
#include "query_structure.h"
#include "search_scores.h"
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

void sendError(httplib::Response& res, int status, const std::string& message) {
  sendJson(res, status, json{{"error", message}, {"status", status}});
}

std::string baseName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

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

// A table cell as the tables' JSON writer gives it: numbers of six
// significant digits, empty cells and numbers that are not finite null.
json cellJson(const TableCell& cell) {
  switch (cell.kind) {
    case TableCell::Kind::empty: return nullptr;
    case TableCell::Kind::text: return cell.text;
    case TableCell::Kind::integer: return cell.integer;
    case TableCell::Kind::number:
      if (!std::isfinite(cell.number)) return nullptr;
      return std::stod(numberText(cell.number));
  }
  return nullptr;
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
  HitRow row;
  row.aligned = true;
  row.alignment = aligned.columns;
  const std::vector<std::string> columns = hitColumns(true);
  const std::vector<TableCell> cells = hitCells(row, true);
  const size_t first = hitColumns(false).size();
  json out{{"method", method.option}, {"score", shortestDecimal(aligned.score)}};
  for (size_t k = first; k < columns.size(); ++k) out[columns[k]] = cellJson(cells[k]);
  rigidJson(aligned.superposition.rotation, aligned.superposition.translation, out);
  json pairs = json::array();
  for (const QueryHitPair& p : aligned.pairs) pairs.push_back({p.query, p.hit});
  out["pairs"] = std::move(pairs);
  return out;
}

// The refined comparison, or null with the reason.
json refinedJson(const ProfileMethod& method, const std::vector<_point>& query, const std::vector<_point>& hit,
                 std::string& why) {
  RefinedHit r;
  if (!refineHit(method, query, hit, r, why)) return nullptr;
  const auto six = [](double x) { return std::isfinite(x) ? json(std::stod(numberText(x))) : json(nullptr); };
  json out{{"start", method.option},
           {"tm_query", six(r.tmByQuery)},
           {"tm_target", six(r.tmByTarget)},
           {"rmsd", six(r.rmsd)},
           {"aligned_length", r.alignedLength}};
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
  std::snprintf(crc, sizeof crc, "%08x", identity.crc32);
  return json{{"size", identity.size}, {"crc32", crc}};
}

json databaseJson(const WebContext& context, const NamesCheckResult& check) {
  json db{{"names", context.catalog.namesPath},
          {"entries", context.catalog.entries.size()},
          {"file", check.dbPath.empty() ? json(nullptr) : json(check.dbPath)},
          {"identity", context.catalog.hasIdentity ? identityJson(context.catalog.identity) : json(nullptr)},
          {"check", verdictName(check.verdict)}};
  if (check.verdict == NamesCheck::Mismatch && check.actual.size) db["file_identity"] = identityJson(check.actual);
  if (!check.message.empty()) db["message"] = check.message;
  return db;
}

// A yes/no field: absent or empty is no.
bool parseFlag(const std::string& text, bool& value) {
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
  if (req.is_multipart_form_data() && req.has_file(name)) return req.get_file_value(name).content;
  return req.has_param(name) ? req.get_param_value(name) : std::string();
}

struct SearchFields {
  std::string bytes;
  std::string fileName;
  std::string chain;
  uint32_t hits = 10;
  bool align = false;
  bool refine = false;
  bool distribution = true;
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
    const httplib::MultipartFormData& file = req.get_file_value(part);
    f.bytes = file.content;
    f.fileName = file.filename;
  } else {
    f.bytes = req.body;
    f.fileName = req.has_param("name") ? req.get_param_value("name") : "";
  }
  if (f.bytes.empty()) {
    error = "empty upload: send a PDB or mmCIF file (plain or gzip)";
    return false;
  }
  if (f.bytes.size() > context.options.maxUploadBytes) {
    status = 413;
    error = "upload of " + std::to_string(f.bytes.size()) + " bytes; the limit is " +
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
  if (!distribution.empty() && !parseFlag(distribution, f.distribution)) {
    error = "distribution must be 0 or 1";
    return false;
  }
  return true;
}

void handleSearch(const httplib::Request& req, httplib::Response& res, WebContext& context) {
  const Clock::time_point start = Clock::now();
  SearchFields f;
  int status = 400;
  std::string error;
  if (!readSearchFields(req, context, f, status, error)) return sendError(res, status, error);

  QueryStructure query;
  const std::string label = f.fileName.empty() ? "upload" : f.fileName;
  if (!readUploadedStructure(f.bytes, label, f.chain, query, error)) return sendError(res, 400, label + ": " + error);
  const std::vector<_point>& points = query.chain.points;
  if (points.size() > qel::kMaxQueryLength)
    return sendError(res, 400, std::to_string(points.size()) + " residues; the daemon takes at most " +
                                   std::to_string(qel::kMaxQueryLength));

  const NamesCheckResult check = currentCheck(context.check);
  if (check.verdict == NamesCheck::Mismatch)
    return sendError(res, 409, check.message + ": hits are not labelled");

  const std::vector<CatalogEntry>& entries = context.catalog.entries;
  const uint64_t everyEntry = std::min<uint64_t>(entries.size(), qel::kMaxResultCount);
  const uint32_t wanted = f.distribution ? static_cast<uint32_t>(std::max<uint64_t>(f.hits, everyEntry)) : f.hits;
  const double readMs = msSince(start);
  const DaemonReply reply = searchDaemon(context.gate, context.target, wanted, 0, points, f.prefiltered);
  const std::string daemonName = context.target.host + " port " + context.target.port;
  switch (reply.outcome) {
    case SearchOutcome::Done: break;
    case SearchOutcome::Unreachable: return sendError(res, 503, "search daemon unreachable: " + reply.error);
    case SearchOutcome::Busy: return sendError(res, 503, reply.error);
    case SearchOutcome::NoAnswer: return sendError(res, 504, "search daemon at " + daemonName + ": " + reply.error);
    case SearchOutcome::BadAnswer: return sendError(res, 502, "search daemon at " + daemonName + ": " + reply.error);
  }
  for (const qel::_query_result& r : reply.records) {
    if (r.index >= entries.size())
      return sendError(res, 409,
                       "the daemon returned entry " + std::to_string(r.index) + " but " + context.catalog.namesPath +
                           " has " + std::to_string(entries.size()) +
                           " entries: it is not the names file of the daemon's database; hits are not labelled");
  }

  const uint32_t length = static_cast<uint32_t>(points.size());
  const ProfileMethod& method = *findProfileMethod(context.options.alignMethod);
  const Clock::time_point alignStart = Clock::now();
  size_t unaligned = 0, unrefined = 0;
  json hits = json::array();
  std::vector<float> normalised;
  normalised.reserve(reply.records.size());
  for (size_t rank = 0; rank < reply.records.size(); ++rank) {
    const qel::_query_result& r = reply.records[rank];
    const CatalogEntry& entry = entries[r.index];
    const float norm = normalisedScore(r.score, length, entry.residues);
    normalised.push_back(norm);
    if (rank >= f.hits) continue;
    hits.push_back({{"rank", rank + 1},
                    {"index", r.index},
                    {"name", entry.name},
                    {"file", baseName(entry.name)},
                    {"chain", entry.chain},
                    {"length", entry.residues},
                    {"score", shortestDecimal(r.score)},
                    {"normalised", shortestDecimal(norm)},
                    {"alignment", nullptr}});
    if (f.align || f.refine) {
      json& hit = hits.back();
      QueryStructure target;
      std::string why;
      const bool read = readEntryStructure(entryPath(entry, context.entriesRoot), entry.chain, target, why);
      if (f.align) {
        std::string alignWhy = why;
        hit["alignment"] = read ? hitAlignmentJson(method, query.chain, target.chain, alignWhy) : json(nullptr);
        if (hit["alignment"].is_null()) {
          ++unaligned;
          hit["alignment_error"] = alignWhy;
        }
      }
      if (f.refine) {
        std::string refineWhy = why;
        hit["refined"] = read ? refinedJson(method, points, target.chain.points, refineWhy) : json(nullptr);
        if (hit["refined"].is_null()) {
          ++unrefined;
          hit["refined_error"] = refineWhy;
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
           {"database", databaseJson(context, check)}};
  json notices = json::array();
  if (!check.message.empty()) notices.push_back(check.message);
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

bool entryOf(const httplib::Request& req, const WebContext& context, size_t& index, httplib::Response& res) {
  const std::string text = req.matches[1];
  const auto& entries = context.catalog.entries;
  if (text.size() > 10 || std::stoull(text) >= entries.size()) {
    sendError(res, 404, "no entry " + text + ": the database has " + std::to_string(entries.size()));
    return false;
  }
  index = static_cast<size_t>(std::stoull(text));
  return true;
}

void handleEntryFile(const httplib::Request& req, httplib::Response& res, WebContext& context) {
  size_t index = 0;
  if (!entryOf(req, context, index, res)) return;
  const CatalogEntry& entry = context.catalog.entries[index];
  const std::string path = entryFile(entryPath(entry, context.entriesRoot));
  struct stat info {};
  if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
    return sendError(res, 404, "the file of entry " + std::to_string(index) + " cannot be read: " + path);
  if (static_cast<uint64_t>(info.st_size) > kMaxStructureBytes)
    return sendError(res, 404, "the file of entry " + std::to_string(index) + " is too large to serve: " + path);
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  if (in) bytes << in.rdbuf();
  if (!in || in.bad()) return sendError(res, 404, "the file of entry " + std::to_string(index) + " cannot be read: " + path);
  const std::string content = bytes.str();
  const bool gz = content.size() >= 2 && static_cast<unsigned char>(content[0]) == 0x1f &&
                  static_cast<unsigned char>(content[1]) == 0x8b;
  std::string fileName = baseName(path);
  for (char& c : fileName)
    if (c == '"' || c == '\\' || static_cast<unsigned char>(c) < 32) c = '_';
  res.set_header("Content-Disposition", "inline; filename=\"" + fileName + "\"");
  res.set_content(content, gz ? "application/gzip" : "chemical/x-pdb");
}

void handleEntryChain(const httplib::Request& req, httplib::Response& res, WebContext& context) {
  size_t index = 0;
  if (!entryOf(req, context, index, res)) return;
  const CatalogEntry& entry = context.catalog.entries[index];
  const std::string path = entryPath(entry, context.entriesRoot);
  QueryStructure read;
  std::string error;
  if (!readEntryStructure(path, entry.chain, read, error))
    return sendError(res, 404, "entry " + std::to_string(index) + ": " + error);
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

void handleHealth(httplib::Response& res, WebContext& context) {
  std::string error;
  const bool reachable = daemonReachable(context.target, error);
  const NamesCheckResult check = currentCheck(context.check);
  json daemon{{"host", context.target.host}, {"port", context.target.port}, {"reachable", reachable}};
  if (!reachable) daemon["error"] = error;
  const bool ok = reachable && check.verdict != NamesCheck::Mismatch;
  sendJson(res, ok ? 200 : 503,
           json{{"status", ok ? "ok" : "unavailable"},
                {"version", QEL_VERSION},
                {"daemon", daemon},
                {"database", databaseJson(context, check)}});
}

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

int serveWeb(WebContext& context) {
  // Signals are taken by a thread of their own, which stops the server.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  httplib::Server server;
  const unsigned threads = context.options.threads;
  server.new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
  // Room for the multipart framing around the largest accepted file.
  server.set_payload_max_length(context.options.maxUploadBytes + 65536);
  server.set_read_timeout(30, 0);
  server.set_write_timeout(30, 0);
  server.set_keep_alive_timeout(5);
  server.set_keep_alive_max_count(100);

  server.Post("/api/search", [&](const httplib::Request& req, httplib::Response& res) {
    handleSearch(req, res, context);
  });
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
  const size_t limit = context.options.maxUploadBytes;
  server.set_error_handler([limit](const httplib::Request& req, httplib::Response& res) {
    if (!res.body.empty()) return;
    std::string message = statusText(res.status);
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
      what += std::string(": ") + x.what();
    } catch (...) {
    }
    sendError(res, 500, what);
  });

  int port = context.options.listenPort;
  const bool bound = port == 0 ? (port = server.bind_to_any_port(context.options.listenHost)) > 0
                               : server.bind_to_port(context.options.listenHost, port);
  if (!bound) {
    std::cerr << "qelWeb: cannot listen on " << context.options.listenHost << " port "
              << context.options.listenPort << "\n";
    return 3;
  }
  const std::string host = context.options.listenHost.find(':') != std::string::npos
                               ? "[" + context.options.listenHost + "]"
                               : context.options.listenHost;
  std::cout << "qelWeb: serving http://" << host << ":" << port << "/ (" << context.catalog.entries.size()
            << " entries of " << context.catalog.namesPath << "; daemon " << context.target.host << " port "
            << context.target.port << ")" << std::endl;

  std::thread stopper([&] {
    int signal = 0;
    sigwait(&stopSignals, &signal);
    server.stop();
  });
  server.listen_after_bind();
  // Wake the stopper if the loop ended for another reason.
  pthread_kill(stopper.native_handle(), SIGTERM);
  stopper.join();
  return 0;
}
