#include "Window/InstallModeSlides.h"

#include <pugixml.hpp>
#include <vector>

#include "Base/qxAlert.h"
#include "Base/qxFileOps.h"
#include "Base/qxLog.h"
#include "Base/qxPathVariables.h"
#include "Base/qxSystem.h"
#include "Config/qxLauncherInfoSingle.h"
#include "Config/qxLauncherInfoValues.h"
#include "Platform/Text.h"
#include "Window/PostFunctions.h"

using qx::String;
using qx::utils::LauncherInfoSingle;
using qx::utils::PathVariables;

namespace {

constexpr std::size_t kMaxWorkingDirLength = 198;
constexpr std::int32_t kSlidesVersion = 7;
constexpr const wchar_t* kUnknown = L"unknown";
constexpr const wchar_t* kVersionFile = L"install/common/version.xml";

void ResetInstallMode() { LauncherInfoSingle::GetLocked()->SetInstallMode(kUnknown); }

// The path's components with "." and empty ones dropped and ".." taken back; none
// when a ".." would go above the root.
std::optional<std::vector<String>> PlainComponents(const String& path) {
  // "a/./b//../c" gives "a" and "c": "." and the empty part are dropped, and ".." takes "b" back.
  std::vector<String> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find(L'/', start);
    if (end == std::wstring::npos) end = path.size();
    const String part(path.substr(start, end - start));
    start = end + 1;
    if (part.empty() || part == L".") continue;
    if (part == L"..") {
      // Distinct from an empty list, which is the valid result for an empty path or a bare "/".
      if (parts.empty()) return std::nullopt;
      parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  return parts;
}

String ForwardSlashes(const String& path) {
  String forward(path);
  for (wchar_t& c : forward) {
    if (c == L'\\') c = L'/';
  }
  return forward;
}

// Encodes byte by byte, so "my pics" becomes "/my%20pics": the space is 0x20, whose two halves
// pick '2' and '0' from the table. The slashes between components are added here and stay
// unencoded.
String PercentEncoded(const std::vector<String>& parts) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  for (const String& part : parts) {
    encoded += '/';
    // The file-system bytes: a folder name that is not UTF-8 still names its folder.
    for (const unsigned char c : qx::platform::ToSystemBytes(part)) {
      // The characters a URI allows unencoded. Quotes and parentheses are not among them, so a
      // written address cannot end the src, href or url() value that holds it.
      const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                         c == '.' || c == '_' || c == '~';
      if (plain) {
        encoded += static_cast<char>(c);
      } else {
        encoded += '%';
        encoded += kHex[c >> 4];
        encoded += kHex[c & 0x0F];
      }
    }
  }
  return String(L"file://") + String(qx::platform::FromUtf8(encoded.empty() ? std::string("/") : encoded));
}

// The value at the position rewritten up to its end mark; the position afterwards.
std::size_t RewriteValue(String& text, std::size_t valueStart, std::size_t valueEnd, const String& baseFolder,
                         const String& gameFolder) {
  const String reference(text.substr(valueStart, valueEnd - valueStart));
  const std::optional<String> address = ResolveSlideReference(reference, baseFolder, gameFolder);
  if (!address) {
    Log(LOG_WARNING, String::Format(L"Install mode slides reference \"%s\" leaves the game folder and is left out",
                                    reference));
  }
  // A refused reference leaves an empty value, so the markup around it stays intact.
  const String replacement = address.value_or(String());
  text.replace(valueStart, valueEnd - valueStart, replacement);
  // The position counts in the changed text: a value at 10 replaced by 30 characters gives 40,
  // where the closing mark now stands.
  return valueStart + replacement.size();
}

// Every value that follows the opening text up to the closing quote.
void RewriteQuoted(String& text, const wchar_t* opening, const String& baseFolder, const String& gameFolder) {
  const std::wstring open(opening);
  std::size_t at = 0;
  while ((at = text.find(open, at)) != std::wstring::npos) {
    const std::size_t valueStart = at + open.size();
    const std::size_t valueEnd = text.find(L'"', valueStart);
    // Without a closing quote the end of the value is unknown, so the rest of the text stays as it
    // is.
    if (valueEnd == std::wstring::npos) return;
    // Goes on behind the closing mark, so a replacement is not searched again.
    at = RewriteValue(text, valueStart, valueEnd, baseFolder, gameFolder) + 1;
  }
}

// Every url(...) value, bare or in single or double quotes.
void RewriteUrls(String& text, const String& baseFolder, const String& gameFolder) {
  const std::wstring open(L"url(");
  std::size_t at = 0;
  while ((at = text.find(open, at)) != std::wstring::npos) {
    std::size_t valueStart = at + open.size();
    wchar_t close = L')';
    // With a quote the value starts one character later and ends at the same kind of quote, so a
    // ')' inside the quotes belongs to it.
    if (valueStart < text.size() && (text[valueStart] == L'"' || text[valueStart] == L'\'')) close = text[valueStart++];
    const std::size_t valueEnd = text.find(close, valueStart);
    if (valueEnd == std::wstring::npos) return;
    at = RewriteValue(text, valueStart, valueEnd, baseFolder, gameFolder) + 1;
  }
}

// The searched text must not be empty: it would be found at every position and the loop would not
// end.
void ReplaceAll(String& text, const std::wstring& from, const std::wstring& to) {
  std::size_t at = 0;
  while ((at = text.find(from, at)) != std::wstring::npos) {
    text.replace(at, from.size(), to);
    // Skips what was inserted, so a replacement that contains the searched text is not replaced
    // again.
    at += to.size();
  }
}

// The number in the version file; none when it cannot be read.
std::optional<std::int32_t> ReadSlidesVersion(const String& path) {
  try {
    String content;
    qx::utils::ReadTextFile(path.c_str(), &content);
    pugi::xml_document document;
    const std::string bytes = content.ToUtf8();
    // Thrown only to reach the catch-all below, which gives malformed XML the same warning as a
    // file that cannot be read.
    if (!document.load_buffer(bytes.data(), bytes.size())) QX_THROW_USR(L"Inner error!");
    const pugi::xml_node node = document.select_node("/version").node();
    String text;
    // A missing node or text gives no number and, unlike the other failures, logs nothing here.
    if (!node || !qx::utils::GetXmlNodeText(node, text)) return std::nullopt;
    try {
      return qx::utils::VariantToInt(text);
    } catch (const std::exception&) {
      Log(LOG_WARNING, String::Format(L"Node /version is not integer in %s", kVersionFile));
      return std::nullopt;
    }
  } catch (...) {
    Log(LOG_WARNING, String::Format(L"Error during install mode version file %s parsing. Reset install mode.",
                                    kVersionFile));
    return std::nullopt;
  }
}

}  // namespace

