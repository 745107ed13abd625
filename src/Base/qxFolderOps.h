#pragma once
// Folder operations, with the contract of the file operations (qxFileOps.h): false only
// when a completion report answered false, an exception for every failure. Tree walks
// never follow a symbolic link: a link inside a tree is deleted, copied, moved or
// reported as the link itself, and a tree's top must be a real folder.
#include "Base/qxFileOps.h"

namespace qx::utils {

// Creates every missing level of a folder path, parents first, each reported once. An
// existing folder costs nothing and reports nothing. A file (or a dangling link) in the
// way is SysFOException 183; a path that cannot be created even after walking up to
// its start throws with the error of the last try.
bool SysCreateComplexFolder(const wchar_t* path, const SYS_FILE_CALLBACK& callback);
// Deletes a folder with all its content: the files of a folder first, then its
// subfolders, then the folder. A missing folder fails (operation 2).
bool SysDeleteComplexFolder(const wchar_t* path, const SYS_FILE_CALLBACK& callback);
// Copies the folder into the destination folder as into a parent: C:/data/maps into
// D:/backup makes D:/backup/maps. Existing files are overwritten.
bool SysCopyComplexFolder(const wchar_t* source, const wchar_t* destinationParent,
                          const SYS_FILE_CALLBACK& callback);
// Moves the folder's files into the destination as the copy would place them, then
// deletes the emptied source tree.
bool SysMoveComplexFolder(const wchar_t* source, const wchar_t* destinationParent,
                          const SYS_FILE_CALLBACK& callback);
// Reports the path and, for a folder, every entry below it, each folder before its content.
bool SysScanFolder(const wchar_t* path, const SYS_FILE_CALLBACK& callback);
// Proves the folder usable: writes, reads back, re-attributes and deletes ".test_file.txt" in it.
void SysTestFolder(const wchar_t* folder);
// SysCreateComplexFolder up to 6 times, 1 s apart; then an error line and SysFOException.
void CreateDirectorySafe(const wchar_t* path);
// Removes one empty folder, up to 6 times, 1 s apart; then a warning line and
// SysFOException (operation 2).
void KillDirectorySafe(const wchar_t* path);
// Empties a tree with the retrying killers; the top folder is removed too unless keepTop
// is set, and a folder that cannot be removed is only logged. Reports (1, top) in every
// case and returns that report's answer.
bool CleanupComplexFolderSafe(const wchar_t* path, const SYS_FILE_CALLBACK& callback, bool keepTop);
// Empties the folder and keeps it.
bool CleanupComplexFolderSafe(const wchar_t* path, const SYS_FILE_CALLBACK& callback);
// Nothing for a missing path; a folder goes with its whole tree, anything else
// (a file, a link) through KillFileSafe. Failures are thrown.
void DeleteComplexFolderIfExists(const wchar_t* path);

// What belongs at a path of the launcher's own work folders.
enum class OwnEntry { File, Folder };
// Makes way for the launcher's own file or folder at path, below (or at) its work folder
// ("Updates", "UpdatesData"): from the work folder down, every level that is not a real
// folder, and the entry itself when it is of the wrong kind, is removed as
// DeleteComplexFolderIfExists removes it (a link as the link, never its target; a folder
// where a file belongs with its tree) and logged as a warning. Nothing outside the work
// folder is touched: a path that does not lie below it, or that holds a "." or ".."
// level, clears nothing. False when a removal failed (logged as a warning); the
// operation that follows then fails with its own error.
bool ClearWayForOwnEntry(const wchar_t* workFolder, const wchar_t* path, OwnEntry kind);

}  // namespace qx::utils
