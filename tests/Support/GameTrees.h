#pragma once
// Whole game folders as the update tests compare them: every regular file by its
// path relative to the folder, with its content.
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace qx::test {

using FileContents = std::map<std::string, std::string>;

std::string ReadBytes(const std::filesystem::path& path);
// Creates the parent folders first.
void WriteBytes(const std::filesystem::path& path, const std::string& bytes);

// What the launcher keeps in a game folder beside the game itself (first path components).
const std::set<std::string>& LauncherEntries();

// The regular files below root, those whose first path component is in skipped left out.
FileContents FilesBelow(const std::filesystem::path& root, const std::set<std::string>& skipped);
// The game's files, the launcher's own left out.
inline FileContents GameTree(const std::filesystem::path& root) { return FilesBelow(root, LauncherEntries()); }

// The paths whose content differs between two trees (missing on either side counts).
std::vector<std::string> Differences(const FileContents& a, const FileContents& b);

}  // namespace qx::test
