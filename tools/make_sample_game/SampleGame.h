#pragma once
// Builds a sample game and the update repository for it: the game in several
// versions, and for every part and version step a multi-volume 7z package of
// bin-diffs, full copies, new files and a service file, the torrents of its
// volumes, the update.xml answers, the check lists and the originals; for every
// part also the whole newest version, the answer for a part of unknown version.
// Also lays down the installed first version with the launcher's preferences,
// the preferences of a first install, and the expected tree of every version.
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace sample_game {

struct Options {
  std::filesystem::path output;                    // gets repository/, installed/, first_install/, expected/<version>/
  std::string serviceUrl = "http://127.0.0.1:8765";  // where update_service will serve output/repository
  int versions = 2;                                // 2 or more
  std::uint64_t size = 4 << 20;                    // bytes of the first version, about
  std::uint64_t volumeSize = 1 << 20;              // bytes of a package volume, at most
  std::string lang = "en";
  std::filesystem::path engineFolder;              // the diff engine modules (with its trailing "/")
  std::string sevenZip = "7z";                     // the 7z program, found on PATH unless a path
  std::filesystem::path clientProgram;             // shipped as the client ("altivane") in every version; none when empty
  // Where the sample updater modules lie; empty: the game has none. With them, the
  // last client step carries two signed modules (interface versions 2 and 6) and
  // the preferences the publisher key they are signed with.
  std::filesystem::path updaterFolder;
  // More files in the client part, "data/chunks/chunk <n>.pak", each changed at every
  // step and reaching the game as a difference file; together about as large as size.
  int changedFiles = 0;
  // The piece size of the volumes' torrents; 0: libtorrent's choice.
  std::int32_t pieceSize = 0;
};

class SampleGameError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// "1.0.0.<number>", number counted from 1.
std::string VersionName(int number);

// The methods the packages' difference files use, in the order they are given
// out to the changed files ("pnxfc" is the full copy the diff library applies).
const std::vector<std::string>& DiffMethods();

// Throws SampleGameError.
void MakeSampleGame(const Options& options);

// Packs every entry of folder into the multi-volume, non-solid 7z archive
// <archive>.001, <archive>.002, ... of options.volumeSize bytes each, the way the
// repository's packages are made. Throws SampleGameError.
void PackFolder(const Options& options, const std::filesystem::path& folder, const std::filesystem::path& archive);

// What a URL cannot hold as it stands, %-escaped ("/" is kept).
std::string EscapeUrlPath(const std::string& path);

// The Adler-32 checksum of a file's whole content, as zlib computes it.
std::uint32_t FileAdler32(const std::filesystem::path& file);

}  // namespace sample_game
