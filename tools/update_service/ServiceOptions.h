#pragma once
// What one run of the service does: the folder it serves, where it listens,
// where statistics go, and which faults it shows. Read from the command line
// and from optional config files holding the same options.
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace update_service {

struct Redirect {
  std::string from;  // a path prefix
  std::string to;    // replaces the prefix in the Location
};

struct FaultOptions {
  std::string prefix = "/";  // only requests under this path see the faults
  std::string suffix;        // ...and whose path ends with this
  std::string method;        // ...and asked with this method (empty: any)
  std::string query;         // ...and whose query holds this parameter, "name=value" (empty: any)
  bool webSeedsOnly = false;  // ...and that come from a web seed (see IsWebSeedRequest)
  int failStatus = 0;        // answer this status instead of the resource
  int failFirst = 0;         // ...for this many requests (0: every one)
  std::int64_t retryAfter = -1;  // ...with a Retry-After of this many seconds (-1: none)
  std::int64_t dropAfter = -1;  // close the connection after this many body bytes
  int dropFirst = 1;            // ...in this many responses (0: every one)
  bool dropHold = false;        // ...and hold the connection open, sending nothing, instead of closing it
  bool stall = false;           // read the request, then send nothing
  std::int64_t delayMs = 0;     // wait this long before answering (0: answer at once)
  int closeFirst = -1;          // close without an answer this many requests (0: every one; -1: none)
  std::int64_t rate = 0;        // body bytes per second (0: as fast as possible)
  bool ignoreRange = false;     // answer Range requests with 200 and the whole file
  std::int64_t lengthDelta = 0;  // announce Content-Length off by this much
  std::int64_t rangeShift = 0;   // announce a range's Content-Range this many bytes off
  bool noLength = false;         // no Content-Length: the end of the body is the close
  std::int64_t shortBody = 0;    // announce and send this many bytes fewer than the body (the connection stays)
  bool endless = false;          // no Content-Length, and filler after the body until the client goes
  // Web-seed answers only: every Nth byte of the file (by its offset) goes out
  // altered (0: none). Plain downloads of the same file stay right.
  std::int64_t corruptEvery = 0;
  std::vector<Redirect> redirects;
};

struct ServiceOptions {
  std::filesystem::path root;
  std::uint16_t port = 0;
  std::int64_t timeLimitSeconds = 0;
  std::string statsPrefix = "/stats/";
  std::string queryPath = "/patch_info";
  bool statsFaults = false;  // the statistics requests see the faults too
  std::filesystem::path statsFile;
  std::filesystem::path requestLog;  // every request's line, as it arrives
  FaultOptions faults;
  bool help = false;
};

class OptionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Parses the arguments (without the program name); throws OptionError.
ServiceOptions ParseOptions(const std::vector<std::string>& args);

// The text that --help prints.
std::string OptionsHelp();

}  // namespace update_service
