#include "Window/OutsideLinks.h"

#include <cwchar>
#include <string>
#include <string_view>

#include "Base/qxLog.h"
#include "Base/qxPathVariables.h"
#include "Base/qxSafePath.h"
#include "Platform/Text.h"
#include "Platform/WindowSystem.h"

using qx::String;

namespace {

bool StartsWithNoCase(const String& text, const wchar_t* prefix) {
  String head(text.substr(0, std::wcslen(prefix)));
  return head.MakeLower() == prefix;
}

// Every byte other than a letter, a digit, "-", ".", "_",
// "~" or one of extra written as "%XX"; a ':' is kept only before the first '@'.
std::string PercentEncode(const std::string& bytes, std::string_view extra, bool colonBeforeAt) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  bool seenAt = false;
  for (const unsigned char c : bytes) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                       c == '.' || c == '_' || c == '~' || (c != 0 && extra.find(static_cast<char>(c)) != extra.npos) ||
                       (c == ':' && colonBeforeAt && !seenAt);
    seenAt = seenAt || c == '@';
    if (plain) {
      encoded += static_cast<char>(c);
    } else {
      encoded += '%';
      encoded += kHex[c >> 4];
      encoded += kHex[c & 0xF];
    }
  }
  return encoded;
}

// "file://" and the absolute path, percent-encoded but for its "/".
// The path's file-system bytes: a name that is not UTF-8 still names its file.
String FileUri(const String& path) {
  return String(("file://" + PercentEncode(qx::platform::ToSystemBytes(path), "/", false)).c_str());
}

}  // namespace

bool IsWebAddress(const std::wstring& text) {
  const String address(text);
  return StartsWithNoCase(address, L"http://") || StartsWithNoCase(address, L"https://");
}

String LocalFileUri(const wchar_t* text) {
  const qx::utils::PathVariables& paths = qx::utils::PathVariables::Instance();
  String expanded;
  if (text == nullptr || !paths.Expand(text, expanded, L"%")) return String();
  for (wchar_t& c : expanded) {
    if (c == L'\\') c = L'/';
  }
  String folder(paths.GetWorkingDir());
  while (folder.size() > 1 && folder.back() == L'/') folder.pop_back();
  if (folder.empty() || expanded.compare(0, folder.size() + 1, folder + L"/") != 0) return String();
  // Resolved link by link: a ".." or a link that leads out of the folder opens nothing.
  const String relative(expanded.substr(folder.size() + 1));
  if (!qx::utils::IsInsideFolder(folder, relative)) return String();
  return FileUri(expanded);
}

// "@", "," between addresses and the characters a mailto address may hold stay as
// they are; "%", "?", "&", ";", "=", blanks, the other delimiters and a ':' in the
// domain are percent-encoded.
String MailToUri(const String& addresses) {
  return String(("mailto:" + PercentEncode(addresses.ToUtf8(), "!$'()*+,@", true)).c_str());
}

void OpenOutside(const String& uri) {
  if (!qx::platform::WindowSystem::Current().OpenUriOutside(uri))
    Log(LOG_WARNING, String::Format(L"Cannot open \"%s\"", uri.c_str()));
}

void OpenWebAddress(const String& uri) {
  if (IsWebAddress(uri)) {
    OpenOutside(uri);
  } else {
    Log(LOG_WARNING, String::Format(L"Not a web address, not opened: \"%s\"", uri));
  }
}

void OpenLocalFile(const String& file) {
  const String uri = LocalFileUri(file.c_str());
  if (uri.empty()) {
    Log(LOG_WARNING, String::Format(L"Not a file of the game folder, not opened: \"%s\"", file));
    return;
  }
  OpenOutside(uri);
}
