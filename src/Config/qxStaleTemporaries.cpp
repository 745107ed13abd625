/*
 * Finds leftover temporary copies by their names and deletes them from the folders of the files
 * they belong to. RemoveStaleTemporaries takes the file lock once, lists the folder of each path
 * and removes the plain files that IsTemporaryOf accepts. FilesInSubfolders builds such paths for
 * a file name that recurs in several subfolders. The registry store's leftover takes a separate
 * way, through the store itself.
 */
#include "Config/qxStaleTemporaries.h"

#include <cwctype>

#include "Base/qxLog.h"
#include "Config/qxInfoFileLock.h"
#include "Platform/FileSystem.h"
#include "Platform/RegistryStore.h"
#include "Platform/Text.h"

namespace qx::utils {
namespace {

constexpr std::size_t kSuffixDigits = 8;

// The folder and the name of a path.
std::pair<String, String> SplitPath(const String& path) {
  // "a.txt" gives "." and "a.txt"; "/a.txt" keeps its root and gives "/" and "a.txt".
  const std::size_t slash = path.find_last_of(L"\\/");
  if (slash == std::wstring::npos) return {String(L"."), path};
  return {String(slash == 0 ? path.substr(0, 1) : path.substr(0, slash)), String(path.substr(slash + 1))};
}

void RemoveTemporariesOfSavedFiles(const std::vector<String>& paths) {
  // Held until the function returns, so it covers the listing and removal in all the folders.
  const InfoFileLock fileLock(0);
  if (!fileLock.IsHeld()) {
    Log(LOG_INFO, L"Another launcher is saving its files; temporary copies are left for the next start");
    return;
  }
  for (const String& path : paths) {
    const auto [folderPath, fileName] = SplitPath(path);
    // Opening refuses a folder that is a link, and entries are never followed.
    const platform::Directory folder = platform::Directory::Open(folderPath);
    std::vector<platform::Directory::Entry> entries;
    if (!folder.IsOpen() || !folder.List(entries)) continue;
    for (const platform::Directory::Entry& entry : entries) {
      if (entry.info.kind != platform::EntryKind::File || !IsTemporaryOf(String(entry.name), fileName)) continue;
      const String removed = folderPath + L"/" + String(entry.name);
      // Removal goes through the opened folder and the listed entry; the joined path serves only
      // the log.
      if (folder.RemoveFile(entry)) {
        Log(LOG_INFO, String::Format(L"Removed stale temporary file: '%s'", removed));
      } else {
        Log(LOG_WARNING, String::Format(L"Cannot remove stale temporary file: '%s'", removed));
      }
    }
  }
}

}  // namespace

// The exact length is tested first, which keeps the later index accesses in range. For "prefs.xml"
// it is 9 + 1 + 8 + 5 = 23, as in "prefs.xml.0a1B2c3D.temp"; hexadecimal digits of either case
// pass.
bool IsTemporaryOf(const String& name, const String& fileName) {
  static constexpr std::wstring_view kEnd = L".temp";
  const std::wstring_view text(name);
  if (fileName.empty() || text.size() != fileName.size() + 1 + kSuffixDigits + kEnd.size()) return false;
  if (text.substr(0, fileName.size()) != std::wstring_view(fileName) || text[fileName.size()] != L'.') return false;
  for (std::size_t i = 0; i < kSuffixDigits; ++i) {
    if (!std::iswxdigit(static_cast<wint_t>(text[fileName.size() + 1 + i]))) return false;
  }
  return text.substr(text.size() - kEnd.size()) == kEnd;
}

std::vector<String> FilesInSubfolders(const String& folder, const String& fileName) {
  std::vector<String> paths;
  // Opening refuses a folder that is a link; a link among the entries is no folder.
  const platform::Directory parent = platform::Directory::Open(folder);
  std::vector<platform::Directory::Entry> entries;
  if (!parent.IsOpen() || !parent.List(entries)) return paths;
  for (const platform::Directory::Entry& entry : entries) {
    if (entry.info.kind != platform::EntryKind::Folder) continue;
    // The path is added without checking that the file exists in that subfolder.
    paths.push_back(folder + L"/" + String(entry.name) + L"/" + fileName);
  }
  return paths;
}

void RemoveStaleTemporaries(const std::vector<String>& paths) { RemoveTemporariesOfSavedFiles(paths); }

void RemoveStaleRegistryTemporary() {
  const std::string removed = platform::RegistryStore().RemoveStaleTemporary();
  // An empty name means there is nothing to report.
  if (!removed.empty()) {
    Log(LOG_INFO, String::Format(L"Removed stale temporary file: '%s'", String(platform::FromSystemBytes(removed))));
  }
}

}  // namespace qx::utils
