/*
 * Keeps the two rule lists in memory and moves them to and from a tab-separated text file. Load
 * reads the whole file, cuts it into lines and hands each one after the header to ParseLine, which
 * splits it into fields and undoes the escapes. Save builds the same text with Escape and puts it
 * in the file's place by way of a temporary. The two directions must agree on field order, field
 * count and escapes, or a saved store no longer loads. Callers change the lists directly, and
 * nothing reaches the file until Save.
 */
#include "Firewall/FirewallStore.h"

#include <charconv>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <vector>

#include "Firewall/FirewallErrorReporter.h"
#include "Platform/Errors.h"
#include "Platform/File.h"
#include "Platform/FileSystem.h"
#include "Platform/Paths.h"
#include "Platform/System.h"
#include "Platform/Text.h"

namespace qx::impl {
namespace {

constexpr std::string_view kHeader = "qx-firewall-rules 1";

// A last error of 0 would turn into a success code, so ERROR_GEN_FAILURE takes its place and the
// caller still sees a failure.
HRESULT LastErrorResult() {
  const std::uint32_t error = platform::GetLastError();
  return HResultFromWin32(error != 0 ? error : platform::ERROR_GEN_FAILURE);
}

const HRESULT kInvalidData = HResultFromWin32(platform::ERROR_INVALID_DATA);

// A store that cannot be read says where and why, so that it can be mended by hand.
HRESULT Damaged(const std::wstring& path, std::size_t line, const wchar_t* what) {
  FirewallErrorReporter::Instance().report(
      String::Format(L"The firewall rule store %s is damaged: line %d %s", String(path), line, what).c_str(),
      kInvalidData);
  return kInvalidData;
}
// A user without a known home folder has no store.
const HRESULT kNoStore = HResultFromWin32(platform::ERROR_PATH_NOT_FOUND);

// A path's byte that is no UTF-8 is written "\xHH" (ShowEscapedBytes), so that the
// file stays UTF-8 and the path comes back as it was.
std::string Escape(const String& text) {
  std::wstring out;
  out.reserve(text.size());
  for (const wchar_t c : text) {
    switch (c) {
      case L'\\': out += L"\\\\"; break;
      case L'\t': out += L"\\t"; break;
      case L'\n': out += L"\\n"; break;
      case L'\r': out += L"\\r"; break;
      case L'\0': out += L"\\0"; break;
      default: out += c;
    }
  }
  // Backslashes are doubled before ShowEscapedBytes adds its own, so a literal \x41 in a name is
  // written \\x41 and comes back as text, not as a byte.
  return platform::ToUtf8(platform::ShowEscapedBytes(out));
}

// Undoes Escape in one pass. On failure text may hold a part of the field, so the caller must drop
// it, as ParseLine does with the whole entry.
bool Unescape(std::string_view field, String& text) {
  bool ok = true;
  const std::wstring wide = platform::FromUtf8(field, &ok);
  if (!ok) return false;
  text.clear();
  for (std::size_t i = 0; i < wide.size(); ++i) {
    if (wide[i] != L'\\') {
      text += wide[i];
      continue;
    }
    // A backslash at the very end escapes nothing and is refused.
    if (++i == wide.size()) return false;
    switch (wide[i]) {
      case L'\\': text += L'\\'; break;
      case L't': text += L'\t'; break;
      case L'n': text += L'\n'; break;
      case L'r': text += L'\r'; break;
      case L'0': text += L'\0'; break;
      case L'x': {
        // Two hexadecimal digits of a byte that is no UTF-8 on its own.
        const std::string digits = i + 2 < wide.size() ? platform::ToUtf8(wide.substr(i + 1, 2)) : std::string();
        unsigned byte = 0;
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), byte, 16);
        // A byte below 0x80 is UTF-8 on its own, so \x41 is refused while \xE9 passes. The check
        // on end refuses pairs such as "4g", where only the first digit is read.
        if (digits.size() != 2 || error != std::errc() || end != digits.data() + 2 || byte < 0x80) return false;
        text += platform::FromSystemBytes(std::string(1, static_cast<char>(byte)));
        // i stands on the x: two steps bring it to the second digit, and the loop's own step moves
        // past that.
        i += 2;
        break;
      }
      default: return false;
    }
  }
  return true;
}

// Takes the whole field or fails: an empty field, "6x", "+6" and a number outside 32 bits are
// refused, while "-1" is read.
bool ParseNumber(std::string_view field, std::int32_t& value) {
  const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
  return error == std::errc() && end == field.data() + field.size();
}

bool ParseFlag(std::string_view field, bool& value) {
  if (field != "0" && field != "1") return false;
  value = field == "1";
  return true;
}

// Gives at least one field, so f[0] exists even for an empty line. A tab at the end adds an empty
// field: "a\t" gives "a" and "". The fields are views into the line and own nothing.
std::vector<std::string_view> SplitFields(std::string_view line) {
  std::vector<std::string_view> fields;
  for (;;) {
    const std::size_t tab = line.find('\t');
    fields.push_back(line.substr(0, tab));
    if (tab == std::string_view::npos) return fields;
    line.remove_prefix(tab + 1);
  }
}

