/*
 * Keeps start-up programs as desktop entry files in one folder and lists, reads, writes and
 * deletes them. Write quotes the program for its Exec line and then escapes the result as a string
 * value. ReadProgram finds that value again and undoes the string escapes first, because they were
 * applied last, then the quoting and the doubled percent signs. Nothing is cached, so each call
 * sees the folder as it is on disk.
 */
#include "App/AutostartEntries.h"

#include "Base/qxAlert.h"
#include "Base/qxFolderOps.h"
#include "Base/qxUniqueNames.h"
#include "Platform/Errors.h"
#include "Platform/File.h"
#include "Platform/FileSystem.h"
#include "Platform/Paths.h"
#include "Platform/Text.h"

namespace qx::app {
namespace {

constexpr std::wstring_view kSuffix = L".desktop";
// A start-up entry is a few lines; anything much larger is not one of them.
constexpr std::uint64_t kMaxEntryBytes = 256 * 1024;

bool EndsWith(std::wstring_view text, std::wstring_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// The escapes of a desktop entry's string values.
std::wstring EscapeStringValue(std::wstring_view text) {
  std::wstring escaped;
  for (const wchar_t c : text) {
    switch (c) {
      case L'\\': escaped += L"\\\\"; break;
      case L'\n': escaped += L"\\n"; break;
      case L'\r': escaped += L"\\r"; break;
      case L'\t': escaped += L"\\t"; break;
      default: escaped += c; break;
    }
  }
  return escaped;
}

// Consumes a backslash together with the character after it, so an escaped backslash cannot start
// another escape: two backslashes and an n give one backslash and an n, not a line break. A
// backslash that ends the text stays.
std::wstring UnescapeStringValue(std::wstring_view text) {
  std::wstring plain;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != L'\\' || i + 1 == text.size()) {
      plain += text[i];
      continue;
    }
    switch (text[i + 1]) {
      case L's': plain += L' '; break;
      case L'n': plain += L'\n'; break;
      case L'r': plain += L'\r'; break;
      case L't': plain += L'\t'; break;
      case L'\\': plain += L'\\'; break;
      // Not a string escape: left for the quoting rules.
      default: plain += text.substr(i, 2); break;
    }
    ++i;
  }
  return plain;
}

// QuoteExecArgument and ExecProgram share this set; a character escaped by one but unknown to the
// other would not survive a write and a read.
bool IsQuotedSpecial(wchar_t c) { return c == L'"' || c == L'`' || c == L'$' || c == L'\\'; }

// Goes from left to right and takes each pair once, so "%%%" gives "%%". A single percent sign
// stays, so "%f" comes back as it stands.
std::wstring UndoPercents(const std::wstring& text) {
  std::wstring plain;
  for (std::size_t i = 0; i < text.size(); ++i) {
    plain += text[i];
    if (text[i] == L'%' && i + 1 < text.size() && text[i + 1] == L'%') ++i;
  }
  return plain;
}

// A carriage return is dropped at the end only. FindExecValue splits at line feeds, so without
// this a value from a file with CRLF line ends would keep a stray character.
std::wstring Trim(std::wstring_view text) {
  const std::size_t first = text.find_first_not_of(L" \t");
  if (first == std::wstring_view::npos) return std::wstring();
  const std::size_t last = text.find_last_not_of(L" \t\r");
  return std::wstring(text.substr(first, last - first + 1));
}

// The Exec value of the "Desktop Entry" group, if there is one.
std::optional<std::wstring> FindExecValue(const std::wstring& content) {
  bool inMainGroup = false;
  std::size_t start = 0;
  // A last line without a line break gets the content's size as its end, which puts start one
  // beyond the size and ends the loop.
  while (start <= content.size()) {
    std::size_t end = content.find(L'\n', start);
    if (end == std::wstring::npos) end = content.size();
    const std::wstring line = Trim(std::wstring_view(content).substr(start, end - start));
    start = end + 1;
    if (line.empty() || line[0] == L'#') continue;
    if (line[0] == L'[') {
      // Any other group header switches this off again, so the Exec line of another group is not
      // taken for the entry's own.
      inMainGroup = line == L"[Desktop Entry]";
      continue;
    }
    if (!inMainGroup) continue;
    const std::size_t equals = line.find(L'=');
    if (equals == std::wstring::npos) continue;
    // The whole key is compared, so "TryExec" does not match, and the first Exec line wins. The
    // split is at the first equals sign, so the value may hold more of them.
    if (Trim(std::wstring_view(line).substr(0, equals)) == L"Exec") return Trim(std::wstring_view(line).substr(equals + 1));
  }
  return std::nullopt;
}

}  // namespace

// Two layers of escaping meet here: a$b becomes "a\$b" by the quoting and "a\\$b" by the string
// escapes. A single backslash in the argument therefore ends up as four in the file, while 50%
// becomes "50%%".
std::wstring QuoteExecArgument(std::wstring_view argument) {
  std::wstring quoted = L"\"";
  for (const wchar_t c : argument) {
    if (IsQuotedSpecial(c)) quoted += L'\\';
    if (c == L'%') quoted += L'%';
    quoted += c;
  }
  quoted += L'"';
  return EscapeStringValue(quoted);
}

