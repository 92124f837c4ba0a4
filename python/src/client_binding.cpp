/*
 * Keeps a daemon's address and, if given, a names file, and turns the daemon's answers into lists
 * of Python dicts. The constructor checks the address and reads the names once; a search then
 * makes one exchange per query, in order, reusing the stored names, lengths and verdict. File
 * reading, network exchange and E-value work run without the GIL. Their failures come back as
 * flags and strings, and become Python exceptions only once the GIL is held again.
 */
#include "client_binding.h"

#include <pybind11/stl.h>
#include <unistd.h>

#include <cerrno>

#include <optional>
#include <string>
#include <vector>

#include "answer_background.h"
#include "chain_binding.h"
#include "daemon_exchange.h"
#include "errors.h"
#include "hit_rows.h"
#include "names_file.h"
#include "search_background.h"
#include "search_wire.h"
#include "served_names.h"
#include "table_value.h"

namespace py = pybind11;

namespace {

// No method changes the fields after construction. That matters because a search releases the GIL,
// so another Python thread may enter the same object meanwhile.
class DaemonClient {
 public:
  DaemonClient(const std::string& host, const py::object& port, const std::optional<std::string>& names,
               const std::optional<std::string>& database, double timeout) {
    refuseNul(host);
    address_.host = host;
    address_.port = portText(port);
    // Written as a negated range so that NaN, for which both comparisons are false, is refused
    // too. The cast below drops the fraction: 2.9 becomes 2 seconds.
    if (!(timeout >= 1 && timeout <= 86400)) throw py::value_error("timeout must be from 1 to 86400 seconds");
    address_.timeoutSeconds = static_cast<unsigned>(timeout);
    // The database is looked at only together with names; names without a database pass on an
    // empty string.
    if (names) readNames(*names, database.value_or(""));
  }

  py::list search(const std::vector<ChainHandle>& queries, long long count, bool normalised) const {
    if (count < 1 || count > qel::kMaxResultCount)
      throw py::value_error("n must be a result count from 1 to " + std::to_string(qel::kMaxResultCount));
    // All queries are checked before the first exchange, so a bad last query costs the daemon no
    // work. A None in the Python list arrives as a null handle and has to be caught before its
    // points are read.
    for (size_t k = 0; k < queries.size(); ++k) {
      if (!queries[k]) throw py::type_error("queries[" + std::to_string(k) + "] is not a qel.Chain");
      const size_t length = queries[k]->data.points.size();
      if (length > qel::kMaxQueryLength)
        throw py::value_error(queries[k]->name + ": " + std::to_string(length) +
                              " residues; the daemon takes at most " + std::to_string(qel::kMaxQueryLength));
    }
    const int kernelParam = normalised ? 1 : 0;
    // Made with the same argument as hitCells below, so that column c names cell c.
    const std::vector<std::string> columns = hitColumns(false);
    py::list out;
    for (const ChainHandle& query : queries) {
      std::vector<qel::_query_result> hits;
      std::string error;
      bool done, mismatch = false;
      AnswerRows answer;
      {
        py::gil_scoped_release release;
        // With names, as qelQuery: the records a background is fitted to,
        // then the n best with their profile E-values.
        const uint32_t n = static_cast<uint32_t>(count);
        // With names, the number asked for may differ from n, since a background is fitted to the
        // records. Without names there are no target lengths to fit with, so just n are requested.
        const uint32_t asked = named_ ? fitRecordCount(n, lengths_.size(), qel::kMaxResultCount) : n;
        done = named_ ? searchWithNames(address_, namesPath_, verdict_, asked, kernelParam, query->data.points, &hits,
                                        &error, &mismatch)
                      : exchangeSearch(address_, n, kernelParam, query->data.points, &hits, &error);
        if (done && named_) {
          const uint32_t queryLength = static_cast<uint32_t>(query->data.points.size());
          // Fit first, cut second: the background needs every record received. With n = 10 and 500
          // records returned, the fit sees 500 and the caller gets 10.
          const ScoreBackground background = answerBackground(kernelParam, hits, lengths_, queryLength);
          if (hits.size() > n) hits.resize(n);
          answer = hitRowsOf(query->name, query->data, hits, names_, kernelParam);
          setProfileEvalues(background, answer.entries, &answer.rows);
        } else if (done) {
          answer = hitRowsOf(query->name, query->data, hits, names_, kernelParam);
        }
      }
      // Tested before done, so that a names file that does not match is a ValueError and not a
      // ConnectionError. Either exception also drops the hits of earlier queries.
      if (mismatch) throw py::value_error(query->name + ": " + error);
      if (!done) raiseConnectionError(query->name + ": " + error);
      if (named_ && answer.beyondNames)
        throw py::value_error(namesPath_ + " has " + std::to_string(names_.entries.size()) +
                              " entries, fewer than the database: not its names file?");
      for (const HitRow& row : answer.rows) {
        const std::vector<TableCell> cells = hitCells(row, false);
        py::dict hit;
        for (size_t c = 0; c < columns.size(); ++c) hit[py::str(columns[c])] = tableValue(cells[c]);
        // Without a names file a hit cannot be tied to a chain, so these three keys are set to
        // None whatever the cells held.
        if (!named_)
          for (const char* unknown : {"target", "target_chain", "target_length"}) hit[unknown] = py::none();
        out.append(std::move(hit));
      }
    }
    return out;
  }

