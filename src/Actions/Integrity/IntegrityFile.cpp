/*
 * Turns the text of a check list into listed files and works out where each file, its download and
 * its torrent lie. ReadCheckListFiles cuts the text into lines, ReadCheckListLine splits a line
 * into fields, and an entry that passes the folder check is handed to the caller. The listed
 * folder is kept in two spellings: as listed for the address and the hash prefix, normalised for
 * the disk. The path methods join the file's fields on each call, so report base, game folder and
 * patch folder must be set first.
 */
#include "Actions/Integrity/IntegrityFile.h"

#include <array>
#include <charconv>
#include <unordered_map>

#include "Actions/Fetch/FetchChain.h"
#include "Base/qxLog.h"
#include "Base/qxSafePath.h"
#include "Http/qxUrlText.h"
#include "Platform/Paths.h"

using qx::String;

namespace {

constexpr std::string_view kBlanks = " \t\r\n\f\v";

std::string_view Trim(std::string_view text) {
  const auto first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

// As a stream reads an unsigned long: leading blanks skipped, reading stops at
// the first character that is not a digit of the base, no digit gives 0, and a
// value too large for 32 bits gives the largest one.
std::uint32_t ReadNumber(std::string_view text, int base) {
  text = Trim(text);
  // std::from_chars takes no "0x": "0x1F" would stop at the x and read as 0, without the prefix it
  // reads as 31.
  if (base == 16 && text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text.remove_prefix(2);
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  // Tested before the other errors, as from_chars leaves value at 0 when 64 bits overflow.
  // 4294967296 is read without an error but exceeds 32 bits, so it becomes 0xFFFFFFFF too.
  if (error == std::errc::result_out_of_range || value > 0xFFFFFFFFull) return 0xFFFFFFFFu;
  if (error != std::errc()) return 0;
  return static_cast<std::uint32_t>(value);
}

// Only text is folded, and only A to Z, so word must be given in lower case.
bool EqualsNoCase(std::string_view text, std::string_view word) {
  if (text.size() != word.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != word[i]) return false;
  }
  return true;
}

}  // namespace

// The sums wrap at 32 bits. Empty text leaves the seed 0 and gives "00000000"; "a" (0x61) gives
// 0x61 + 0x9E3779B9, "9E377A1A". With another formula, downloads already in the patch folder would
// no longer be found under their names.
String MakeFolderHashPrefix(const String& text) {
  std::uint32_t seed = 0;
  for (const wchar_t c : text) {
    // Code units of UTF-16: a character beyond the basic plane counts as its two halves.
    const auto unit = static_cast<std::uint32_t>(c);
    if (unit > 0xFFFF) {
      // U+1F600 gives v = 0xF600 and the halves 0xD83D and 0xDE00, the units a 16-bit wchar_t
      // would hold, so both widths give the same prefix.
      const std::uint32_t v = unit - 0x10000;
      for (const std::uint32_t half : {0xD800 + (v >> 10), 0xDC00 + (v & 0x3FF)})
        seed ^= half + 0x9E3779B9u + (seed << 6) + (seed >> 2);
      continue;
    }
    seed ^= unit + 0x9E3779B9u + (seed << 6) + (seed >> 2);
  }
  return String::Format(L"%08X", seed);
}

std::optional<CheckListLine> ReadCheckListLine(std::string_view line) {
  // Control characters before the name are no part of it.
  const auto start = line.find_first_not_of("\r\n\t\f");
  if (start == std::string_view::npos) return std::nullopt;
  line.remove_prefix(start);
  // Also drops the "\r" of a Windows line end. For a line of spaces alone end is npos, and npos +
  // 1 wraps to 0: an empty line without fields.
  const auto end = line.find_last_not_of(kBlanks);
  line = line.substr(0, end + 1);

  std::array<std::string_view, 4> fields;
  std::size_t count = 0;
  std::size_t at = 0;
  while (at <= line.size()) {
    std::size_t tab = line.find('\t', at);
    if (tab == std::string_view::npos) tab = line.size();
    // Runs of tabs separate like one.
    if (tab > at) {
      if (count == fields.size()) return std::nullopt;
      fields[count++] = line.substr(at, tab - at);
    }
    at = tab + 1;
  }
  if (count != 3 && count != 4) return std::nullopt;
  // ReadNumber would turn a blank field into 0 and let the line pass.
  if (Trim(fields[1]).empty() || Trim(fields[2]).empty()) return std::nullopt;
  CheckListLine result;
  if (count == 4) {
    if (!EqualsNoCase(Trim(fields[3]), "missing")) return std::nullopt;
    result.missing = true;
  }
  // The path keeps its own spaces; Trim only tests that it is not blank.
  result.path = std::string(fields[0]);
  if (Trim(result.path).empty()) return std::nullopt;
  result.size = ReadNumber(fields[1], 10);
  result.checksum = ReadNumber(fields[2], 16);
  return result;
}

String IntegrityFile::GetUrl() const {
  String url = reportBase + L"/";
  if (!remoteFolder.empty()) url += remoteFolder + L"/";
  url += name;
  return String(qx::http::EscapeUrlText(url.ToUtf8()).c_str());
}

String IntegrityFile::GetTorrentUrl() const { return GetUrl() + L".torrent"; }

String IntegrityFile::GetLocalFolder() const {
  String folder = gameFolder;
  if (!localFolder.empty()) folder += String(qx::platform::kPathSeparatorText) + localFolder;
  return folder;
}

String IntegrityFile::GetLocalPath() const {
  return GetLocalFolder() + String(qx::platform::kPathSeparatorText) + name;
}

// The partial and torrent paths derive from this one, so a change here moves all three.
String IntegrityFile::GetDownloadPath() const { return FetchChain::FilePath(patchFolder, uniqueName); }

String IntegrityFile::GetPartialPath() const { return FetchChain::PartialPath(GetDownloadPath()); }

String IntegrityFile::GetTorrentPath() const { return FetchChain::TorrentPath(GetDownloadPath()); }

FetchJob IntegrityFile::GetFetchJob() const { return FetchChain::Job(patchFolder, uniqueName, size, GetUrl()); }

std::int32_t IntegrityFile::StateNumber(const FetchState& fetch) const {
  // The switch returns for each of the four check values, so only a damaged file with a source
  // gets past it. On HTTP that file is 11 while waiting and 12 when busy.
  if (check != IntegrityCheck::Damaged || fetch.source == FetchSource::None) {
    switch (check) {
      case IntegrityCheck::Listed: return 1;
      case IntegrityCheck::Checking: return 2;
      case IntegrityCheck::Damaged: return 3;
      case IntegrityCheck::Valid: return 13;
    }
  }
  // Each source's number waiting, then on its way.
  const std::int32_t busy = fetch.busy ? 1 : 0;
  switch (fetch.source) {
    case FetchSource::HttpProbe: return 4 + busy;
    case FetchSource::TorrentFile: return 6 + busy;
    case FetchSource::Torrent: return fetch.Reached(FetchStage::Whole) ? 10 : 8 + busy;
    case FetchSource::Http: return 11 + busy;
    case FetchSource::None: break;
  }
  return 3;
}

String IntegrityFile::Describe() const {
  return String::Format(L"> File=\"%s, unique name =\"%s\" , expected: size=%.0f, crc=%.0f", name, uniqueName,
                        static_cast<double>(size), static_cast<double>(checksum));
}

void ReadCheckListFiles(std::string_view text, const String& root, const std::function<void(IntegrityFile)>& take) {
  // Whether each listed folder, links along it resolved, lies inside the game folder.
  std::unordered_map<std::wstring, bool> folderInside;
  std::unordered_map<std::wstring, String> folderPrefix;

  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(at, end - at);
    // Moved on before the line is judged, so that a skipped line is not read again.
    at = end + 1;
    const auto fields = ReadCheckListLine(line);
    if (!fields) continue;

    const String listed(fields->path.c_str());
    // The listed path must stay inside the game folder. A link in the file's own
    // place is harmless: it is replaced or removed, never written through.
    String relative = listed;
    // The NUL test needs the whole std::string: listed, built from c_str(), ends at the first NUL,
    // and a shorter path than the listed one would be judged.
    const bool normalised = fields->path.find('\0') == std::string::npos && qx::utils::NormaliseRelativePath(relative);
    const std::size_t slash = normalised ? relative.rfind(L'/') : String::npos;
    const String leaf = slash == String::npos ? relative : String(relative.substr(slash + 1));
    bool inside = normalised && !leaf.empty() && leaf != L".";
    if (inside && slash != String::npos) {
      const String folder = relative.substr(0, slash);
      auto known = folderInside.find(folder);
      if (known == folderInside.end()) known = folderInside.emplace(folder, qx::utils::IsInsideFolder(root, folder)).first;
      inside = known->second;
    }
    if (!inside) {
      Log(LOG_ERROR, String::Format(L"Check list entry outside the game folder skipped: \"%s\"", listed));
      continue;
    }
    IntegrityFile file;
    file.size = fields->size;
    file.checksum = fields->checksum;
    const std::size_t separator = listed.find_last_of(L"\\/");
    if (separator == String::npos) {
      file.name = listed;
    } else {
      // "data\maps\a.bin" gives the name "a.bin", the remote folder "data\maps" and the local
      // folder "data/maps".
      file.name = listed.substr(separator + 1);
      file.remoteFolder = listed.substr(0, separator);
      file.localFolder = relative.substr(0, relative.rfind(L'/'));
    }
    auto prefix = folderPrefix.find(file.remoteFolder);
    if (prefix == folderPrefix.end())
      prefix = folderPrefix.emplace(file.remoteFolder, MakeFolderHashPrefix(file.remoteFolder)).first;
    file.uniqueName = prefix->second + file.name;
    // Otherwise left unset: the list names what the service lacks and confirms nothing about the
    // rest.
    if (fields->missing) file.available = false;
    take(std::move(file));
  }
}
