#pragma once
// The work of one update, as each side did it: the volumes fetched, the packages
// unpacked and the difference files applied. The launcher's volumes come from the
// service's request log, the programs' from the update answers the launcher was
// given, asked again with the same queries.
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "Support/UpdateServiceProcess.h"

namespace bench_update {

struct UpdateWork {
  std::map<std::string, std::uint64_t> volumes;  // name -> its bytes, each volume once
  std::uint64_t fetchedBytes = 0;                // every body byte asked for, repeats included
  std::size_t unpackedFiles = 0;
  std::uint64_t unpackedBytes = 0;
  std::size_t diffs = 0;  // difference files applied (full copies by the diff library included)

  std::uint64_t VolumeBytes() const;
  // "N volumes, B MiB fetched; F files, U MiB unpacked; D difference files applied"
  std::string Describe() const;
  // Empty when both did the same work, else what differs.
  std::string DifferenceFrom(const UpdateWork& other) const;
};

// A volume an answer names: the package is its name up to ".qxpkg.".
struct AnsweredVolume {
  std::string name;
  std::string package;
  std::string url;
  std::uint64_t size = 0;
};

using Requests = std::vector<qx::test::UpdateServiceProcess::RequestRecord>;

// The update queries among the requests (path and query as sent), each once, in order.
std::vector<std::string> UpdateQueries(const Requests& requests);

// The most connections the service held open at once while the requests came, from
// what each request's line says (0 without requests).
std::int64_t MostConnectionsAtOnce(const Requests& requests);

// The volumes fetched among the requests: every GET of a file under /patches/ other
// than a torrent, with the bytes its range asked for (the whole file when none).
void CountFetched(const Requests& requests, const std::filesystem::path& patches, UpdateWork& work);

// The files (not folders) and bytes of the packages, from 7z's listing of each
// package's first volume (<package>.001 under patches).
void CountUnpacked(const std::vector<std::string>& packages, const std::filesystem::path& patches, UpdateWork& work);

// The volumes the answers (update.xml documents) name, each once, in the answers' order.
// Throws std::runtime_error when an answer cannot be read.
std::vector<AnsweredVolume> AnsweredVolumes(const std::vector<std::filesystem::path>& answers);

}  // namespace bench_update
