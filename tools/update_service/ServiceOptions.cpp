/*
 * Turns the command line, and the config files it names, into a ServiceOptions, and prints the
 * help. One table drives it all: an entry holds an option's name, its argument's name, its help
 * text and the function that checks and stores the value, so parsing and help cannot drift apart.
 * ParseOptions and ApplyConfigFile only split text into name and value; both look the name up with
 * FindOption and pass the value to Apply. Options take effect in the order they are read, files
 * being read at the place where they are named, so a later value replaces an earlier one except
 * for redirects, which add up. Bad input ends in an OptionError.
 */
#include "ServiceOptions.h"

#include <charconv>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

namespace update_service {
namespace {

// A null argument makes the option a flag, which takes no following word from the command line. A
// null apply marks an option that Apply handles by reading a config file.
struct OptionInfo {
  const char* name;
  const char* argument;  // null for a flag
  const char* help;
  std::function<void(ServiceOptions&, const std::string&)> apply;
};

// Both limits are inclusive, and callers that cast the result to a narrower type rely on them: the
// port's 65535 just fits 16 bits. A leading minus is read, but a plus, blanks and trailing text
// such as "10s" are refused.
std::int64_t ToNumber(const std::string& name, const std::string& text, std::int64_t min, std::int64_t max) {
  std::int64_t value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  // An overflowing number is caught by ec, so value is compared with the limits only after a
  // complete read.
  if (ec != std::errc() || ptr != end || value < min || value > max)
    throw OptionError("--" + name + ": not a number from " + std::to_string(min) + " to " + std::to_string(max) +
                      ": \"" + text + "\"");
  return value;
}

// Checks the first character only; the text is returned as given, with or without a slash at the
// end.
std::string ToPathPrefix(const std::string& name, const std::string& text) {
  if (text.empty() || text[0] != '/') throw OptionError("--" + name + ": a path beginning with /: \"" + text + "\"");
  return text;
}

// Built once, on the first call, and kept until the process ends, so the references FindOption
// returns stay valid. The order of the entries is the order of the help text. A new option needs
// one entry here and a field to store into; the name repeated in a lambda serves only the error
// messages and has to be kept equal by hand.
const std::vector<OptionInfo>& Table() {
  static const std::vector<OptionInfo> table = {
      {"root", "DIR", "the folder to serve (required)",
       [](ServiceOptions& o, const std::string& v) { o.root = v; }},
      {"port", "N", "the port on 127.0.0.1; 0 picks a free one (default 0)",
       [](ServiceOptions& o, const std::string& v) { o.port = static_cast<std::uint16_t>(ToNumber("port", v, 0, 65535)); }},
      {"config", "FILE", "reads more options from FILE: one per line, \"name value\" or \"name = value\", # comments",
       nullptr},
      {"time-limit", "SECONDS", "stops after this many seconds (default 0: only when standard input ends)",
       [](ServiceOptions& o, const std::string& v) { o.timeLimitSeconds = ToNumber("time-limit", v, 0, 1000000000); }},
      {"stats-prefix", "PATH", "requests under PATH go to the statistics sink (default /stats/)",
       [](ServiceOptions& o, const std::string& v) { o.statsPrefix = ToPathPrefix("stats-prefix", v); }},
      {"query-path", "PATH", "the update query is asked under PATH (default /patch_info); see tools/README.md",
       [](ServiceOptions& o, const std::string& v) { o.queryPath = ToPathPrefix("query-path", v); }},
      {"stats-faults", nullptr, "the statistics requests see the faults below too (default: never)",
       [](ServiceOptions& o, const std::string&) { o.statsFaults = true; }},
      {"stats-file", "FILE", "appends every statistics request to FILE (default: none kept)",
       [](ServiceOptions& o, const std::string& v) { o.statsFile = v; }},
      {"request-log", "FILE", "appends \"METHOD TARGET CONNECTION OPEN RANGE\" for every request as it arrives to FILE: "
                               "its connection's number (1, 2, ... as accepted), the connections open then, its Range "
                               "(\"-\" when none)",
       [](ServiceOptions& o, const std::string& v) { o.requestLog = v; }},
      {"fault-prefix", "PATH", "the faults below touch only requests under PATH (default /)",
       [](ServiceOptions& o, const std::string& v) { o.faults.prefix = ToPathPrefix("fault-prefix", v); }},
      {"fault-suffix", "TEXT", "...and whose path ends with TEXT, for example .torrent (default: any)",
       [](ServiceOptions& o, const std::string& v) { o.faults.suffix = v; }},
      {"fault-method", "METHOD", "...and asked with METHOD, for example HEAD (default: any)",
       [](ServiceOptions& o, const std::string& v) { o.faults.method = v; }},
      {"fault-query", "NAME=VALUE", "...and whose query holds that parameter, for example _idx=1 (default: any)",
       [](ServiceOptions& o, const std::string& v) {
         // An '&' is refused because the query is searched one '&'-separated parameter at a time,
         // so a value spanning two could not match.
         if (v.find('=') == std::string::npos || v.find('&') != std::string::npos)
           throw OptionError("--fault-query: one NAME=VALUE expected: \"" + v + "\"");
         o.faults.query = v;
       }},
      {"fault-web-seeds", nullptr, "...and that come from a web seed (as --corrupt-every tells them)",
       [](ServiceOptions& o, const std::string&) { o.faults.webSeedsOnly = true; }},
      {"fail-status", "CODE", "answers CODE (for example 500 or 503) instead of the resource",
       [](ServiceOptions& o, const std::string& v) { o.faults.failStatus = static_cast<int>(ToNumber("fail-status", v, 100, 599)); }},
      {"fail-first", "N", "...for the first N requests (default 0: every request)",
       [](ServiceOptions& o, const std::string& v) { o.faults.failFirst = static_cast<int>(ToNumber("fail-first", v, 0, 1000000)); }},
      {"retry-after", "SECONDS", "...with a Retry-After field of SECONDS (default: none)",
       [](ServiceOptions& o, const std::string& v) { o.faults.retryAfter = ToNumber("retry-after", v, 0, 1000000000); }},
      {"drop-after", "BYTES", "closes the connection after BYTES of a response body",
       [](ServiceOptions& o, const std::string& v) { o.faults.dropAfter = ToNumber("drop-after", v, 0, INT64_MAX); }},
      {"drop-first", "N", "...in the first N responses with a body (default 1; 0: every one)",
       [](ServiceOptions& o, const std::string& v) { o.faults.dropFirst = static_cast<int>(ToNumber("drop-first", v, 0, 1000000)); }},
      {"drop-hold", nullptr, "...then holds the connection open, sending nothing, until the client goes",
       [](ServiceOptions& o, const std::string&) { o.faults.dropHold = true; }},
      {"stall", nullptr, "reads each request and then sends nothing until the client goes",
       [](ServiceOptions& o, const std::string&) { o.faults.stall = true; }},
      {"delay", "MS", "waits MS milliseconds before each answer, as a distant service does (default 0)",
       [](ServiceOptions& o, const std::string& v) { o.faults.delayMs = ToNumber("delay", v, 0, 3600000); }},
      {"close-first", "N", "reads the first N requests and closes their connections without an answer (0: every one)",
       [](ServiceOptions& o, const std::string& v) { o.faults.closeFirst = static_cast<int>(ToNumber("close-first", v, 0, 1000000)); }},
      {"rate", "BYTES", "sends bodies at most BYTES per second",
       [](ServiceOptions& o, const std::string& v) { o.faults.rate = ToNumber("rate", v, 1, INT64_MAX); }},
      {"ignore-range", nullptr, "answers Range requests with 200 and the whole file",
       [](ServiceOptions& o, const std::string&) { o.faults.ignoreRange = true; }},
      {"corrupt-every", "N", "alters every Nth byte of the file (offsets N-1, 2N-1, ...) in answers to web seeds: "
                             "requests with a seed=/_idx= query, or on a connection whose client named itself "
                             "libtorrent; other requests get the file as it is",
       [](ServiceOptions& o, const std::string& v) { o.faults.corruptEvery = ToNumber("corrupt-every", v, 1, INT64_MAX); }},
      {"length-delta", "N", "announces a Content-Length N bytes off (N may be negative), sends the real body, then closes",
       [](ServiceOptions& o, const std::string& v) { o.faults.lengthDelta = ToNumber("length-delta", v, INT32_MIN, INT32_MAX); }},
      {"range-shift", "N", "answers a Range request with the bytes asked for under a Content-Range N bytes off "
                           "(N may be negative)",
       [](ServiceOptions& o, const std::string& v) { o.faults.rangeShift = ToNumber("range-shift", v, INT32_MIN, INT32_MAX); }},
      {"short-body", "N", "announces a Content-Length N bytes short of the body and sends only that many bytes; "
                          "the connection stays open for the next request",
       [](ServiceOptions& o, const std::string& v) { o.faults.shortBody = ToNumber("short-body", v, 1, INT32_MAX); }},
      {"no-length", nullptr, "sends bodies without Content-Length and closes the connection after them",
       [](ServiceOptions& o, const std::string&) { o.faults.noLength = true; }},
      {"endless", nullptr, "sends bodies without Content-Length and then filler bytes until the client goes "
                           "(with --rate: a drip that never ends)",
       [](ServiceOptions& o, const std::string&) { o.faults.endless = true; }},
      {"redirect", "FROM=TO", "answers 302 for paths under FROM, to TO followed by the rest of the path (repeatable)",
       [](ServiceOptions& o, const std::string& v) {
         // The first '=' separates the two, so TO may hold more of them: "/a=/b?x=1" gives "/a"
         // and "/b?x=1". FROM cannot contain one.
         const auto eq = v.find('=');
         if (eq == std::string::npos) throw OptionError("--redirect: FROM=TO expected: \"" + v + "\"");
         // Only FROM has to begin with a slash; TO is kept unchecked, so it may also name another
         // host. Each use appends, which is what makes the option repeatable.
         o.faults.redirects.push_back({ToPathPrefix("redirect", v.substr(0, eq)), v.substr(eq + 1)});
       }},
      {"help", nullptr, "prints this text", [](ServiceOptions& o, const std::string&) { o.help = true; }},
  };
  return table;
}

// Names are compared whole and without the leading dashes, so abbreviations are unknown options.
// It throws instead of returning nothing, and callers need no check.
const OptionInfo& FindOption(const std::string& name) {
  for (const OptionInfo& info : Table())
    if (name == info.name) return info;
  throw OptionError("unknown option: " + name);
}

// The carriage return counts as blank so that config files with CRLF line ends read the same:
// getline removes only the newline. Text of blanks alone gives an empty string.
std::string Trim(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

// Declared ahead because Apply and ApplyConfigFile call each other when a config file names
// another.
void ApplyConfigFile(ServiceOptions& options, const std::string& path, int depth);

// The depth is the number of config files being read around this option: 0 for the command line.
// It is passed along here because the apply functions have no parameter for it.
void Apply(ServiceOptions& options, const OptionInfo& info, const std::string& value, int depth) {
  if (info.apply) {
    info.apply(options, value);
  } else {
    ApplyConfigFile(options, value, depth + 1);
  }
}

// Applies the lines one by one, so a config line in the middle takes in the other file's options
// before the lines after it. The path is opened as written: a relative one starts from the working
// directory, not from the folder of the file that names it.
void ApplyConfigFile(ServiceOptions& options, const std::string& path, int depth) {
  // A file named on the command line has depth 1, so eight levels can nest. A file that includes
  // itself is read eight times and stopped at the ninth, before the recursion can run away.
  if (depth > 8) throw OptionError("--config: files include each other: " + path);
  std::ifstream in(path);
  if (!in) throw OptionError("--config: cannot read " + path);
  std::string line;
  while (std::getline(in, line)) {
    // A '#' begins a comment anywhere in the line, even inside a value: "root /srv/a#b" sets
    // "/srv/a". Without one, find gives npos and the whole line is kept.
    line = Trim(line.substr(0, line.find('#')));
    if (line.empty()) continue;
    // The name ends at the first blank or '=', whichever comes first. For "port = 8080" the name
    // is "port" and the trimmed rest is "= 8080".
    const auto split = line.find_first_of(" \t=");
    const std::string name = line.substr(0, split);
    std::string value = split == std::string::npos ? std::string() : Trim(line.substr(split));
    // Drops a single separating '=', after which "= 8080" becomes "8080". Later ones belong to the
    // value, so "redirect = /a=/b" keeps "/a=/b".
    if (!value.empty() && value[0] == '=') value = Trim(value.substr(1));
    const OptionInfo& info = FindOption(name);
    // A value must stand on the same line; the next line is never taken for it.
    if (info.argument && value.empty()) throw OptionError(path + ": " + name + " needs " + info.argument);
    Apply(options, info, value, depth);
  }
}

}  // namespace

// Reads from left to right, so an option after --config overrides the file and one before it is
// overridden by the file. The result is returned only when everything was accepted.
ServiceOptions ParseOptions(const std::vector<std::string>& args) {
  ServiceOptions options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg.rfind("--", 0) != 0) throw OptionError("unexpected argument: " + arg);
    std::string name = arg.substr(2);
    std::string value;
    bool hasValue = false;
    // Splits "--name=value" at the first '=', so "--redirect=/a=/b" passes "/a=/b" on whole.
    if (const auto eq = name.find('='); eq != std::string::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
      hasValue = true;
    }
    const OptionInfo& info = FindOption(name);
    // hasValue is kept apart from value so that "--name=" counts as a given, empty value and does
    // not swallow the next argument.
    if (info.argument && !hasValue) {
      if (i + 1 >= args.size()) throw OptionError("--" + name + " needs " + info.argument);
      // The next argument is taken whatever it looks like, which lets "--length-delta -5" work
      // although the value begins with a dash.
      value = args[++i];
    }
    Apply(options, info, value, 0);
  }
  // Checked after the loop because the root may come from a config file or from the last argument.
  // With --help no root is needed, but the other arguments must still be valid.
  if (!options.help && options.root.empty()) throw OptionError("--root is required");
  return options;
}

