/*
 * Decides whether a path stays below a folder. NormaliseRelativePath judges the text alone, while
 * the other two functions ask the file system and follow links. Those two compare whole path
 * components, so "/data/game2" does not count as inside "/data/game".
 */
#include "Base/qxSafePath.h"

#include <deque>
#include <filesystem>
#include <vector>
#include <system_error>

#include "Platform/Text.h"

namespace qx::utils {

bool NormaliseRelativePath(String& path) {
  // Done first so the checks below see one kind of separator; the path stays rewritten even when
  // it is refused.
  for (wchar_t& c : path) {
    if (c == L'\\') c = L'/';
  }
  if (path.empty() || path.front() == L'/') return false;
  // The system would read such a path only up to the NUL.
  if (path.find(L'\0') != std::wstring::npos) return false;
  if (path.size() >= 2 && path[1] == L':' &&
      ((path[0] >= L'A' && path[0] <= L'Z') || (path[0] >= L'a' && path[0] <= L'z'))) {
    return false;
  }
  bool onlyCurrentFolder = true;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find(L'/', start);
    if (end == std::wstring::npos) end = path.size();
    const std::wstring_view component(path.data() + start, end - start);
    // Only a whole component counts, so "a..b" passes.
    if (component == L"..") return false;
    // Empty and "." components name no entry; a path made only of them, such as "./.", is the
    // folder itself.
    if (!component.empty() && component != L".") onlyCurrentFolder = false;
    start = end + 1;
  }
  return !onlyCurrentFolder;
}

bool IsInsideFolder(const String& folder, const String& relative) {
  namespace fs = std::filesystem;
  std::error_code error;
  const fs::path root = fs::canonical(fs::path(platform::ToSystemBytes(folder)), error);
  if (error) return false;

  // Resolves the path the way the system would, link by link, without needing
  // the last component (or a link's target) to exist.
  std::deque<fs::path> pending;
  for (const fs::path& part : fs::path(platform::ToSystemBytes(relative))) pending.push_back(part);
  fs::path current = root;
  int links = 0;
  while (!pending.empty()) {
    const fs::path part = pending.front();
    pending.pop_front();
    if (part.empty() || part == "." || part == "/") continue;
    if (part == "..") {
      // Applied after earlier links were resolved, as the system does. Climbing above the root is
      // not refused here but judged by where the path ends.
      current = current.parent_path();
      continue;
    }
    const fs::path next = current / part;
    // A missing component is not a link either, so it is simply appended.
    if (!fs::is_symlink(fs::symlink_status(next, error))) {
      current = next;
      continue;
    }
    if (++links > 40) return false;  // a loop, as the system would refuse it
    const fs::path target = fs::read_symlink(next, error);
    if (error) return false;
    // An absolute target starts again at the file system's root; a relative one goes on from the
    // folder that holds the link.
    if (target.is_absolute()) current = target.root_path();
    std::vector<fs::path> parts(target.begin(), target.end());
    // Pushed in reverse, so the target's parts come off in order before the rest: with "b"
    // pending, a link to "x/y" leaves x, y, b.
    for (auto it = parts.rbegin(); it != parts.rend(); ++it) pending.push_front(*it);
  }
  const fs::path inside = current.lexically_relative(root);
  return !inside.empty() && inside != "." && *inside.begin() != "..";
}

bool IsEntryInsideFolder(const String& folder, const String& path) {
  namespace fs = std::filesystem;
  std::error_code error;
  const fs::path root = fs::canonical(fs::path(platform::ToSystemBytes(folder)), error);
  if (error || folder.empty()) return false;
  String trimmed = path;
  // With a trailing slash the file name below would be empty.
  trimmed.TrimRight(L"/");
  const fs::path entry(platform::ToSystemBytes(trimmed));
  if (!entry.is_absolute()) return false;
  const fs::path name = entry.filename();
  if (name.empty() || name == "." || name == "..") return false;
  // Only the parent is resolved, so it must exist, and a link as the entry is not followed.
  const fs::path parent = fs::canonical(entry.parent_path(), error);
  if (error) return false;
  const fs::path inside = parent.lexically_relative(root);
  // "." is accepted here because it means the entry lies directly in the folder.
  return !inside.empty() && (inside == "." || *inside.begin() != "..");
}

}  // namespace qx::utils
