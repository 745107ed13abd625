/*
 * Creates, copies, moves, deletes and scans whole folder trees, and prepares the launcher's own
 * paths. The walks are recursive: each level lists its folder once, works on the entries through
 * the open handle, and opens subfolders through their parent. A false from the callback unwinds
 * all levels and leaves finished work in place. A move is a copy walk that moves the files and
 * then deletes the emptied source with the delete walk. The *Safe functions add retries with
 * pauses, and the clean-up walk retires files through KillFileSafe instead of removing them
 * directly.
 */
#include "Base/qxFolderOps.h"

#include <vector>

#include "Base/qxFileOpsInternal.h"
#include "Base/qxLog.h"
#include "Base/qxUniqueNames.h"
#include "Platform/Errors.h"
#include "Platform/File.h"
#include "Platform/FileSystem.h"
#include "Platform/System.h"
#include "Platform/Text.h"
#include "Platform/Time.h"

namespace qx::utils {

using namespace fileops;

namespace {

using platform::Directory;
using platform::EntryKind;

// Counts attempts, not retries: the first try is included, which is why the log line speaks of 5.
constexpr std::uint32_t kCreateAttempts = 6;
constexpr std::uint32_t kRemoveAttempts = 6;

[[noreturn]] void ThrowFo(SYS_FILE_OPERATION operation, const String& source, const wchar_t* destination) {
  // Takes the last error at the moment of the call, so it must directly follow the step that
  // failed.
  QX_THROW_SYS_FO(platform::GetLastError(), operation, source.c_str(), destination);
}

// Opens the top of a walk, or a subfolder through its parent's handle.
Directory OpenFolder(const Directory* parent, const Directory::Entry* entry, const String& path) {
  // Parent and entry are both null at the top of a walk and both set below it; the path then
  // serves for messages and reports.
  return parent ? parent->OpenFolder(*entry) : Directory::Open(path);
}

// A nested step's failure travels on as a plain system exception, without the nested
// step's operation and paths.
template <typename F>
bool Nested(F step) {
  try {
    return step();
  } catch (const SysException& e) {
    // The copy keeps only the error number, text and throwing site. Further levels of nesting copy
    // it again without losing more.
    throw SysException(e);
  }
}

bool DeleteTree(const Directory* parent, const Directory::Entry* entry, const String& path,
                const SYS_FILE_CALLBACK& callback) {
  {
    // The inner block closes this handle and drops the list before the folder itself is removed.
    const Directory folder = OpenFolder(parent, entry, path);
    std::vector<Directory::Entry> entries;
    // A folder that can't be opened or listed is not an error yet. The removal below is still
    // tried, and its failure is the one thrown.
    if (folder.IsOpen() && folder.List(entries)) {
      // Points into entries, so that vector must not change until the second loop is done.
      std::vector<const Directory::Entry*> pending;
      for (const Directory::Entry& e : entries) {
        const String child = Join(path, e.name);
        // Done for subfolders too, since their contents are removed next.
        if (!folder.MakeWritable(e)) ThrowFo(SYS_FO_DELETE_FOLDER, child, nullptr);
        if (e.info.kind == EntryKind::Folder) {
          pending.push_back(&e);
          continue;
        }
        if (!folder.RemoveFile(e)) ThrowFo(SYS_FO_DELETE_FOLDER, child, nullptr);
        if (!Report(callback, SYS_FO_DELETE_FILE, child, nullptr)) return false;
      }
      // Subfolders come after all files of this level. Each call removes its subfolder as well, so
      // this folder should be empty by the removal step.
      for (const Directory::Entry* e : pending) {
        if (!DeleteTree(&folder, e, Join(path, e->name), callback)) return false;
      }
    }
  }
  const bool removed = parent ? parent->RemoveFolder(*entry) : platform::RemoveFolder(path);
  if (!removed) ThrowFo(SYS_FO_DELETE_FILE, path, nullptr);
  return Report(callback, SYS_FO_DELETE_FOLDER, path, nullptr);
}

// Copies (or moves) the folder at path into destinationParent.
bool CopyTree(const Directory* parent, const Directory::Entry* entry, const String& path,
              const String& destinationParent, bool move, const SYS_FILE_CALLBACK& callback) {
  const SYS_FILE_OPERATION operation = move ? SYS_FO_MOVE_FILE : SYS_FO_COPY_FILE;
  // The separator also makes a stripped root work: an empty parent and the folder "b" give "/b".
  const String parentWithSeparator = destinationParent + L"/";
  const Directory folder = OpenFolder(parent, entry, path);
  std::vector<Directory::Entry> entries;
  // The list is taken before the destination exists, so copying "a" into itself doesn't meet the
  // new "a/a" in this list.
  if (!folder.IsOpen() || !folder.List(entries)) ThrowFo(operation, path, parentWithSeparator.c_str());

  const String destination = parentWithSeparator + NameOf(path);
  // An existing destination folder is accepted, so the copied tree merges into it.
  if (!Nested([&] { return SysCreateComplexFolder(destination, callback); })) return false;

  for (const Directory::Entry& e : entries) {
    const String child = Join(path, e.name);
    if (e.info.kind == EntryKind::Folder) {
      // The child gets this level's destination as its parent and appends its own name there.
      if (!Nested([&] { return CopyTree(&folder, &e, child, destination, move, callback); })) return false;
      continue;
    }
    const String target = Join(destination, e.name);
    const String temp = target + MakeTempName();
    if (move) {
      // The source entry is made writable before it is moved, as SysMoveFile does for a single
      // file.
      if (!folder.MakeWritable(e) || !folder.MoveTo(e, target, temp, nullptr)) ThrowFo(operation, child, target);
    } else if (!folder.CopyTo(e, target, temp, nullptr)) {
      ThrowFo(operation, child, target);
    }
    if (!Report(callback, operation, child, target)) return false;
  }
  if (!move) return true;
  // The files have moved and each subfolder was deleted by its own recursive call, so normally
  // just the empty folder is left. A move therefore also sends folder deletion reports to the
  // callback.
  return DeleteTree(parent, entry, path, callback);
}

bool ScanTree(const Directory& folder, const String& path, const SYS_FILE_CALLBACK& callback) {
  std::vector<Directory::Entry> entries;
  if (!folder.List(entries)) ThrowFo(SYS_FO_SCAN, path, nullptr);
  for (const Directory::Entry& e : entries) {
    const String child = Join(path, e.name);
    // An entry is reported before its contents, so the callback sees a folder ahead of what is in
    // it.
    if (!Report(callback, SYS_FO_SCAN, child, nullptr)) return false;
    // A link has its own kind and is reported but not followed, so a link back up the tree can't
    // make the walk endless.
    if (e.info.kind != EntryKind::Folder) continue;
    const bool goOn = Nested([&] {
      const Directory sub = folder.OpenFolder(e);
      if (!sub.IsOpen()) ThrowFo(SYS_FO_SCAN, child, nullptr);
      return ScanTree(sub, child, callback);
    });
    if (!goOn) return false;
  }
  return true;
}

bool IsSeparator(wchar_t c) { return c == L'/' || c == L'\\'; }

}  // namespace

bool SysCreateComplexFolder(const wchar_t* path, const SYS_FILE_CALLBACK& callback) {
  const String full = Strip(path);
  // Cutting "/a" at its separator leaves an empty string, which means the root only when the path
  // began with a separator.
  const bool fromRoot = path != nullptr && IsSeparator(path[0]);
  std::size_t mark = full.size();
  String working = full;
  // Walks up until a level can be created or already exists, then the second loop walks down. With
  // only "a" present, "a/b/c/d" and "a/b/c" fail, "a/b" is created, and the way down adds "a/b/c"
  // and "a/b/c/d".
  for (;;) {
    if (working.empty() && fromRoot) break;  // the root always exists
    if (platform::CreateFolder(working)) {
      if (!Report(callback, SYS_FO_CREATE_FOLDER, working, nullptr)) return false;
      break;
    }
    const std::uint32_t error = platform::GetLastError();
    if (error == platform::ERROR_ALREADY_EXISTS) {
      const platform::PathInfo there = platform::QueryPath(working);  // a link to a folder is a folder here
      if (there.exists && there.isDirectory) break;
      // A file, or a link that leads nowhere: no folder can be made here.
      QX_THROW_SYS_FO(platform::ERROR_ALREADY_EXISTS, SYS_FO_CREATE_FOLDER, working.c_str(), nullptr);
    }
    if (error == platform::ERROR_FILENAME_EXCED_RANGE)
      QX_THROW_SYS_FO(platform::ERROR_FILENAME_EXCED_RANGE, SYS_FO_CREATE_FOLDER, working.c_str(), nullptr);
    // Any other error may just mean that the parent is missing, so the next level up is tried. A
    // lasting cause, such as a denied access, shows up again on the way down and is thrown there.
    const std::size_t cut = working.find_last_of(L"\\/");
    if (cut == std::wstring::npos) QX_THROW_SYS_FO(error, SYS_FO_CREATE_FOLDER, working.c_str(), nullptr);
    mark = cut;
    working.resize(cut);
  }
  // mark is the length of the part that exists; each round extends it to the next separator or the
  // end.
  while (mark < full.size()) {
    std::size_t next = full.find_first_of(L"\\/", mark + 1);
    if (next == std::wstring::npos) next = full.size();
    // With "a//b" and mark at 1, the next separator is at 2, so that level has no name and is
    // skipped; the next round creates "a//b".
    const bool emptyLevel = next == mark + 1;  // a doubled separator
    mark = next;
    if (emptyLevel) continue;
    const String level(full.substr(0, mark));
    if (!platform::CreateFolder(level)) ThrowFo(SYS_FO_CREATE_FOLDER, level, nullptr);
    if (!Report(callback, SYS_FO_CREATE_FOLDER, level, nullptr)) return false;
  }
  return true;
}

bool SysDeleteComplexFolder(const wchar_t* path, const SYS_FILE_CALLBACK& callback) {
  return DeleteTree(nullptr, nullptr, Strip(path), callback);
}

bool SysCopyComplexFolder(const wchar_t* source, const wchar_t* destinationParent,
                          const SYS_FILE_CALLBACK& callback) {
  return CopyTree(nullptr, nullptr, Strip(source), Strip(destinationParent), false, callback);
}

bool SysMoveComplexFolder(const wchar_t* source, const wchar_t* destinationParent,
                          const SYS_FILE_CALLBACK& callback) {
  return CopyTree(nullptr, nullptr, Strip(source), Strip(destinationParent), true, callback);
}

bool SysScanFolder(const wchar_t* path, const SYS_FILE_CALLBACK& callback) {
  const String p = Strip(path);
  const platform::EntryInfo info = platform::LookupEntry(p);
  if (info.kind == EntryKind::Missing) ThrowFo(SYS_FO_SCAN, p, nullptr);
  if (!Report(callback, SYS_FO_SCAN, p, nullptr)) return false;
  // A file or a link is a complete scan of one entry.
  if (info.kind != EntryKind::Folder) return true;
  const Directory folder = Directory::Open(p);
  if (!folder.IsOpen()) ThrowFo(SYS_FO_SCAN, p, nullptr);
  return ScanTree(folder, p, callback);
}

void SysTestFolder(const wchar_t* folder) {
  using platform::File;
  // Tries out the rights the launcher needs in a folder: create, write, read back, change
  // attributes and delete. The first step that fails throws, and the test file may then stay; a
  // later run overwrites it.
  const String test = Join(Strip(folder), L".test_file.txt");
  const auto fail = [] { QX_THROW_SYS(platform::GetLastError()); };
  {
    // Others may write to the folder too: a link in the file's place goes (as the
    // link) and the file is made afresh; nothing is written through a link.
    if (platform::LookupEntry(test).kind == EntryKind::Link && !platform::RemoveFile(test)) fail();
    File file = File::Open(test, File::Access::Write, File::Disposition::CreateAlways, File::Links::Refuse);
    if (!file) fail();
    // The content is the file's own path, which is never empty, so a count of zero written bytes
    // means a real failure.
    const std::string text = platform::ToUtf16LeBytes(test);
    std::size_t written = 0;
    if (!file.Write(text.data(), text.size(), &written)) fail();
    if (written == 0) QX_THROW_SYS(platform::ERROR_WRITE_FAULT);
  }
  {
    File file = File::Open(test, File::Access::Read, File::Disposition::OpenExisting, File::Links::Refuse);
    if (!file) fail();
    // One short read is enough, because only the arrival of some bytes is checked, not their
    // content.
    char buffer[512];
    std::size_t read = 0;
    if (!file.Read(buffer, sizeof buffer, &read)) fail();
    if (read == 0) QX_THROW_SYS(platform::ERROR_HANDLE_EOF);
  }
  // The flag is set and cleared again, so the removal below meets a writable file.
  if (!platform::SetReadOnly(test) || !platform::MakeWritable(test)) fail();
  if (!platform::RemoveFile(test)) fail();
}

void CreateDirectorySafe(const wchar_t* path) {
  std::uint32_t error = platform::ERROR_GEN_FAILURE;
  for (std::uint32_t attempt = 0; attempt < kCreateAttempts; ++attempt) {
    try {
      SysCreateComplexFolder(path, nullptr);
      return;
    } catch (const Exception& e) {
      // Keeps the latest real error number for the final throw; exceptions without one leave the
      // general failure or an earlier number in place.
      if (ErrorOf(e) != 0) error = ErrorOf(e);
      // The pause follows the last attempt too, so a lasting failure takes about 6 seconds.
      // Not-found errors are retried here as well, unlike in RetryFileOperation.
      platform::Sleep(1000);
    }
  }
  Log(LOG_ERROR, String::Format(L"CreateDirectorySafe: create folder=\"%s\" failed after %x retries", path, 5));
  QX_THROW_SYS_FO(error, SYS_FO_CREATE_FOLDER, path, nullptr);
}

void KillDirectorySafe(const wchar_t* path) {
  std::uint32_t error = platform::ERROR_GEN_FAILURE;
  for (std::uint32_t attempt = 0; attempt < kRemoveAttempts; ++attempt) {
    // Only the folder itself is removed, so callers must have emptied it; CleanupComplexFolderSafe
    // does so before it calls this.
    if (platform::RemoveFolder(String(path))) return;
    error = platform::GetLastError();
    platform::Sleep(1000);
  }
  Log(LOG_WARNING, String::Format(L"KillDirectorySafe: remove folder=\"%s\" failed after %x retries", path, 5));
  QX_THROW_SYS_FO(error, SYS_FO_DELETE_FILE, path, nullptr);
}

bool CleanupComplexFolderSafe(const wchar_t* path, const SYS_FILE_CALLBACK& callback, bool keepTop) {
  const String top = Strip(path);
  // Holds full paths instead of pointers, because the list and the handle are gone when the
  // recursion starts.
  std::vector<String> pending;
  {
    const Directory folder = Directory::Open(top);
    std::vector<Directory::Entry> entries;
    if (folder.IsOpen() && folder.List(entries)) {
      for (const Directory::Entry& e : entries) {
        const String child = Join(top, e.name);
        if (!folder.MakeWritable(e)) ThrowFo(SYS_FO_DELETE_FOLDER, child, nullptr);
        if (e.info.kind == EntryKind::Folder) {
          pending.push_back(child);
          continue;
        }
        // Links take this path too, so the link is retired and its target's contents are not
        // walked.
        KillFileSafe(child);
        if (!Report(callback, SYS_FO_DELETE_FILE, child, nullptr)) return false;
      }
    }
  }
  for (const String& child : pending) {
    if (!CleanupComplexFolderSafe(child, callback, false)) return false;
  }
  if (!keepTop) {
    // A folder that can't be removed is only logged, so one stuck subfolder doesn't end the
    // clean-up of its siblings.
    try {
      KillDirectorySafe(top);
    } catch (const Exception& e) {
      Log(LOG_INFO, String::Format(L"_CleanupComplexFolderSafe: can't remove folder=\"%s\"; message: %s", top,
                                   e.GetDetail()));
    }
  }
  // Marks the end of this level; it is sent also when the folder was kept or could not be removed.
  return Report(callback, SYS_FO_DELETE_FOLDER, top, nullptr);
}

bool CleanupComplexFolderSafe(const wchar_t* path, const SYS_FILE_CALLBACK& callback) {
  // The folder the caller names is emptied but kept; only the levels below it are removed.
  return CleanupComplexFolderSafe(path, callback, true);
}

void DeleteComplexFolderIfExists(const wchar_t* path) {
  const String p = Strip(path);
  const platform::EntryInfo info = platform::LookupEntry(p);
  if (info.kind == EntryKind::Missing) {
    // The last error separates a path that is not there from one that could not be examined.
    if (IsNotFound(platform::GetLastError())) return;
    QX_THROW_SYS_FO(platform::GetLastError(), SYS_FO_DELETE_FILE, p.c_str(), nullptr);
  }
  if (info.kind == EntryKind::Folder) {
    // A folder gets one pass without retries, while a file or link goes through KillFileSafe with
    // its retries.
    SysDeleteComplexFolder(p, nullptr);
  } else {
    KillFileSafe(p);
  }
}

bool ClearWayForOwnEntry(const wchar_t* workFolder, const wchar_t* path, OwnEntry kind) {
  const String top = Strip(workFolder);
  const String full = Strip(path);
  // True also means "not ours to touch": a path outside the work folder is left alone, and so is
  // everything when the work folder is the root or empty.
  if (top.empty() || full.compare(0, top.size(), top) != 0) return true;
  // The match must end at a separator, so "/work" does not cover "/workshop/x".
  if (full.size() > top.size() && !IsSeparator(full[top.size()])) return true;
  std::vector<String> levels{top};
  std::size_t start = top.size();
  // Collects each prefix from the work folder down: "/w" and "/w/a/b" give "/w", "/w/a" and
  // "/w/a/b".
  while (start < full.size()) {
    std::size_t end = full.find_first_of(L"\\/", start + 1);
    if (end == std::wstring::npos) end = full.size();
    const std::wstring_view name(full.data() + start + 1, end - start - 1);
    // With such a part the text no longer shows where the path leads, so nothing is removed.
    if (name == L"." || name == L"..") return true;
    if (!name.empty()) levels.push_back(full.substr(0, end));
    start = end;
  }
  for (std::size_t i = 0; i < levels.size(); ++i) {
    const platform::EntryInfo info = platform::LookupEntry(levels[i]);
    // Every level above the last must be a real folder; only the last may be a file, depending on
    // kind.
    const bool folderWanted = i + 1 < levels.size() || kind == OwnEntry::Folder;
    // Nothing can stand in the way below a level that is not there.
    if (info.kind == EntryKind::Missing) return true;
    if (info.kind == EntryKind::Folder && folderWanted) continue;
    if (info.kind == EntryKind::File && !folderWanted) return true;
    Log(LOG_WARNING, String::Format(L"Not a %s, removed to make way for the launcher's own: \"%s\"",
                                    folderWanted ? L"folder" : L"file", levels[i]));
    try {
      // A link is removed as the link itself, but a folder in the place of a file goes with all
      // its contents.
      DeleteComplexFolderIfExists(levels[i]);
    } catch (const Exception& e) {
      Log(LOG_WARNING, String::Format(L"Can't remove \"%s\": %s", levels[i], e.GetDetail()));
      return false;
    }
    // Whatever lay below the removed entry is no longer reachable by this path, so the remaining
    // levels need no check.
    return true;
  }
  return true;
}

}  // namespace qx::utils
