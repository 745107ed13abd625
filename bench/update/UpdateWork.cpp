/*
 * Tallies what an update fetched and unpacked, from the service's request log and 7z's listings of
 * the packages. CountFetched and CountUnpacked add to the UpdateWork they are given, so a separate
 * tally needs a fresh one; DifferenceFrom then compares two tallies. UpdateQueries picks the
 * queries to ask again out of the log, and AnsweredVolumes turns the saved answers into a list of
 * volumes. The count of difference files is only printed and compared here, so the caller has to
 * set it.
 */
#include "UpdateWork.h"

#include <pugixml.hpp>

#include "BenchSupport.h"

#include <algorithm>
#include <stdio.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <stdexcept>

namespace bench_update {

namespace fs = std::filesystem;

namespace {

// A double, so that the byte counts divided by it keep their fraction.
constexpr double kMiB = 1 << 20;

std::string UnescapeUrlPath(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // An escape needs two characters after the percent sign; a shorter tail is copied as it
    // stands. std::stoi throws when no hex digit follows.
    if (text[i] == '%' && i + 2 < text.size()) {
      out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace

std::uint64_t UpdateWork::VolumeBytes() const {
  std::uint64_t bytes = 0;
  for (const auto& [name, size] : volumes) bytes += size;
  return bytes;
}

std::string UpdateWork::Describe() const {
  char text[256];
  std::snprintf(text, sizeof text,
                "%zu volumes, %.1f MiB fetched (%.1f MiB asked for); %zu files, %.1f MiB unpacked; "
                "%zu difference files applied",
                volumes.size(), VolumeBytes() / kMiB, fetchedBytes / kMiB, unpackedFiles, unpackedBytes / kMiB, diffs);
  return text;
}

// "First" in the texts is this object, "second" is other. fetchedBytes is left out, so repeated or
// overlapping ranges do not make two runs unequal.
std::string UpdateWork::DifferenceFrom(const UpdateWork& other) const {
  std::string why;
  for (const auto& [name, size] : volumes)
    if (other.volumes.count(name) == 0) why += "only the first fetched " + name + "; ";
  for (const auto& [name, size] : other.volumes)
    if (volumes.count(name) == 0) why += "only the second fetched " + name + "; ";
  // Compared only when the names match, since a missing volume already explains a different sum.
  if (why.empty() && VolumeBytes() != other.VolumeBytes()) why += "the volumes' bytes differ; ";
  if (unpackedFiles != other.unpackedFiles) why += "the unpacked files differ in number; ";
  if (unpackedBytes != other.unpackedBytes) why += "the unpacked bytes differ; ";
  if (diffs != other.diffs) why += "the difference files applied differ in number; ";
  // Each reason ends in "; ", so the last two characters go.
  if (!why.empty()) why.resize(why.size() - 2);
  return why;
}

std::vector<std::string> UpdateQueries(const Requests& requests) {
  std::vector<std::string> queries;
  for (const auto& request : requests) {
    if (request.method != "GET" || request.target.rfind("/patch_info?", 0) != 0) continue;
    if (std::find(queries.begin(), queries.end(), request.target) == queries.end()) queries.push_back(request.target);
  }
  return queries;
}

std::int64_t MostConnectionsAtOnce(const Requests& requests) {
  std::int64_t most = 0;
  for (const auto& request : requests) most = std::max(most, request.open);
  return most;
}

void CountFetched(const Requests& requests, const fs::path& patches, UpdateWork& work) {
  const std::string prefix = "/patches/";
  for (const auto& request : requests) {
    if (request.method != "GET" || request.target.rfind(prefix, 0) != 0) continue;
    // Without a query string find gives npos, and the huge count that results makes substr run to
    // the end.
    const std::string name = UnescapeUrlPath(request.target.substr(prefix.size(), request.target.find('?') - prefix.size()));
    if (name.size() >= 8 && name.compare(name.size() - 8, 8, ".torrent") == 0) continue;
    std::error_code error;
    const std::uint64_t size = fs::file_size(patches / name, error);
    // A name with no file under patches counts as nothing fetched.
    if (error) continue;
    // Assigned rather than added: a volume of 100 bytes fetched whole twice stays 100 here, while
    // fetchedBytes grows by 200.
    work.volumes[name] = size;
    work.fetchedBytes += bench::RangeBytes(request.range, size);
  }
}

void CountUnpacked(const std::vector<std::string>& packages, const fs::path& patches, UpdateWork& work) {
  for (const std::string& package : packages) {
    const std::string command = "7z l -slt '" + (patches / (package + ".001")).string() + "' 2>/dev/null";
    std::FILE* listing = ::popen(command.c_str(), "r");
    if (listing == nullptr) throw std::runtime_error("cannot run " + command);
    std::string text;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, listing)) > 0;) text.append(buffer, n);
    // The output is read to its end first, so 7z is not cut off while writing; its exit status can
    // then be trusted to tell a failed listing.
    if (::pclose(listing) != 0) throw std::runtime_error(command + " failed");
    // The entries follow the line of dashes; a folder's attributes start with "D".
    std::istringstream lines(text.substr(std::min(text.size(), text.find("\n----------\n"))));
    // Holds the latest size until the entry's attributes line, which decides whether it counts:
    // "Size = 120" and then "Attributes = A" add one file and 120 bytes.
    std::uint64_t size = 0;
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind("Size = ", 0) == 0) size = std::stoull(line.substr(7));
      if (line.rfind("Attributes = ", 0) != 0 || line.rfind("Attributes = D", 0) == 0) continue;
      ++work.unpackedFiles;
      work.unpackedBytes += size;
    }
  }
}

std::vector<AnsweredVolume> AnsweredVolumes(const std::vector<fs::path>& answers) {
  std::vector<AnsweredVolume> volumes;
  std::set<std::string> seen;
  for (const fs::path& answer : answers) {
    pugi::xml_document document;
    if (!document.load_file(answer.c_str()))
      throw std::runtime_error("cannot read the update answer " + answer.string());
    // pugixml gives an empty node for a missing child, so an answer without items adds no volumes.
    for (const pugi::xml_node item : document.child("patch").child("content").children("item")) {
      AnsweredVolume volume;
      volume.name = item.child_value("name");
      volume.url = item.child_value("http");
      volume.size = std::stoull(item.child_value("size"));
      // "game.qxpkg.002" gives "game"; a name without the marker is kept whole.
      volume.package = volume.name.substr(0, volume.name.find(".qxpkg."));
      if (volume.name.empty() || volume.url.empty()) throw std::runtime_error("an item without a name or address");
      // The set copies the name before the volume is moved from. The first item of a name wins,
      // even if a later one has another address.
      if (seen.insert(volume.name).second) volumes.push_back(std::move(volume));
    }
  }
  return volumes;
}

}  // namespace bench_update
