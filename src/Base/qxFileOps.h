#pragma once
// Operations on single files with one contract for every caller: the result says only
// whether the progress callback asked to stop (false), and every failure of the system
// is thrown (qx::utils::SysFOException where the operation and paths are known, else
// qx::SysException). Trailing slashes and backslashes of the path arguments of the Sys*
// operations are ignored. Folders are handed to the folder operations (qxFolderOps.h).
#include <cstdint>
#include <functional>
#include <vector>

#include "Base/qxAlert.h"
#include "Base/qxString.h"

namespace qx::utils {

// The progress callback: operation, source, destination (null when the operation has
// none), in-progress flag, total and done byte counts. Completion reports come once per
// entry with in-progress false and counts 0; progress reports come only while the bytes
// of a moved file are copied. False stops the operation. An empty callback means go on
// without reports.
using SYS_FILE_CALLBACK = std::function<bool(SYS_FILE_OPERATION operation, const wchar_t* source,
                                             const wchar_t* destination, bool inProgress, std::int64_t total,
                                             std::int64_t done)>;

// An operation with the signature of SysCopyFile, for the retry wrapper.
using SYS_FILE_OPERATION_FUNC = bool (*)(const wchar_t* source, const wchar_t* destination,
                                         const SYS_FILE_CALLBACK& callback);

// Copies a file over the destination, creating its folder; a folder is copied into the
// destination as into a parent. A read-only destination fails.
bool SysCopyFile(const wchar_t* source, const wchar_t* destination, const SYS_FILE_CALLBACK& callback);
// Moves a file (a folder: into the destination as into a parent), creating the
// destination's folder, replacing an existing file. Up to 5 attempts 100 ms apart, then
// a copy that removes the source when it succeeded.
bool SysMoveFile(const wchar_t* source, const wchar_t* destination, const SYS_FILE_CALLBACK& callback);
// Renames a file or folder within its folder (another folder: qx::SysException 87).
bool SysRenameFile(const wchar_t* source, const wchar_t* destination, const SYS_FILE_CALLBACK& callback);
// Deletes a file or a whole folder; a path that does not exist is success.
bool SysDeleteFile(const wchar_t* path, const SYS_FILE_CALLBACK& callback);

// Reads a whole, non-empty file (a missing, empty or folder path: SysFOException 2 with
// operation 7). A short read gives what was read.
void ReadFileSafe(const wchar_t* path, std::vector<char>& buffer);
// Reads a UTF-8 text file (a leading byte-order mark skipped) into text; nothing with a
// null text. Failures are thrown as a plain qx::SysException.
void ReadTextFile(const wchar_t* path, String* text);
// Replaces the file's content with the bytes: a crash or a full disk leaves the old or
// the new file whole, never an empty or torn one.
void WriteFileSafe(const wchar_t* path, const void* data, unsigned long bytes);

// The root of the file system that holds the path (its mount point), for disk-full messages.
String GetDriveRoot(const String& path);

// Told of every attempt that is tried again (the statistics mark their phase
// interrupted); must not throw. Installed once, before other threads start.
using FileRetryObserver = void (*)();
void SetFileRetryObserver(FileRetryObserver observer);

// Runs the operation (no callback) up to 6 times, 1 s apart, logging each retry with the
// prefix and telling the retry observer. A failure whose error says the
// file or its folder is not there, and the sixth failure, are rethrown.
void RetryFileOperation(const wchar_t* source, const wchar_t* destination, SYS_FILE_OPERATION_FUNC operation,
                        const wchar_t* logPrefix);
void CopyFileSafe(const wchar_t* source, const wchar_t* destination);
void RenameFileSafe(const wchar_t* source, const wchar_t* destination);
void MoveFileSafe(const wchar_t* source, const wchar_t* destination);

// Renames the file to a unique ".%08x.killme" name in its folder, then deletes it, with
// retries. A file that stays is left under that name for the start-up clean-up.
void KillFileSafe(const wchar_t* path);
// Nothing for a missing path; KillDirectorySafe for a folder, KillFileSafe for anything else.
void KillPathIfExists(const wchar_t* path);

}  // namespace qx::utils
