/*
 * Reads a folder into a map from relative path to file bytes and compares two such maps. Only
 * paths and contents count, so timestamps and empty folders make no difference.
 */
#include "Support/GameTrees.h"

#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

namespace qx::test {

std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

const std::set<std::string>& LauncherEntries() {
  static const std::set<std::string> entries = {
      "altv_launcher", "libpnxdiff.so",         "pnxrsync.so",  "DeltaMAX.so", "altivane", "altv_launcher.cfg",
      "altv_launcher.log", "altv_launcher.log.bak", "app_type.xml", "Updates",     "UpdatesData", "logs",
      "altv_launcher.lock"};
  return entries;
}

FileContents FilesBelow(const fs::path& root, const std::set<std::string>& skipped) {
  FileContents files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const fs::path relative = fs::relative(entry.path(), root);
    // Only the first path component is looked up: with "logs" skipped, logs/a.txt is left out
    // together with all below that folder, while data/logs/a.txt stays.
    if (skipped.count(relative.begin()->string()) != 0 || !entry.is_regular_file()) continue;
    files[relative.generic_string()] = ReadBytes(entry.path());
  }
  return files;
}

std::vector<std::string> Differences(const FileContents& a, const FileContents& b) {
  std::vector<std::string> paths;
  for (const auto& [path, bytes] : a) {
    const auto other = b.find(path);
    if (other == b.end() || other->second != bytes) paths.push_back(path);
  }
  // Paths of a that b lacks or holds differently are already in the list, so only those unknown to
  // a are added and no path appears twice.
  for (const auto& [path, bytes] : b)
    if (a.count(path) == 0) paths.push_back(path);
  return paths;
}

}  // namespace qx::test