std::optional<std::wstring> ExecProgram(std::wstring_view value) {
  const std::wstring line = UnescapeStringValue(value);
  std::size_t i = line.find_first_not_of(L' ');
  if (i == std::wstring::npos) return std::nullopt;
  std::wstring program;
  if (line[i] == L'"') {
    bool closed = false;
    for (++i; i < line.size(); ++i) {
      if (line[i] == L'"') {
        closed = true;
        break;
      }
      // A backslash before a special character is skipped and that character taken as text, so an
      // escaped quote does not close the argument. Before any other character the backslash itself
      // is kept.
      if (line[i] == L'\\' && i + 1 < line.size() && IsQuotedSpecial(line[i + 1])) ++i;
      program += line[i];
    }
    if (!closed) return std::nullopt;
  } else {
    // Without quotes the program ends at the first blank, and backslashes are plain text.
    for (; i < line.size() && line[i] != L' '; ++i) program += line[i];
  }
  program = UndoPercents(program);
  if (program.empty()) return std::nullopt;
  return program;
}

std::wstring AutostartFolder::DefaultPath() {
  const std::wstring config = platform::GetUserConfigFolder();
  return config.empty() ? std::wstring() : config + L"/autostart";
}

std::wstring AutostartFolder::pvt_FilePath(const std::wstring& name) const {
  return pvt_folder + L"/" + name + std::wstring(kSuffix);
}

std::uint32_t AutostartFolder::Open(bool create) const {
  if (pvt_folder.empty()) return platform::ERROR_PATH_NOT_FOUND;
  const platform::EntryInfo entry = platform::LookupEntry(pvt_folder);
  if (entry.kind == platform::EntryKind::Folder) return 0;
  if (entry.kind != platform::EntryKind::Missing) return platform::ERROR_DIRECTORY;
  if (!create) return 0;
  try {
    utils::SysCreateComplexFolder(pvt_folder.c_str(), nullptr);
  } catch (const SysException& e) {
    // An exception without a code still has to be told from success, which is 0.
    return e.GetCode() != 0 ? e.GetCode() : platform::ERROR_PATH_NOT_FOUND;
  }
  return 0;
}

std::uint32_t AutostartFolder::ListNames(std::vector<std::wstring>& names) const {
  names.clear();
  // A missing folder gives an empty list and success, in line with Open, which accepts one when
  // not asked to create it.
  if (platform::LookupEntry(pvt_folder).kind == platform::EntryKind::Missing) return 0;
  const platform::Directory folder = platform::Directory::Open(pvt_folder);
  std::vector<std::wstring> all;
  if (!folder.IsOpen() || !folder.ListNonFolderNames(all)) return platform::GetLastError();
  for (const std::wstring& file : all) {
    // A file called just ".desktop" is passed over, as its entry name would be empty.
    if (EndsWith(file, kSuffix) && file.size() > kSuffix.size()) names.push_back(file.substr(0, file.size() - kSuffix.size()));
  }
  return 0;
}

std::uint32_t AutostartFolder::ReadProgram(const std::wstring& name, std::wstring& program) const {
  program.clear();
  platform::File file = platform::File::Open(pvt_FilePath(name), platform::File::Access::Read,
                                             platform::File::Disposition::OpenExisting);
  std::uint64_t size = 0;
  if (!file || !file.Size(&size)) return platform::GetLastError();
  // Checked before the buffer is allocated, so the file's size cannot ask for more memory than the
  // limit.
  if (size > kMaxEntryBytes) return platform::ERROR_INVALID_DATA;
  std::string bytes(static_cast<std::size_t>(size), '\0');
  std::size_t done = 0;
  while (done < bytes.size()) {
    std::size_t read = 0;
    if (!file.Read(bytes.data() + done, bytes.size() - done, &read)) return platform::GetLastError();
    // The file may have shrunk since its size was taken. The buffer is then cut to what was read,
    // so that no zero bytes reach the parser.
    if (read == 0) break;
    done += read;
  }
  bytes.resize(done);
  bool utf8 = false;
  const std::wstring content = platform::FromUtf8(bytes, &utf8);
  if (!utf8) return platform::ERROR_INVALID_DATA;
  const std::optional<std::wstring> exec = FindExecValue(content);
  const std::optional<std::wstring> found = exec ? ExecProgram(*exec) : std::nullopt;
  if (!found) return platform::ERROR_INVALID_DATA;
  program = *found;
  return 0;
}

std::uint32_t AutostartFolder::Delete(const std::wstring& name) const {
  return platform::RemoveFile(pvt_FilePath(name)) ? 0 : platform::GetLastError();
}

std::uint32_t AutostartFolder::Write(const std::wstring& name, const std::wstring& program) const {
  // The name is escaped as a string value only; the quoting and the doubled percent signs belong
  // to command lines, so just the program gets them.
  const std::wstring content = L"[Desktop Entry]\nType=Application\nName=" + EscapeStringValue(name) +
                               L"\nExec=" + QuoteExecArgument(program) + L"\n";
  const std::string bytes = platform::ToUtf8(content);
  const std::wstring path = pvt_FilePath(name);
  const std::wstring temp = path + std::wstring(utils::MakeTempName());
  return platform::ReplaceFile(path, temp, bytes.data(), bytes.size()) ? 0 : platform::GetLastError();
}

}  // namespace qx::app
