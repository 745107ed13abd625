/*
 * Searches the game folder on a worker thread and deletes leftovers in two passes: Walk collects
 * the paths, then Work removes them. The diff library's extension list is read before the walk,
 * because Walk compares file names with it. Without the library the list is empty and only the
 * suffix decides. A file that cannot be removed is logged and the rest go on.
 */
#include "Actions/Cleanup/ActionDeleteKillme.h"

#include <exception>

#include "Base/qxLog.h"
#include "Base/qxSafePath.h"
#include "Diff/PnxdiffModule.h"
#include "Platform/Errors.h"
#include "Platform/FileSystem.h"
#include "Platform/Process.h"

namespace {

constexpr std::wstring_view kKillmeSuffix = L".killme";

bool EndsWith(std::wstring_view text, std::wstring_view suffix) {
  // The length test must come first: for a shorter text the unsigned subtraction would wrap.
  return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The text after the name's last dot; empty when it has none.
std::wstring_view ExtensionOf(std::wstring_view name) {
  const std::size_t dot = name.rfind(L'.');
  return dot == std::wstring_view::npos ? std::wstring_view() : name.substr(dot + 1);
}

}  // namespace

ActionDeleteKillme::ActionDeleteKillme(const qx::String& name, const qx::String& gameFolder,
                                       const qx::String& diffFolder)
    : Action(name), pvt_diffFolder(diffFolder), pvt_root(gameFolder) {}

ActionDeleteKillme::~ActionDeleteKillme() { pvt_worker.StopAndWait(); }

void ActionDeleteKillme::OnRun() {
  if (!pvt_worker.IsStarted()) {
    pvt_worker.Start([this] { Work(); });
  }
  if (pvt_worker.Ended()) SetFinished();
}

std::vector<std::wstring> ActionDeleteKillme::DecodableExtensions() const {
  // The module lives only for this call, so the extensions are copied into strings of their own
  // before it goes.
  pnxdiff::PnxdiffModule module;
  if (!module.Load(pvt_diffFolder)) {
    Log(LOG_WARNING, qx::String::Format(L"Deleting .killme files: no diff library, diff files stay. [%s]",
                                        module.ErrorText()));
    return {};
  }
  int count = 0;
  const wchar_t** list = module.getValidDecodeExtList(&count);
  std::vector<std::wstring> extensions;
  // A null list gives no extensions, whatever the count says; null and empty items are dropped, so
  // a name without an extension matches nothing.
  for (int i = 0; list && i < count; ++i) {
    if (list[i] && *list[i]) extensions.emplace_back(list[i]);
  }
  return extensions;
}

void ActionDeleteKillme::Work() {
  qx::platform::LowerCurrentThreadPriority();
  try {
    if (pvt_root.empty()) return;
    pvt_extensions = DecodableExtensions();
    Walk(pvt_root);
    for (const qx::String& path : pvt_queue) {
      if (pvt_worker.StopRequested()) break;
      // Tested again by path right before the removal, since the folders may have changed since
      // the walk.
      if (!qx::utils::IsEntryInsideFolder(pvt_root, path)) continue;
      if (!qx::platform::RemoveFile(path)) {
        const std::uint32_t error = qx::platform::GetLastError();
        Log(LOG_INFO, qx::String::Format(L"Unable to delete killme file while cleanup task: [%s]. Reason: [%s] ", path,
                                         qx::platform::SystemErrorMessage(error)));
      }
    }
  } catch (const qx::SysException& e) {
    Log(LOG_WARNING, qx::String::Format(L"Deleting .killme files. [%s]", e.GetName()));
  } catch (const std::exception& e) {
    Log(LOG_WARNING, qx::String::Format(L"Deleting .killme files. [%s]", e.what()));
  } catch (...) {
    Log(LOG_WARNING, L"Deleting .killme files unexpected error");
  }
}

// Uses its own stack instead of recursion, so a deep tree costs heap and not call stack. The
// folder pushed last is listed first. A stop request ends the walk with the queue filled so far.
void ActionDeleteKillme::Walk(const qx::String& root) {
  using qx::platform::Directory;
  using qx::platform::EntryKind;
  struct Pending {
    Directory folder;
    qx::String path;
    bool inPackages;  // below res/packages
    int depth;        // 0 the root, 1 res, 2 res/packages
  };
  std::vector<Pending> pending;
  Directory top = Directory::Open(root);
  if (!top.IsOpen()) return;
  pending.push_back({std::move(top), root, false, 0});
  while (!pending.empty()) {
    Pending current = std::move(pending.back());
    pending.pop_back();
    std::vector<Directory::Entry> entries;
    if (!current.folder.List(entries)) continue;  // a folder that cannot be listed is skipped
    for (const Directory::Entry& entry : entries) {
      if (pvt_worker.StopRequested()) return;
      if (entry.name.empty() || entry.name[0] == L'.') continue;
      const qx::String path = current.path + L"/" + entry.name;
      if (entry.info.kind == EntryKind::Folder) {
        // The package folder is matched folder by folder, never by a text prefix.
        const bool packages = current.inPackages || (current.depth == 1 && entry.name == L"packages");
        // Under the root, "res" gets 1 and "packages" inside it gets 2, as does every folder below
        // that, through inPackages. A "packages" directly under the root, or a "res" deeper down,
        // gets 3 and so never opens the package rule.
        const int depth = current.depth == 0 && entry.name == L"res" ? 1 : (packages ? 2 : 3);
        // Opened through its parent's handle and the listed entry, not by the joined path, which
        // serves for the queue.
        Directory sub = current.folder.OpenFolder(entry);
        if (sub.IsOpen()) pending.push_back({std::move(sub), path, packages, depth});
        continue;
      }
      // Links and other special entries drop out here, and so do empty files, even with a matching
      // name.
      if (entry.info.kind != EntryKind::File || entry.info.size == 0) continue;
      bool doomed = EndsWith(entry.name, kKillmeSuffix);
      if (!doomed && current.inPackages) {
        const std::wstring_view extension = ExtensionOf(entry.name);
        // Exact, case-sensitive comparison without the dot: for "a.b.xyz" only a listed "xyz"
        // matches.
        for (const std::wstring& known : pvt_extensions) doomed = doomed || extension == known;
      }
      if (doomed) pvt_queue.push_back(path);
    }
  }
}