bool checkInstallModeCompatibility() {
  const String workingDir(PathVariables::Instance().GetWorkingDir());
  // Checked before the mode is read, so an overlong path resets the mode whatever it holds. A path
  // of exactly 198 characters still passes.
  if (workingDir.size() > kMaxWorkingDirLength) {
    Log(LOG_ERROR, String::Format(L"Launcher's working directory path length exceeds maximum for install mode slides "
                                  L"(%d). It is: %d. Install mode slides will be ignored",
                                  static_cast<int>(kMaxWorkingDirLength), static_cast<int>(workingDir.size())));
    ResetInstallMode();
    return false;
  }
  const String installMode = LauncherInfoSingle::GetLocked()->GetInstallMode();
  // Nothing is configured, so there is nothing to reset or to warn about.
  if (installMode.empty() || installMode == kUnknown) return false;

  const String versionFile = qx::utils::JoinPath(PathVariables::Instance().GetWorkingDirUnc(), kVersionFile);
  bool isFolder = false;
  if (!qx::utils::SysPathExists(versionFile.c_str(), &isFolder) || isFolder) {
    Log(LOG_WARNING, String::Format(L"Install mode slides version file %s is unavailable. Reset install mode slides path.",
                                    kVersionFile));
    ResetInstallMode();
    return false;
  }
  // The number must match exactly: 6 and 8 are both refused. An unreadable version holds no value,
  // which never equals a number, so it takes the reset below too.
  if (ReadSlidesVersion(versionFile) == kSlidesVersion) return true;
  ResetInstallMode();
  return false;
}

// The stored mode is itself the page's path relative to the working folder. Ask for it only after
// checkInstallModeCompatibility has returned true; otherwise "unknown" may be joined on as if it
// were a file name.
String InstallModeSlidesPath() {
  const String installMode = LauncherInfoSingle::GetLocked()->GetInstallMode();
  return ForwardSlashes(qx::utils::JoinPath(PathVariables::Instance().GetWorkingDir(), ForwardSlashes(installMode)));
}

String SlidesBaseFolder(const String& path) {
  const String forward = ForwardSlashes(path);
  const std::size_t slash = forward.rfind(L'/');
  return slash == std::wstring::npos ? forward : String(forward.substr(0, slash));
}

// The reference is read as relative to the base folder even with a leading slash, since it is
// appended behind a "/". The ".." parts are resolved before the comparison, so "../../x" is judged
// by where it ends up.
std::optional<String> ResolveSlideReference(const String& reference, const String& baseFolder,
                                            const String& gameFolder) {
  const std::optional<std::vector<String>> parts =
      PlainComponents(String(ForwardSlashes(baseFolder) + L"/" + ForwardSlashes(reference)));
  const std::optional<std::vector<String>> root = PlainComponents(ForwardSlashes(gameFolder));
  // More components than the root are required, so the game folder itself is no valid target.
  if (!parts || !root || parts->size() <= root->size()) return std::nullopt;
  // Whole components are compared, not a text prefix: with the root "/game", "/game2/a.png"
  // differs at "game2" and is refused.
  for (std::size_t i = 0; i < root->size(); ++i) {
    if ((*parts)[i] != (*root)[i]) return std::nullopt;
  }
  return PercentEncoded(*parts);
}

String RewriteSlideReferences(const String& html, const String& baseFolder, const String& gameFolder) {
  String text(html);
  RewriteQuoted(text, L"src=\"", baseFolder, gameFolder);
  RewriteUrls(text, baseFolder, gameFolder);
  // The added space keeps the next pass from matching these links. Otherwise "#" would be resolved
  // as a file name and become an address ending in "/%23".
  ReplaceAll(text, L"href=\"#\"", L"href= \"#\"");
  RewriteQuoted(text, L"href=\"", baseFolder, gameFolder);
  return text;
}

void LoadInstallModeSlides(const wchar_t* path) {
  String text;
  try {
    std::vector<char> bytes;
    qx::utils::ReadFileSafe(path, bytes);
    const String slides(qx::platform::FromUtf8(std::string_view(bytes.data(), bytes.size())));
    // References are relative to the page's own folder but may reach anything below the working
    // folder, which serves as the game folder here.
    text = RewriteSlideReferences(slides, SlidesBaseFolder(path), PathVariables::Instance().GetWorkingDir());
  } catch (const qx::SysException& e) {
    Log(LOG_WARNING, String::Format(L"%s: %s", e.GetName(), e.GetDetail()));
    text.clear();
  }
  // After a failed read, or for an empty page, nothing is posted.
  if (!text.empty()) PostSetCarousel(text.c_str());
}
