// make_sample_game: builds a sample game in several versions and the update
// repository that update_service serves for it.
#include <charconv>
#include <iostream>
#include <string>

#include "SampleGame.h"

namespace {

// The defaults named in this text repeat those in Options and in main, so a change there needs one
// here: 4194304 is 4 << 20 and 1048576 is 1 << 20.
constexpr char kUsage[] =
    "usage: make_sample_game --output DIR [--service-url URL] [--versions N] [--size BYTES]\n"
    "                        [--volume-size BYTES] [--lang CODE] [--engines DIR] [--7z PROGRAM]\n"
    "                        [--client PROGRAM] [--updaters yes|no] [--changed-files N]\n"
    "                        [--piece-size BYTES]\n"
    "Makes in DIR:\n"
    "  repository/  what update_service --root serves: updates/<part>/<version>.xml (the update.xml of\n"
    "               the step from that version), updates/<part>/unknown.xml (the part's whole newest\n"
    "               version, for a part of unknown version) and updates/<part>/latest; patches/ (the 7z\n"
    "               volumes <part>_<from>_<to>.qxpkg.001, ..., <from> \"unknown\" for a whole version, and\n"
    "               a .torrent of each); originals/ (the check lists\n"
    "               altv_<version>_<part tag>.filelist.txt, the files and their .torrent files)\n"
    "  installed/   the game at its first version with the launcher's preferences (altv_launcher.cfg)\n"
    "  first_install/  a game folder before its first install: only the launcher's preferences,\n"
    "               naming no part's version (every part at unknown) and in install mode\n"
    "  expected/<version>/  the game as every version has it\n"
    "options:\n"
    "  --output DIR         the folder to fill (its repository/, installed/, first_install/ and expected/\n"
    "                       are replaced)\n"
    "  --service-url URL    the address update_service will answer on (default http://127.0.0.1:8765);\n"
    "                       update.xml, torrents and preferences point there\n"
    "  --versions N         how many versions, 2 or more (default 2)\n"
    "  --size BYTES         the game's size at its first version, about (default 4194304)\n"
    "  --volume-size BYTES  a package volume's size at most (default 1048576)\n"
    "  --lang CODE          the player's language (default en)\n"
    "  --engines DIR        the diff engine modules (default: those of this build)\n"
    "  --7z PROGRAM         the 7z program (default 7z, from Debian's p7zip-full)\n"
    "  --client PROGRAM     the game client shipped as \"altivane\" (default: this build's sample_client;\n"
    "                       an empty text ships none)\n"
    "  --updaters yes|no    yes: the client's last step carries two signed updater modules\n"
    "                       (qx_sample2_client_patch.so and qx_sample6_client_patch.so, each with its\n"
    "                       .sig), and the preferences the key they are signed with\n"
    "                       (updater_public_key); each module traces its work into\n"
    "                       updater_v2.log or updater_v6.log in the game folder (default no)\n"
    "  --changed-files N    N more files in the client part (\"data/chunks/chunk NNNN.pak\"), each changed at\n"
    "                       every step and brought by a difference file, together about --size bytes (default 0)\n"
    "  --piece-size BYTES   the piece size of the volumes' torrents, a power of two from 16384\n"
    "                       (default: libtorrent's choice for each volume's size)\n"
    "  --help               prints this text\n";

// Takes plain decimal digits only. A sign, a space, an empty text or a number beyond 64 bits fails
// in from_chars, and "12x" fails because parsing stops before the end. Since value may have been
// written even then, use it only when the result is true.
bool ToNumber(const std::string& text, std::uint64_t& value) {
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  return ec == std::errc() && ptr == end && !text.empty();
}

}  // namespace