// The field count is part of the format: 4 for an app line and 9 for a rule line, the tag
// included. An entry joins its list only after its last field was read, so a refused line adds
// nothing.
bool ParseLine(std::string_view line, std::list<AuthorizedApplication>& applications,
               std::list<FirewallRule>& rules) {
  const std::vector<std::string_view> f = SplitFields(line);
  if (f[0] == "app" && f.size() == 4) {
    AuthorizedApplication entry;
    if (!Unescape(f[1], entry.name) || !Unescape(f[2], entry.processImageFileName) || !ParseFlag(f[3], entry.enabled)) {
      return false;
    }
    applications.push_back(std::move(entry));
    return true;
  }
  if (f[0] == "rule" && f.size() == 9) {
    FirewallRule rule;
    if (!Unescape(f[1], rule.name) || !Unescape(f[2], rule.description) || !Unescape(f[3], rule.applicationName) ||
        !Unescape(f[4], rule.grouping) || !ParseNumber(f[5], rule.protocol) || !ParseNumber(f[6], rule.action) ||
        !ParseNumber(f[7], rule.direction) || !ParseFlag(f[8], rule.enabled)) {
      return false;
    }
    rules.push_back(std::move(rule));
    return true;
  }
  return false;
}

}  // namespace

FirewallStore::FirewallStore(std::wstring path) : pvt_path(std::move(path)) {}

std::wstring FirewallStore::DefaultPath() {
  // A variable that is set but empty counts as unset.
  const std::string file = platform::GetEnvironmentText("QX_FIREWALL_FILE");
  if (!file.empty()) return platform::FromSystemBytes(file);
  const std::wstring folder = platform::GetUserConfigFolder();
  return folder.empty() ? std::wstring() : folder + L"/QuorvexNet/firewall.rules";
}

HRESULT FirewallStore::Load() {
  if (pvt_path.empty()) return kNoStore;
  platform::File file = platform::File::Open(pvt_path, platform::File::Access::Read,
                                             platform::File::Disposition::OpenExisting);
  std::string bytes;
  if (!file) {
    // Of the failures to open, only a file that does not exist passes as an empty store; the
    // others return here with the lists untouched.
    if (platform::GetLastError() != platform::ERROR_FILE_NOT_FOUND) return LastErrorResult();
  } else {
    char buffer[65536];
    for (;;) {
      std::size_t got = 0;
      if (!file.Read(buffer, sizeof buffer, &got)) return LastErrorResult();
      if (got == 0) break;
      bytes.append(buffer, got);
    }
  }

  // Parsing fills local lists, which replace the members only after the last line was accepted. A
  // failure before that keeps the old entries.
  std::list<AuthorizedApplication> applications;
  std::list<FirewallRule> rules;
  // A file of zero bytes passes as an empty store, without a header.
  if (!bytes.empty()) {
    std::string_view rest(bytes);
    for (std::size_t number = 1; !rest.empty(); ++number) {
      const std::size_t end = rest.find('\n');
      // Every line ends, the last one too: a file cut short is no store.
      if (end == std::string_view::npos) return Damaged(pvt_path, number, L"has no line end");
      const std::string_view line = rest.substr(0, end);
      rest.remove_prefix(end + 1);
      if (number == 1) {
        // The comparison is exact: a carriage return before the line feed is enough to make the
        // header differ.
        if (line != kHeader) return Damaged(pvt_path, number, L"is not \"qx-firewall-rules 1\"");
      } else if (!ParseLine(line, applications, rules)) {
        return Damaged(pvt_path, number, L"is neither an authorized program nor a rule");
      }
    }
  }
  pvt_applications = std::move(applications);
  pvt_rules = std::move(rules);
  return S_OK;
}

HRESULT FirewallStore::Save() const {
  if (pvt_path.empty()) return kNoStore;
  // With both lists empty the file still gets its header line.
  std::string text(kHeader);
  text += '\n';
  for (const AuthorizedApplication& a : pvt_applications) {
    text += "app\t" + Escape(a.name) + '\t' + Escape(a.processImageFileName) + '\t' + (a.enabled ? "1" : "0") + '\n';
  }
  for (const FirewallRule& r : pvt_rules) {
    // The order is the one ParseLine reads by index: the name is f[1], the enabled flag f[8].
    text += "rule\t" + Escape(r.name) + '\t' + Escape(r.description) + '\t' + Escape(r.applicationName) + '\t' +
            Escape(r.grouping) + '\t' + std::to_string(r.protocol) + '\t' + std::to_string(r.action) + '\t' +
            std::to_string(r.direction) + '\t' + (r.enabled ? "1" : "0") + '\n';
  }

  const std::filesystem::path folder = std::filesystem::path(platform::ToSystemBytes(pvt_path)).parent_path();
  std::error_code error;
  // A bare file name has no parent folder; then nothing is made and error stays clear. A folder
  // that already exists is no error either.
  if (!folder.empty()) std::filesystem::create_directories(folder, error);
  if (error) return HResultFromWin32(platform::ErrorFromErrno(error.value()));

  const std::wstring temp = pvt_path + L".tmp";
  // A temporary left behind by a crash would block the exclusive create. Whatever
  // holds the name goes, a link as the link: its target is never touched.
  platform::RemoveFile(temp);
  // After a failure the lists in memory keep changes that the file may lack; the next Load that
  // succeeds drops them.
  if (!platform::ReplaceFile(pvt_path, temp, text.data(), text.size())) return LastErrorResult();
  return S_OK;
}

}  // namespace qx::impl