// The usage text is fixed and has to be kept in step with the service by hand; the list of options
// follows from the table.
std::string OptionsHelp() {
  std::ostringstream out;
  out << "usage: update_service --root DIR [--port N] [options]\n"
         "Serves DIR over HTTP/1.1 on 127.0.0.1 (GET and HEAD with Range), answers the update\n"
         "query from the update.xml files DIR holds (DIR/updates/<part>/<version>.xml, the step\n"
         "from that installed version, unknown.xml for a part at \"unknown\"; DIR/updates/<part>/latest,\n"
         "the newest version), records\n"
         "statistics requests, and shows the faults it is told to. Prints \"listening on 127.0.0.1:PORT\" first;\n"
         "stops when its standard input ends or its time limit passes, and then prints\n"
         "\"most connections at once: N\", the most connections it held open at one time.\n\noptions:\n";
  for (const OptionInfo& info : Table()) {
    std::string left = std::string("--") + info.name;
    if (info.argument) left += std::string(" ") + info.argument;
    // Pads the left column to 22 characters: "--port N" has 8 and gets 14 spaces. A longer one
    // such as "--fault-query NAME=VALUE", with 24, gets one space; the test also keeps the
    // unsigned subtraction from wrapping.
    out << "  " << left << std::string(left.size() < 22 ? 22 - left.size() : 1, ' ') << info.help << '\n';
  }
  return out.str();
}

}  // namespace update_service
