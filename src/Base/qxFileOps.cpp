/*
 * Copies, moves, renames, deletes, reads and writes single files, and wraps some of these in
 * retries. The Sys* operations strip the paths, look the entry up, hand folders (except for a
 * rename) to the folder operations, and send a completion report at the end. New content goes
 * through a temporary sibling of the target, drawn again when its name is taken. The *Safe copy,
 * move, rename and kill functions run such operations in RetryLoop, which decides from the error
 * code and the attempt count whether to go on. Failures are read from the platform's last error,
 * so it must be fetched before another call can change it.
 */
#include "Base/qxFileOps.h"

#include <atomic>
#include <mutex>

#include "Base/qxFileOpsInternal.h"
#include "Base/qxFolderOps.h"
#include "Base/qxLog.h"
#include "Base/qxSystem.h"
#include "Base/qxUniqueNames.h"
#include "Platform/Errors.h"
#include "Platform/File.h"
#include "Platform/FileSystem.h"
#include "Platform/Paths.h"
#include "Platform/Text.h"
#include "Platform/Time.h"

namespace qx::utils {
namespace fileops {

// "a/b//" becomes "a/b", and the root "/" becomes an empty string.
String Strip(const wchar_t* path) {
  String p(path);
  p.TrimRight(L"\\/");
  return p;
}

String FolderOf(const String& path) {
  const std::size_t cut = path.find_last_of(L"\\/");
  return cut == std::wstring::npos ? String() : String(path.substr(0, cut));
}

String NameOf(const String& path) {
  const std::size_t cut = path.find_last_of(L"\\/");
  return cut == std::wstring::npos ? path : String(path.substr(cut + 1));
}

String Join(const String& folder, const String& name) {
  return String::Format(L"%s%s%s", folder, platform::kPathSeparatorText, name);
}

bool Report(const SYS_FILE_CALLBACK& callback, SYS_FILE_OPERATION operation, const wchar_t* source,
            const wchar_t* destination) {
  return !callback || callback(operation, source, destination, false, 0, 0);
}

// The cast also matches SysFOException, which derives from SysException. A UsrException gives 0.
std::uint32_t ErrorOf(const Exception& e) {
  const auto* system = dynamic_cast<const SysException*>(&e);
  return system ? system->GetCode() : 0;
}

bool IsNotFound(std::uint32_t error) {
  return error == platform::ERROR_FILE_NOT_FOUND || error == platform::ERROR_PATH_NOT_FOUND;
}

std::atomic<FileRetryObserver> gRetryObserver{nullptr};

void NotifyRetry() {
  if (const FileRetryObserver observer = gRetryObserver.load()) observer();
}

void RetryLoop(const String& head, const std::function<void()>& attempt, OnFailure whenNotFound,
               OnFailure whenLast) {
  // The counter holds the retries left. The first failure comes at 5 and is logged as retry 1 (6 -
  // 5), the fifth at 1 as retry 5, and the sixth at 0 goes to whenLast. That must not be Retry, or
  // the loop would run on past zero.
  for (int counter = 5;; --counter) {
    try {
      attempt();
      return;
    } catch (const Exception& e) {
      OnFailure action = OnFailure::Retry;
      // Tested before the count, so a not-found failure follows whenNotFound even on the sixth
      // attempt. With Retry it is counted like any other failure.
      if (whenNotFound != OnFailure::Retry && IsNotFound(ErrorOf(e))) {
        action = whenNotFound;
      } else if (counter == 0) {
        action = whenLast;
      }
      switch (action) {
        // Still inside the handler, so the original exception goes on with its full type,
        // operation and paths.
        case OnFailure::Rethrow: throw;
        case OnFailure::Return: return;
        case OnFailure::LogAndReturn:
          Log(LOG_INFO, String::Format(L"%s, what=\"%s\", msg=\"%s\" Giving up!", head, e.GetName(), e.GetDetail()));
          return;
        case OnFailure::Retry: break;
      }
      Log(LOG_INFO, String::Format(L"%s, what=\"%s\", msg=\"%s\" ... retrying in %d sec (retry %d of %d)", head,
                                   e.GetName(), e.GetDetail(), 1, 6 - counter, 5));
      platform::Sleep(1000);
      NotifyRetry();
    }
  }
}

}  // namespace fileops

using namespace fileops;

void SetFileRetryObserver(FileRetryObserver observer) { gRetryObserver.store(observer); }

namespace {

platform::EntryInfo LookUp(const String& path, SYS_FILE_OPERATION operation, const String& destination) {
  // Missing also stands for a lookup that failed for another reason, so the system's error is
  // thrown as it is instead of a fixed not-found code.
  const platform::EntryInfo info = platform::LookupEntry(path);
  if (info.kind == platform::EntryKind::Missing)
    QX_THROW_SYS_FO(platform::GetLastError(), operation, path.c_str(), destination.c_str());
  return info;
}

// Creates the folder a destination file goes into; false when the callback said stop.
bool CreateParentOf(const String& destination, const SYS_FILE_CALLBACK& callback) {
  // A bare name has no folder part to create.
  if (destination.find_first_of(L"\\/") == std::wstring::npos) return true;
  const String parent = FolderOf(destination);
  if (parent.empty()) return true;  // the root
  return SysCreateComplexFolder(parent.c_str(), callback);
}

void ResetAttributes(const String& path, SYS_FILE_OPERATION operation, const String& destination) {
  // The caller's operation and both paths go into the exception, so the failure reads as part of
  // that move or rename.
  if (!platform::MakeWritable(path))
    QX_THROW_SYS_FO(platform::GetLastError(), operation, path.c_str(), destination.c_str());
}

// How often a temporary or retired name is drawn again when the one drawn exists.
constexpr int kRetireDraws = 16;

// Runs the platform operation with a temporary sibling of the target. Temporaries
// are created exclusively, so a name another writer holds fails with "already
// exists" (the operations meet no other such failure): it is drawn again.
template <typename Operation>
bool WithTempSibling(const String& target, Operation operation) {
  // Up to 17 names are tried: the first and 16 redraws. Callers read the last error after a false
  // result, so nothing that could change it may run between the operation and the return.
  for (int draw = 0;; ++draw) {
    if (operation(target + MakeTempName())) return true;
    if (platform::GetLastError() != platform::ERROR_ALREADY_EXISTS || draw == kRetireDraws) return false;
  }
}

}  // namespace

bool SysCopyFile(const wchar_t* source, const wchar_t* destination, const SYS_FILE_CALLBACK& callback) {
  const String from = Strip(source);
  const String to = Strip(destination);
  // Looked up before any folder is created, so a missing source leaves no empty destination
  // folders behind.
  const platform::EntryInfo info = LookUp(from, SYS_FO_COPY_FILE, to);
  // For a file the destination is the full new name, for a folder it is the parent: copying "a/b"
  // to "c" makes the file "c" or the folder "c/b".
  if (info.kind == platform::EntryKind::Folder) return SysCopyComplexFolder(from, to, callback);
  if (!CreateParentOf(to, callback)) return false;
  if (!WithTempSibling(to, [&](const String& temp) { return platform::CopyFile(from, to, temp, nullptr); }))
    QX_THROW_SYS_FO(platform::GetLastError(), SYS_FO_COPY_FILE, from.c_str(), to.c_str());
  // A stop requested here comes after the file is in place; the copy is not undone.
  return Report(callback, SYS_FO_COPY_FILE, from, to);
}

bool SysMoveFile(const wchar_t* source, const wchar_t* destination, const SYS_FILE_CALLBACK& callback) {
  const String from = Strip(source);
  const String to = Strip(destination);
  const platform::EntryInfo info = LookUp(from, SYS_FO_MOVE_FILE, to);
  if (info.kind == platform::EntryKind::Folder) return SysMoveComplexFolder(from, to, callback);
  if (!CreateParentOf(to, callback)) return false;
  // Nothing below sets the flag again, so the source stays writable even when the move then fails.
  if (info.readOnly) ResetAttributes(from, SYS_FO_MOVE_FILE, to);

  // The callback sees the bytes only when the move has to copy them (another file system).
  bool cancelled = false;
  const platform::CopyProgress progress = [&](std::uint64_t total, std::uint64_t done) {
    const bool goOn = callback(SYS_FO_MOVE_FILE, from, to, true, static_cast<std::int64_t>(total),
                               static_cast<std::int64_t>(done));
    // The platform call returns false for a stop as well as for a failure. This flag tells them
    // apart, so that a stop is neither retried nor turned into a copy.
    cancelled = cancelled || !goOn;
    return goOn;
  };
  // The lambda calls the callback without testing it, and calling an empty std::function throws,
  // so it is passed on only when there is a callback.
  const platform::CopyProgress* reporter = callback ? &progress : nullptr;

  // Any failure but a stop is tried again. The pause also follows the fifth attempt, so about half
  // a second passes before the copy begins.
  for (int attempt = 0; attempt < 5; ++attempt) {
    if (WithTempSibling(to, [&](const String& temp) { return platform::MoveFile(from, to, temp, reporter); }))
      return Report(callback, SYS_FO_MOVE_FILE, from, to);
    if (cancelled) return false;
    platform::Sleep(100);
    NotifyRetry();
  }
  Log(LOG_WARNING, String::Format(L"Failed to move file %s to %s, attempting to copy", source, destination));
  if (!WithTempSibling(to, [&](const String& temp) { return platform::CopyFile(from, to, temp, reporter); })) {
    if (cancelled) return false;
    QX_THROW_SYS_FO(platform::GetLastError(), SYS_FO_MOVE_FILE, from.c_str(), to.c_str());
  }
  // A move leaves no source behind, also when it had to copy.
  if (!platform::RemoveFile(from)) QX_THROW_SYS_FO(platform::GetLastError(), SYS_FO_MOVE_FILE, from.c_str(), to.c_str());
  return Report(callback, SYS_FO_MOVE_FILE, from, to);
}

bool SysDeleteFile(const wchar_t* path, const SYS_FILE_CALLBACK& callback) {
  const String p = Strip(path);
  const platform::EntryInfo info = platform::LookupEntry(p);
  if (info.kind == platform::EntryKind::Missing) {
    // Already gone counts as done, and no report is sent. Other lookup errors, such as a denied
    // access, are thrown.
    if (IsNotFound(platform::GetLastError())) return true;
    QX_THROW_SYS_FO(platform::GetLastError(), SYS_FO_DELETE_FILE, p.c_str(), nullptr);
  }
  if (info.kind == platform::EntryKind::Folder) return SysDeleteComplexFolder(p, callback);
  if (info.readOnly && !platform::MakeWritable(p)) QX_THROW_SYS(platform::GetLastError());
  if (!platform::RemoveFile(p)) QX_THROW_SYS_FO(platform::GetLastError(), SYS_FO_DELETE_FILE, p.c_str(), nullptr);
  return Report(callback, SYS_FO_DELETE_FILE, p, nullptr);
}

bool SysRenameFile(const wchar_t* source, const wchar_t* destination, const SYS_FILE_CALLBACK& callback) {
  const String from = Strip(source);
  const String to = Strip(destination);
  const platform::EntryInfo info = LookUp(from, SYS_FO_RENAME_FILE, to);
  // The folder parts are compared as text, so two spellings of one folder count as different:
  // "a/x" to "a//y" compares "a" with "a/" and is refused.
  if (FolderOf(from) != FolderOf(to)) QX_THROW_SYS(platform::ERROR_INVALID_PARAMETER);
  if (info.readOnly) ResetAttributes(from, SYS_FO_RENAME_FILE, to);
  if (!platform::RenameEntry(from, to))
    QX_THROW_SYS_FO(platform::GetLastError(), SYS_FO_RENAME_FILE, from.c_str(), to.c_str());
  return Report(callback, SYS_FO_RENAME_FILE, from, to);
}

void ReadFileSafe(const wchar_t* path, std::vector<char>& buffer) {
  buffer.clear();
  bool isFolder = false;
  std::uint64_t size = 0;
  // A folder and an empty file get the same error as a missing one, so callers handle a single
  // "nothing to read" case.
  if (!SysPathExists(path, &isFolder, &size) || isFolder || size == 0)
    QX_THROW_SYS_FO(platform::ERROR_FILE_NOT_FOUND, SYS_FO_READ_FILE, path, nullptr);
  platform::File file = platform::File::Open(path, platform::File::Access::Read, platform::File::Disposition::OpenExisting);
  if (!file) QX_THROW_SYS(platform::GetLastError());
  buffer.resize(size);
  std::size_t read = 0;
  // A read that succeeds with zero bytes need not set an error. Clearing it first keeps an old
  // code from being reported; the end-of-file error is used instead.
  platform::SetLastError(platform::ERROR_SUCCESS);
  if (!file.Read(buffer.data(), buffer.size(), &read) || read == 0) {
    const std::uint32_t error = platform::GetLastError();
    buffer.clear();
    QX_THROW_SYS(error != platform::ERROR_SUCCESS ? error : platform::ERROR_HANDLE_EOF);
  }
  // Only one read is made, so the buffer is cut to what arrived; bytes added to the file after the
  // size was taken are not included.
  buffer.resize(read);
}

void ReadTextFile(const wchar_t* path, String* text) {
  if (!text) return;
  std::vector<char> bytes;
  try {
    ReadFileSafe(path, bytes);
  } catch (const SysException& e) {
    // Copies only the SysException part, so the operation and paths are dropped. A bare rethrow
    // would keep the derived type.
    throw SysException(e);
  }
  std::string_view content(bytes.data(), bytes.size());
  if (content.size() > 2 && content.substr(0, 3) == "\xEF\xBB\xBF") content.remove_prefix(3);
  // A file that holds just the byte-order mark leaves the caller's text as it was.
  if (!content.empty()) *text = platform::FromUtf8(content);
}

void WriteFileSafe(const wchar_t* path, const void* data, unsigned long bytes) {
  const String target(path);
  if (!WithTempSibling(target, [&](const String& temp) { return platform::ReplaceFile(target, temp, data, bytes); }))
    QX_THROW_SYS(platform::GetLastError());
}

String GetDriveRoot(const String& path) { return platform::GetMountRoot(path); }

void RetryFileOperation(const wchar_t* source, const wchar_t* destination, SYS_FILE_OPERATION_FUNC operation,
                        const wchar_t* logPrefix) {
  const String head = String::Format(L"%s from=\"%s\" to=\"%s\"", logPrefix, source, destination);
  // Without a callback nothing can ask for a stop, so the operation's bool result carries no news
  // and is dropped.
  RetryLoop(head, [&] { operation(source, destination, nullptr); }, OnFailure::Rethrow, OnFailure::Rethrow);
}

void CopyFileSafe(const wchar_t* source, const wchar_t* destination) {
  RetryFileOperation(source, destination, &SysCopyFile, L"copy safe: copy:");
}

void RenameFileSafe(const wchar_t* source, const wchar_t* destination) {
  RetryFileOperation(source, destination, &SysRenameFile, L"rename safe: rename:");
}

void MoveFileSafe(const wchar_t* source, const wchar_t* destination) {
  // Each of the six attempts contains SysMoveFile's own five moves and its copy, so a lasting
  // failure can take 30 moves and about 8 seconds of pauses (6 × 0.5 + 5 × 1).
  RetryFileOperation(source, destination, &SysMoveFile, L"move safe: rename:");
}

void KillFileSafe(const wchar_t* path) {
  static const std::wstring kSuffix = L".killme";
  const String original(path);
  // A file that already has the suffix goes straight to deletion, so cleaning up a leftover
  // doesn't lengthen its name each time.
  const bool alreadyKilled =
      original.size() >= kSuffix.size() && original.compare(original.size() - kSuffix.size(), kSuffix.size(), kSuffix) == 0;
  String killName = original;
  // The result is not checked; if the file is missing, the rename below finds out.
  platform::MakeWritable(original);

  if (!alreadyKilled) {
    // RetryLoop returns normally both after a rename and when the file was not found, so this flag
    // tells the two apart.
    bool renamed = false;
    RetryLoop(String::Format(L"kill safe: rename: file=\"%s\"", original),
              [&] {
                // A retired name never replaces a file: one that exists is drawn again.
                for (int draw = 0;; ++draw) {
                  killName = original + MakeKillmeName();
                  if (platform::RenameNoReplace(original, killName)) break;
                  if (platform::GetLastError() != platform::ERROR_ALREADY_EXISTS || draw == kRetireDraws)
                    QX_THROW_SYS_FO(platform::GetLastError(), SYS_FO_RENAME_FILE, original.c_str(), killName.c_str());
                }
                renamed = true;
              },
              OnFailure::Return, OnFailure::Rethrow);
    if (!renamed) return;  // it was not there to rename
  }
  // SysDeleteFile treats a vanished file as success. A sixth failure is only logged, because the
  // original name is already free, so a lasting failure to delete doesn't reach the caller.
  RetryLoop(String::Format(L"kill safe: delete: file=\"%s\"", killName),
            [&] { SysDeleteFile(killName, nullptr); }, OnFailure::Retry, OnFailure::LogAndReturn);
}

void KillPathIfExists(const wchar_t* path) {
  const platform::EntryInfo info = platform::LookupEntry(String(path));
  // Every failed lookup ends here quietly, unlike in SysDeleteFile, which throws when the error is
  // not a not-found one.
  if (info.kind == platform::EntryKind::Missing) return;
  if (info.kind == platform::EntryKind::Folder) {
    // This does not empty the folder first; it only tries to remove the folder itself.
    KillDirectorySafe(path);
  } else {
    KillFileSafe(path);
  }
}

}  // namespace qx::utils
