/*
 * Turns the command line of the server into a WebOptions and holds the help text for it. The
 * parser walks argv once from left to right: it recognises an option, takes the next argument as
 * its value, checks it and stores it. The first mistake ends the walk with a reason in error.
 * Fields without an option on the line keep the initialisers of WebOptions, so those initialisers
 * are the defaults the help text quotes.
 */
#include "web_options.h"

#include <vector>

#include "methods.h"
#include "parse_number.h"

// The defaults and ranges here are plain text, tied to nothing by the compiler. A changed
// initialiser in WebOptions or a changed range in parseWebOptions must be repeated here, sizes in
// bytes: size_t{16} << 20 appears as 16777216 and size_t{160} << 20 as 167772160.
const char* const kWebUsage =
    "Usage: qelWeb [options] --names FILE\n"
    "Serves a search page and a JSON API in front of qelSrv, labelling hits\n"
    "with the names file of the daemon's database.\n"
    "      --names FILE         names file of the database (required)\n"
    "      --db FILE            database file the names must belong to (default:\n"
    "                           the names path without \".names\", when it exists)\n"
    "      --entries-root DIR   base of relative entry paths (default: the names\n"
    "                           file's directory)\n"
    "  -H, --daemon-host HOST   qelSrv host (default 127.0.0.1)\n"
    "  -p, --daemon-port PORT   qelSrv port (default 20000)\n"
    "  -l, --listen ADDR        address to serve on (default 127.0.0.1; 0.0.0.0\n"
    "                           for every interface: the page has no login)\n"
    "  -P, --port PORT          port to serve on, 0 for any free one (default 8080)\n"
    "      --max-upload BYTES   largest structure upload (default 16777216)\n"
    "  -j, --threads N          requests served at once, 1 to 256 (default 16)\n"
    "      --daemon-connections N  searches at the daemon at once, 1 to 16 (default 1)\n"
    "      --max-hits N         most hits one search may ask for (default 1000)\n"
    "  -t, --timeout SEC        give up on the daemon after SEC seconds without\n"
    "                           progress (default 60)\n"
    "      --budget SEC         time budget of one request: past it the answer is\n"
    "                           503 and its work is abandoned (default 120)\n"
    "      --read-seconds SEC   a request must arrive whole within SEC seconds of\n"
    "                           its first byte (default 30)\n"
    "      --idle-seconds SEC   a kept-alive connection is closed after SEC idle\n"
    "                           seconds (default 5)\n"
    "      --max-connections N  open connections at most, 16 to 65536 (default 1024)\n"
    "      --read-memory BYTES  memory for reading uploads at once (default 167772160);\n"
    "                           an upload waits its turn, one that alone needs more gets 413\n"
    "      --allow-host NAME    also answer requests for Host NAME (repeatable);\n"
    "                           IP addresses and localhost are always answered\n"
    "      --search MODE        exhaustive (default) or prefiltered: searches through\n"
    "                           the daemon's prefilter index (qelSrv --index); a\n"
    "                           search's \"search\" field chooses for itself\n"
    "      --align-method M     method of the alignments asked for with align=1:\n"
    "                           -sw2 (default), -sw1, -nw2 or -nw1, as in qelOvO\n"
    "      --static DIR         the page's files (default: share/qel/web/static beside\n"
    "                           the installed program, or the source tree's web/static)\n"
    "      --lib DIR            npm packages of the page (default: share/qel/web/lib, or\n"
    "                           the source tree's web/node_modules)\n"
    "  -h, --help               this text\n"
    "      --version            the version\n";