  std::string host() const { return address_.host; }
  // The stoi cannot fail: portText stored a plain decimal from 1 to 65535.
  int port() const { return std::stoi(address_.port); }
  std::optional<std::string> names() const { return named_ ? std::optional<std::string>(namesPath_) : std::nullopt; }
  size_t entries() const { return names_.entries.size(); }

 private:
  // Takes an int or a string of digits and returns plain decimal text, so "0080" becomes "80". The
  // initial -1 stands for other types and malformed text, which thus meet the same range error as
  // a bad number.
  static std::string portText(const py::object& port) {
    long long value = -1;
    if (py::isinstance<py::int_>(port)) value = port.cast<long long>();
    else if (py::isinstance<py::str>(port)) {
      const std::string text = port.cast<std::string>();
      // At most five digits, with no sign or space, keeps stoll from overflowing; "99999" passes
      // here and fails the range test.
      if (!text.empty() && text.size() < 6 && text.find_first_not_of("0123456789") == std::string::npos)
        value = std::stoll(text);
    }
    if (value < 1 || value > 65535) throw py::value_error("port must be a number from 1 to 65535");
    return std::to_string(value);
  }

  // The names file, and whether it belongs to the database the daemon
  // serves, as qelQuery checks it.
  void readNames(const std::string& path, const std::string& database) {
    refuseNul(path);
    refuseNul(database);
    std::string error;
    std::vector<std::string> warnings;
    bool read;
    {
      py::gil_scoped_release release;
      NamesReading reading;
      reading.identityOnly = true;
      read = readNamesFile(path, &names_, &error, reading);
      // Runs only after a good read, so error holds the message of whichever step failed first.
      if (read) verdict_ = checkServedNames(address_, path, database, &error, &warnings);
    }
    // The reader's message is matched word for word; if its text changes, a file that cannot be
    // opened becomes a plain ValueError. An existing path gives PermissionError, a missing one
    // FileNotFoundError.
    if (!read && error == path + ": cannot open the names file") {
      const int code = access(path.c_str(), F_OK) == 0 ? EACCES : ENOENT;
      raiseOsError(PyExc_OSError, code, "cannot open the names file", path);
    }
    // A nonzero result means that Python's warning filter made the warning an exception, which
    // must be passed on. Level 2 places the warning at the caller of the Python function that
    // called in here.
    for (const std::string& warning : warnings)
      if (PyErr_WarnEx(PyExc_UserWarning, warning.c_str(), 2) != 0) throw py::error_already_set();
    if (!read || !verdict_.usable) throw py::value_error(error);
    // Set only once the names are read and accepted. The throws above leave the constructor, so no
    // client exists with names that were refused.
    named_ = true;
    namesPath_ = path;
    // Kept in entry order, ready for the background fit of each search.
    for (const NamesEntry& entry : names_.entries) lengths_.push_back(entry.residues);
  }

  DaemonAddress address_;
  NamesFile names_;
  std::vector<uint32_t> lengths_;  // of the names' entries
  NamesVerdict verdict_;
  bool named_ = false;
  std::string namesPath_;
};

}  // namespace

void bindClient(py::module_& m) {
  // No argument has a default: Python passes all five, with None for absent names or database.
  py::class_<DaemonClient>(m, "_Client")
      .def(py::init<const std::string&, const py::object&, const std::optional<std::string>&,
                    const std::optional<std::string>&, double>(),
           py::arg("host"), py::arg("port"), py::arg("names"), py::arg("database"), py::arg("timeout"))
      .def("_search", &DaemonClient::search, py::arg("queries"), py::arg("n"), py::arg("normalised"))
      .def_property_readonly("host", &DaemonClient::host)
      .def_property_readonly("port", &DaemonClient::port)
      .def_property_readonly("names", &DaemonClient::names, "The names file, or None.")
      .def_property_readonly("entries", &DaemonClient::entries, "Entries of the names file (0 without one).")
      .def_static("columns", [] { return hitColumns(false); }, "The keys of every hit, in order.");
}