// Returns 0 on success or after the help text, 1 when building fails and 2 for a wrong command
// line.
int main(int argc, char** argv) {
  sample_game::Options options;
  // These two defaults come from the build as macros; --engines and --client replace them.
  options.engineFolder = PNXDIFF_MODULE_DIR;
  options.clientProgram = SAMPLE_CLIENT_PATH;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Acts as soon as it is reached, so a wrong option before it is still reported first.
    if (arg == "--help") {
      std::cout << kUsage;
      return 0;
    }
    // Every other option takes a value, so a last word standing alone is an error even when it is
    // a known option.
    if (i + 1 >= argc) {
      std::cerr << "make_sample_game: unexpected \"" << arg << "\"\n" << kUsage;
      return 2;
    }
    // Takes the next word whatever it looks like: "--lang --help" sets the language to "--help".
    const std::string value = argv[++i];
    std::uint64_t number = 0;
    // Tried for every option, but only the numeric ones look at the result, so "--output 42" still
    // names a folder.
    const bool isNumber = ToNumber(value, number);
    if (arg == "--output") {
      options.output = value;
    } else if (arg == "--service-url" && value.rfind("http://127.0.0.1:", 0) == 0) {
      options.serviceUrl = value;
      while (!options.serviceUrl.empty() && options.serviceUrl.back() == '/') options.serviceUrl.pop_back();
    } else if (arg == "--versions" && isNumber && number >= 2 && number <= 1000) {
      // The range is tested before the cast, so the number fits an int. A value out of range
      // matches no branch and ends as a bad option.
      options.versions = static_cast<int>(number);
    } else if (arg == "--size" && isNumber) {
      options.size = number;
    } else if (arg == "--volume-size" && isNumber && number >= 1024 && number <= 0xFFFFFFFFull) {
      // The lower bound is the one MakeSampleGame checks, and the upper bound is the largest size
      // MakePackage accepts for a volume.
      options.volumeSize = number;
    } else if (arg == "--lang" && !value.empty()) {
      options.lang = value;
    } else if (arg == "--engines") {
      // Adds the closing slash that engineFolder is expected to have: "lib/engines" becomes
      // "lib/engines/". An empty value stays empty.
      options.engineFolder = value.empty() || value.back() == '/' ? value : value + "/";
    } else if (arg == "--7z") {
      options.sevenZip = value;
    } else if (arg == "--client") {
      // An empty value is allowed and means that no client program is shipped.
      options.clientProgram = value;
    } else if (arg == "--piece-size" && isNumber && number >= 16384 && number <= (1u << 30) &&
               (number & (number - 1)) == 0) {
      // A power of two shares no bit with the number below it: 16384 & 16383 is 0, while 24576 &
      // 24575 is 16384 and is refused. The upper bound of 1 << 30 fits the signed 32-bit field.
      options.pieceSize = static_cast<std::int32_t>(number);
    } else if (arg == "--changed-files" && isNumber && number <= 9999) {
      // At most 9999, so that the chunk names keep their four digits.
      options.changedFiles = static_cast<int>(number);
    } else if (arg == "--updaters" && (value == "yes" || value == "no")) {
      // "no" clears the folder again, so the last --updaters on the command line counts.
      options.updaterFolder = value == "yes" ? std::filesystem::path(SAMPLE_UPDATER_DIR) : std::filesystem::path();
    } else {
      // Reached by unknown options and by known ones whose value failed its test.
      std::cerr << "make_sample_game: bad option " << arg << " \"" << value << "\"\n" << kUsage;
      return 2;
    }
  }
  // Can only be checked after the loop, since the options may come in any order.
  if (options.output.empty()) {
    std::cerr << "make_sample_game: --output is required\n" << kUsage;
    return 2;
  }
  try {
    sample_game::MakeSampleGame(options);
  } catch (const std::exception& e) {
    std::cerr << "make_sample_game: " << e.what() << "\n";
    return 1;
  }
  // On success the folder is all that goes to standard output, and errors go to standard error, so
  // a script can read the path from there.
  std::cout << options.output.string() << "\n";
  return 0;
}
