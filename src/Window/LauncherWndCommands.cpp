#include <exception>
#include <memory>
#include <string>
#include <string_view>

#include "Activities/Activity.h"
#include "Base/ExitCode.h"
#include "Base/qxAlert.h"
#include "Base/qxLog.h"
#include "Base/qxPathVariables.h"
#include "Base/qxSafePath.h"
#include "Platform/Paths.h"
#include "Platform/Text.h"
#include "Window/LauncherPostCmdCreator.h"
#include "Window/LauncherWnd.h"
#include "Window/LauncherWndServices.h"
#include "Window/PageOptions.h"
#include "Window/PageVocabulary.h"
#include "Window/PostFunctions.h"
#include "Window/qxPostCmd.h"

using qx::String;
using qx::http::PostCmd;

namespace {

LauncherWndServices& Services() { return LauncherWndServices::Current(); }

// A missing field counts as the empty text.
String FieldText(const PostCmd& command, const wchar_t* name) { return String(command.GetValue(name)); }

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

// "mailto:" and the addresses: "@", "," between addresses and the characters a
// mailto address may hold as they are; "%", "?", "&", ";", "=", blanks, the
// other delimiters and a ':' in the domain percent-encoded, so that nothing in
// the address becomes a header or a query of the URI.
String MailToUri(const String& addresses) {
  return String(("mailto:" + PercentEncode(addresses.ToUtf8(), "!$'()*+,@", true)).c_str());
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

void QXLauncherWnd::OnPostCmd(PostCmd* command) {
  const std::unique_ptr<PostCmd> owned(command);
  if (!owned) return;
  using CommandHandler = void (QXLauncherWnd::*)(const PostCmd&);
  static constexpr CommandHandler kHandlers[PAGE_COMMAND_COUNT] = {
      &QXLauncherWnd::OnPostCmd_Play,          &QXLauncherWnd::OnPostCmd_Exit,
      &QXLauncherWnd::OnPostCmd_ExitYes,       &QXLauncherWnd::OnPostCmd_Cancel,
      &QXLauncherWnd::OnPostCmd_Continue,      &QXLauncherWnd::OnPostCmd_Retry,
      &QXLauncherWnd::OnPostCmd_Minimize,      &QXLauncherWnd::OnPostCmd_StartDrag,
      &QXLauncherWnd::OnPostCmd_LoadLauncher,  &QXLauncherWnd::OnPostCmd_OpenUri,
      &QXLauncherWnd::OnPostCmd_OpenLocalUri,  &QXLauncherWnd::OnPostCmd_MailTo,
      &QXLauncherWnd::OnPostCmd_ChangeOptions, &QXLauncherWnd::OnPostCmd_LaunchIntegrity,
      &QXLauncherWnd::OnPostCmd_OpenPorts,
  };
  if (owned->index < 0 || owned->index >= PAGE_COMMAND_COUNT) return;
  // Nothing the page sends may end the program: a handler's failure is logged.
  try {
    (this->*kHandlers[owned->index])(*owned);
  } catch (const qx::Exception& error) {
    Log(LOG_ERROR, String::Format(L"Page command %s failed: %s: %s",
                                  LauncherPostCmdCreator::GetCommandName(owned->index), error.GetName(),
                                  error.GetDetail()));
  } catch (const std::exception& error) {
    Log(LOG_ERROR, String::Format(L"Page command %s failed: %S",
                                  LauncherPostCmdCreator::GetCommandName(owned->index), error.what()));
  }
}

void QXLauncherWnd::OnPostCmd_Play(const PostCmd& command) { Services().OnPlay(*this, command); }

void QXLauncherWnd::OnPostCmd_ExitYes(const PostCmd&) {
  Log(LOG_INFO, L"User requested to close the application");
  OnCloseLauncher(ExitCode(static_cast<std::uint32_t>(Services().GetLauncherMode()), EXIT_REASON_USER_CLOSED).Word());
}

void QXLauncherWnd::OnPostCmd_Minimize(const PostCmd&) { qxHtmlWnd::OnSysCommand(SysCommand::Minimize); }

void QXLauncherWnd::OnPostCmd_StartDrag(const PostCmd&) { BeginDrag(); }

void QXLauncherWnd::OnPostCmd_OpenUri(const PostCmd& command) {
  const String uri = FieldText(command, L"uri");
  if (IsWebAddress(uri)) {
    pvt_OpenOutside(uri);
  } else {
    Log(LOG_WARNING, String::Format(L"Not a web address, not opened: \"%s\"", uri));
  }
}

void QXLauncherWnd::OnPostCmd_MailTo(const PostCmd& command) {
  pvt_OpenOutside(MailToUri(FieldText(command, L"addr")));
}

void QXLauncherWnd::OnPostCmd_OpenLocalUri(const PostCmd& command) {
  const String file = FieldText(command, L"file");
  const String uri = LocalFileUri(file.c_str());
  if (uri.empty()) {
    Log(LOG_WARNING, String::Format(L"Not a file of the game folder, not opened: \"%s\"", file));
    return;
  }
  pvt_OpenOutside(uri);
}

void QXLauncherWnd::OnPostCmd_ChangeOptions(const PostCmd& command) {
  const PageOptions options = PageOptions::Read(command, [](const String& code) { return IsLauncherLanguage(code); });
  Services().OnChangeOptions(*this, options);
}

void QXLauncherWnd::StopShutdownTimer() { Services().StopShutdownTimer(*this); }

void QXLauncherWnd::StopRetryTimer() { Services().StopRetryTimer(*this); }
