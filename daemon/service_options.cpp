/*
 * Turns the command line into a ServiceOptions, or into an error message for the first wrong word.
 * The parser walks argv once, splits "--name=value" words and passes numbers, times and addresses
 * through small checkers. Options are applied as they are met, so a repeated option keeps its last
 * value, and after a failure the structure still holds what was set before it. Nothing is opened
 * or started here; the result is plain data for the caller.
 */
#include "service_options.h"

#include <arpa/inet.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Succeeds when strtol consumes the whole text and the number lies in low..high; otherwise *value
// stays as it was. For a port "8080" passes, "8080x" stops at the x and fails, and "" fails
// because no digit was read. Both bounds must fit in an int, since the result is narrowed to one.
bool wholeNumber(const char* text, long low, long high, int* value) {
  // strtol reports overflow through errno but does not clear it on success, so a leftover value
  // would reject good input.
  errno = 0;
  char* end = nullptr;
  const long parsed = std::strtol(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || parsed < low || parsed > high) return false;
  *value = static_cast<int>(parsed);
  return true;
}

// Seconds, fractions allowed, as milliseconds (at least 1).
bool seconds(const char* text, int* ms) {
  errno = 0;
  char* end = nullptr;
  const double parsed = std::strtod(text, &end);
  // Written as !(parsed > 0) so that "nan", which strtod accepts, fails too. What passes is
  // rounded to milliseconds: 1.5 gives 1500, while 0.0004 rounds to 0 and is raised to 1.
  if (errno != 0 || end == text || *end != '\0' || !(parsed > 0) || parsed > 86400.0 * 365) return false;
  *ms = std::max(1, static_cast<int>(std::lround(parsed * 1000.0)));
  return true;
}

// inet_pton looks up no names, so "localhost" fails. The 16 bytes have room for an IPv6 address,
// the larger of the two, and are thrown away.
bool numericAddress(const std::string& text) {
  unsigned char bytes[16];
  return inet_pton(AF_INET, text.c_str(), bytes) == 1 || inet_pton(AF_INET6, text.c_str(), bytes) == 1;
}

}  // namespace

// The defaults quoted here are literals: keep them in step with the initialisers in ServiceOptions
// and ServiceLimits.
const char* serviceUsage() {
  return "Usage: qelSrv [OPTION]...\n"
         "Search daemon: answers top-N structure queries over TCP against the database\n"
         "\"qel-sw.db\" of its working directory. Started without options it detaches,\n"
         "listens on port 20000 of every interface and works in the current directory.\n"
         "\n"
         "  -d, --dir DIR               work in DIR (database, kernel, lock and logs)\n"
         "  -p, --port PORT             TCP port to listen on (default 20000)\n"
         "  -a, --address ADDRESS       numeric IPv4 or IPv6 address to listen on\n"
         "                              (default 0.0.0.0: every IPv4 interface)\n"
         "  -f, --foreground            do not fork or detach (for systemd and containers);\n"
         "                              still takes the lock and writes the logs\n"
         "      --index                 also serve the prefilter index \"qel-sw.db.idx\"\n"
         "                              (qelMkDB --index) for prefiltered searches; SIGHUP\n"
         "                              reloads it with the database\n"
         "      --max-connections N     open client connections at most (default 1000);\n"
         "                              further ones are closed at once\n"
         "      --request-seconds S     time from accept for the whole request (default 60)\n"
         "      --silence-seconds S     longest pause inside a request (default 30)\n"
         "      --response-seconds S    time for the client to read its response (default 30)\n"
         "  -h, --help                  print this help and exit\n"
         "  -V, --version               print the version and exit\n"
         "\n"
         "SIGHUP reloads \"qel-sw.db\" and \"QEL.cl\" without stopping the service; SIGTERM\n"
         "stops it. Exit status 1 when start-up fails, with the cause on standard error.\n";
}

bool parseServiceOptions(int argc, char** argv, ServiceOptions* options, std::string* error) {
  *options = ServiceOptions{};
  options->anyGiven = argc > 1;
  for (int k = 1; k < argc; ++k) {
    const std::string word = argv[k];
    std::string name = word, value;
    bool inlineValue = false;
    // The split is at the first '=', so "--dir=/a=b" gives the value "/a=b". Short options are not
    // split: "-p=8080" ends as an unknown option.
    if (word.rfind("--", 0) == 0 && word.find('=') != std::string::npos) {
      name = word.substr(0, word.find('='));
      value = word.substr(word.find('=') + 1);
      inlineValue = true;
    }
    // Without an inline value this advances the loop's own k, so that the consumed word is not
    // parsed again as an option.
    const auto takeValue = [&](std::string* into) {
      if (inlineValue) {
        *into = value;
        return true;
      }
      if (k + 1 >= argc) {
        *error = "option " + name + " needs a value";
        return false;
      }
      *into = argv[++k];
      return true;
    };
    const auto flag = [&](bool* into) {
      if (inlineValue) {
        *error = "option " + name + " takes no value";
        return false;
      }
      *into = true;
      return true;
    };
    std::string text;
    // Parsing goes on after --help or --version, so a wrong word behind them still fails the call.
    if (name == "-h" || name == "--help") {
      if (!flag(&options->help)) return false;
    } else if (name == "-V" || name == "--version") {
      if (!flag(&options->version)) return false;
    } else if (name == "-f" || name == "--foreground") {
      if (!flag(&options->foreground)) return false;
    } else if (name == "--index") {
      if (!flag(&options->index)) return false;
    } else if (name == "-d" || name == "--dir") {
      if (!takeValue(&options->directory)) return false;
      // An empty directory already means "stay where started", so an explicit "--dir=" is refused
      // instead of being mistaken for that default.
      if (options->directory.empty()) {
        *error = "option " + name + " needs a directory";
        return false;
      }
    } else if (name == "-p" || name == "--port") {
      if (!takeValue(&text)) return false;
      if (!wholeNumber(text.c_str(), 1, 65535, &options->port)) {
        *error = "port must be a number from 1 to 65535: " + text;
        return false;
      }
    } else if (name == "-a" || name == "--address") {
      if (!takeValue(&options->address)) return false;
      if (!numericAddress(options->address)) {
        *error = "not a numeric IPv4 or IPv6 address: " + options->address;
        return false;
      }
    } else if (name == "--max-connections") {
      if (!takeValue(&text)) return false;
      if (!wholeNumber(text.c_str(), 1, 1000000, &options->limits.maxConnections)) {
        *error = "--max-connections must be a number from 1 to 1000000: " + text;
        return false;
      }
    } else if (name == "--request-seconds" || name == "--silence-seconds" || name == "--response-seconds") {
      if (!takeValue(&text)) return false;
      // The enclosing test admits three names, so the last branch stands for --response-seconds; a
      // further name needs its own branch here.
      int* into = name == "--request-seconds"   ? &options->limits.requestMs
                  : name == "--silence-seconds" ? &options->limits.silenceMs
                                                : &options->limits.responseMs;
      if (!seconds(text.c_str(), into)) {
        *error = name + " must be a positive number of seconds: " + text;
        return false;
      }
    } else {
      *error = "unknown option: " + word;
      return false;
    }
  }
  return true;
}
