#pragma once
// The user's start-up programs as the desktop keeps them: one ".desktop" file per
// entry in the autostart folder of the user's configuration folder. An entry's name
// is its file name without ".desktop"; its value is the program its Exec line starts.
// Every operation answers 0 or a Windows error number.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qx::app {

// One argument as it stands on a desktop entry's Exec line: in double quotes with
// '"', '`', '$' and '\' escaped by a backslash, '%' doubled, and then escaped as a
// string value (a backslash doubled, line breaks and tabs as \n, \r and \t), so that
// blanks, quotes and '$' in a path reach the program unchanged.
std::wstring QuoteExecArgument(std::wstring_view argument);
// The program (first argument) of an Exec value as it stands in the file, with the
// string escapes, the quoting and "%%" undone; none when the value is not well formed.
std::optional<std::wstring> ExecProgram(std::wstring_view value);

class AutostartFolder {
 public:
  // The folder of the user's start-up programs: "autostart" in the user's configuration
  // folder; empty for a user who has none, whose folder opens with ERROR_PATH_NOT_FOUND.
  static std::wstring DefaultPath();

  explicit AutostartFolder(std::wstring folder) : pvt_folder(std::move(folder)) {}
  const std::wstring& Path() const { return pvt_folder; }

  // Makes the folder when it is missing and asked to; a missing folder not made is
  // opened as one without entries.
  std::uint32_t Open(bool create) const;
  // The names of the entries, as they stand on disk.
  std::uint32_t ListNames(std::vector<std::wstring>& names) const;
  // The entry's program. ERROR_INVALID_DATA when the entry holds no program (not a
  // desktop entry, not UTF-8, no Exec line, or one that is not well formed).
  std::uint32_t ReadProgram(const std::wstring& name, std::wstring& program) const;
  std::uint32_t Delete(const std::wstring& name) const;
  // Writes the entry (replacing a file of that name whole) that starts the program
  // without arguments.
  std::uint32_t Write(const std::wstring& name, const std::wstring& program) const;

 private:
  std::wstring pvt_FilePath(const std::wstring& name) const;

  std::wstring pvt_folder;
};

}  // namespace qx::app