// Values are stored as they are read, so after false the options may be partly filled. A repeated
// option overwrites the earlier value, except --allow-host, which collects.
bool parseWebOptions(int argc, char** argv, WebOptions& options, std::string& error) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Help and version return at once, before the check for --names, so they work alone. What
    // follows them is not looked at, but a mistake before them still fails.
    if (arg == "-h" || arg == "--help") {
      options.help = true;
      return true;
    }
    if (arg == "--version") {
      options.version = true;
      return true;
    }
    // Compares the whole argument, so a value must be an argument of its own: --port 80 matches,
    // --port=80 does not. Options without a short form leave shortName null.
    auto is = [&](const char* longName, const char* shortName = nullptr) {
      return arg == longName || (shortName && arg == shortName);
    };
    // Checked before the value is fetched, so a misspelt last option is reported as unknown, not
    // as lacking a value. A new option needs its name here and a branch below: without the branch,
    // its value would land in libDir.
    const bool known = is("--names") || is("--db") || is("--entries-root") || is("--daemon-host", "-H") ||
                       is("--daemon-port", "-p") || is("--listen", "-l") || is("--port", "-P") ||
                       is("--max-upload") || is("--threads", "-j") || is("--daemon-connections") ||
                       is("--max-hits") ||
                       is("--search") || is("--timeout", "-t") || is("--align-method") || is("--static") || is("--lib") ||
                       is("--budget") || is("--read-seconds") || is("--idle-seconds") || is("--max-connections") ||
                       is("--allow-host") || is("--read-memory");
    if (!known) {
      // The test for an empty argument comes first and joins it to the arguments without a dash.
      error = arg.empty() || arg[0] != '-' ? "unexpected argument " + arg : "unknown option " + arg;
      return false;
    }
    // An empty value counts as missing. A leading dash is allowed, because --align-method takes
    // values such as -sw2.
    if (i + 1 >= argc || argv[i + 1][0] == '\0') {
      error = arg + " needs a value";
      return false;
    }
    // Steps over the value, so the loop's own increment lands on the next option.
    const char* value = argv[++i];
    // Reads value into out and, on failure, sets the message with the allowed range, so a caller
    // only has to return false.
    auto number = [&](uint64_t min, uint64_t max, uint64_t& out) {
      if (parseUnsigned(value, min, max, out)) return true;
      error = arg + " needs a number from " + std::to_string(min) + " to " + std::to_string(max);
      return false;
    };
    uint64_t n = 0;
    if (is("--names")) {
      options.namesFile = value;
    } else if (is("--db")) {
      options.dbFile = value;
    } else if (is("--entries-root")) {
      options.entriesRoot = value;
    } else if (is("--daemon-host", "-H")) {
      options.daemonHost = value;
    } else if (is("--daemon-port", "-p")) {
      // The number is only checked; the port is kept as the text given. Zero is refused here,
      // while --port accepts it to mean any free port.
      if (!number(1, 65535, n)) return false;
      options.daemonPort = value;
    } else if (is("--listen", "-l")) {
      options.listenHost = value;
    } else if (is("--port", "-P")) {
      if (!number(0, 65535, n)) return false;
      options.listenPort = static_cast<int>(n);
    } else if (is("--max-upload")) {
      // From 1 KiB to 1 GiB (1073741824 bytes).
      if (!number(1024, uint64_t{1} << 30, n)) return false;
      options.maxUploadBytes = static_cast<size_t>(n);
    } else if (is("--threads", "-j")) {
      if (!number(1, 256, n)) return false;
      options.threads = static_cast<unsigned>(n);
    } else if (is("--daemon-connections")) {
      if (!number(1, 16, n)) return false;
      options.daemonConnections = static_cast<unsigned>(n);
    } else if (is("--max-hits")) {
      if (!number(1, 100000, n)) return false;
      options.maxHits = static_cast<unsigned>(n);
    } else if (is("--timeout", "-t")) {
      if (!number(1, 86400, n)) return false;
      options.timeoutSeconds = static_cast<unsigned>(n);
    } else if (is("--budget")) {
      if (!number(1, 86400, n)) return false;
      options.budgetSeconds = static_cast<unsigned>(n);
    } else if (is("--read-seconds")) {
      if (!number(1, 3600, n)) return false;
      options.readSeconds = static_cast<unsigned>(n);
    } else if (is("--idle-seconds")) {
      if (!number(1, 3600, n)) return false;
      options.idleSeconds = static_cast<unsigned>(n);
    } else if (is("--max-connections")) {
      if (!number(16, 65536, n)) return false;
      options.maxConnections = static_cast<unsigned>(n);
    } else if (is("--read-memory")) {
      // From 1 MiB to 1 TiB. The upper bound needs the 64-bit operand, since shifting a 32-bit int
      // by 40 is undefined.
      if (!number(size_t{1} << 20, uint64_t{1} << 40, n)) return false;
      options.readMemory = static_cast<size_t>(n);
    } else if (is("--allow-host")) {
      options.allowedHosts.push_back(value);
    } else if (is("--search")) {
      const std::string mode = value;
      if (mode != "exhaustive" && mode != "prefiltered") {
        error = arg + " needs exhaustive or prefiltered";
        return false;
      }
      // The mode is one of the two words by now, so false means exhaustive, and a later --search
      // exhaustive undoes an earlier prefiltered.
      options.prefilter = mode == "prefiltered";
    } else if (is("--align-method")) {
      // The lookup serves only as a check; the name itself is stored. The message lists the
      // methods by hand and has to follow the table behind findProfileMethod.
      if (!findProfileMethod(value)) {
        error = arg + " needs one of -sw2, -sw1, -nw2, -nw1";
        return false;
      }
      options.alignMethod = value;
    } else if (is("--static")) {
      options.staticDir = value;
    } else {
      // Only --lib is left, given the list in known.
      options.libDir = value;
    }
  }
  // Tested after the loop because --names may stand anywhere on the line.
  if (options.namesFile.empty()) {
    error = "no --names file";
    return false;
  }
  return true;
}
