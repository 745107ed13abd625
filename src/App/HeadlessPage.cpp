#include "App/HeadlessPage.h"

#include <memory>
#include <string>

#include "Base/qxLog.h"
#include "Base/qxTextHelpers.h"
#include "Platform/HeadlessWindowSystem.h"
#include "Window/NativeMessageBox.h"
#include "Window/QXFrameWnd.h"

namespace qx::app {
namespace {

constexpr std::size_t kShownNewsLength = 200;

// A text of the page as one log line: no markup, line breaks as blanks.
String OneLine(const String& text) {
  String line = text;
  for (wchar_t& c : line) {
    if (c == L'\n' || c == L'\r') c = L' ';
  }
  return line;
}

}  // namespace

bool CompleteHeadlessPage(QXFrameWnd& window, const String& startUrl) {
  auto* frame = dynamic_cast<platform::HeadlessFrameWindow*>(window.GetFrame());
  platform::HeadlessHtmlView* view = frame != nullptr ? frame->GetView() : nullptr;
  if (view == nullptr) return false;
  view->SetCallsKept(false);
  // Nobody sees this page: what it shows as a failure is said on standard error too
  // (as every logged error is, from the start-up on).
  // Each new status line once, as the page would show it.
  view->SetResponder([last = std::make_shared<std::wstring>()](const platform::HeadlessHtmlView::Call& call) {
    // The page's texts are HTML; here nobody shows them as such.
    if (call.name == L"setStatusMsg" && call.args.size() == 2 && !call.args[0].empty() && call.args[0] != *last) {
      *last = call.args[0];
      const String status = utils::PlainTextOfHtml(call.args[0].c_str());
      Log(LOG_INFO, String::Format(L"Page status (%s): %s", String(call.args[1]), OneLine(status)));
      if (call.args[1] == L"ERROR") ShowPageTextOnConsole(L"", call.args[0].c_str());
    }
    if (call.name == L"ShowMessageBox" && call.args.size() >= 2) {
      // A box the player would have to close: its title and text, as a box without a
      // display shows them.
      const String text = utils::PlainTextOfHtml(call.args[1].c_str());
      Log(LOG_INFO, String::Format(L"Page message box (%s): %s", String(call.args[0]), OneLine(text)));
      ShowPageTextOnConsole(call.args[0].c_str(), call.args[1].c_str());
    }
    if (call.name == L"setDynamicContent" && !call.args.empty()) {
      // The news the page would show, cut short.
      Log(LOG_INFO, String::Format(L"Page dynamic content: %s", String(call.args[0].substr(0, kShownNewsLength))));
    }
    return platform::ScriptResult{true, std::nullopt};
  });
  view->SimulateDocument(startUrl, L"", L"", L"");
  // The page's form posts to "irv_launcher:", which resolves against the page's folder.
  const std::wstring& url = startUrl;
  const std::wstring command = url.substr(0, url.rfind(L'/') + 1) + L"irv_launcher:";
  view->SimulateRequest(command, "POST", "cmd=PCMD_ON_LOAD_LAUNCHER");
  return true;
}

}  // namespace qx::app
