#include "Window/qxHtmlView.h"

#include <cwchar>

#include "Base/qxResources.h"
#include "Platform/Text.h"
#include "Window/QXFrameWnd.h"
#include "Window/RegisteredMessages.h"
#include "Window/qxPostCmd.h"

namespace {

constexpr std::wstring_view kCommandSuffix = L"irv_launcher:";
constexpr std::int32_t kDefaultWidth = 800;
constexpr std::int32_t kDefaultHeight = 580;

// The address without query and fragment.
std::wstring_view PathPart(std::wstring_view url) { return url.substr(0, url.find_first_of(L"?#")); }

// A size text as the page's style gives it: its leading decimal number ("800px"
// gives 800, text without digits 0); the default when the style sets none.
std::int32_t StyleSize(const std::wstring& text, std::int32_t fallback) {
  if (text.empty()) return fallback;
  return static_cast<std::int32_t>(std::wcstol(text.c_str(), nullptr, 10));
}

}  // namespace

qxHtmlView::qxHtmlView(QXFrameWnd& parent) : pvt_parent(parent) {}

qxHtmlView::~qxHtmlView() = default;

bool qxHtmlView::Create(qx::platform::FrameWindow& frame) {
  pvt_view = frame.CreateHtmlView(*this);
  return pvt_view != nullptr;
}

void qxHtmlView::Navigate(const wchar_t* url) {
  if (pvt_view && url) pvt_view->Navigate(url);
}

bool qxHtmlView::CallScript(const wchar_t* name, const std::vector<qx::String>& args, ResultCallback result) {
  if (!pvt_view || !pvt_scriptReady || name == nullptr) return false;
  std::vector<std::wstring> values(args.begin(), args.end());
  std::function<void(const qx::platform::ScriptResult&)> done;
  if (result) {
    done = [result = std::move(result)](const qx::platform::ScriptResult& outcome) {
      // Anything but a string result leaves the result text empty.
      result(outcome.called, outcome.text ? qx::String(*outcome.text) : qx::String());
    };
  }
  pvt_view->CallFunction(name, values, std::move(done));
  return true;
}

bool qxHtmlView::CallScript(const wchar_t* name, ResultCallback result) {
  return CallScript(name, std::vector<qx::String>(), std::move(result));
}

bool qxHtmlView::SetZoom(double factor) { return pvt_view && pvt_view->SetZoom(factor); }

bool qxHtmlView::IsCommandAddress(const std::wstring& url) {
  const std::wstring_view path = PathPart(url);
  return path.size() >= kCommandSuffix.size() &&
         path.compare(path.size() - kCommandSuffix.size(), kCommandSuffix.size(), kCommandSuffix) == 0;
}

qx::platform::SchemeResponse qxHtmlView::OnSchemeRequest(const qx::platform::SchemeRequest& request) {
  using Kind = qx::platform::SchemeResponse::Kind;
  if (IsCommandAddress(request.url)) {
    // Only a form post of the program's own page is a command; the answer keeps
    // the page where it is either way.
    if (request.method == "POST" && !request.bodyTooLarge && pvt_commandCreator) {
      if (qx::http::PostCmd* command = pvt_commandCreator->CreatePostCmd(request.url.c_str(), request.body)) {
        const auto discard = [](std::uintptr_t p) { delete reinterpret_cast<qx::http::PostCmd*>(p); };
        if (!pvt_parent.PostMessage(WM_USER_ON_POST_CMD, reinterpret_cast<std::uintptr_t>(command), 0, discard))
          delete command;
      }
      // The page holds its next command back until this one has arrived.
      CallScript(L"cmdArrived");
    }
    return qx::platform::SchemeResponse{Kind::Cancelled, {}, {}};
  }
  const auto content = qx::utils::FindResourceByUrl(request.url);
  if (!content) return qx::platform::SchemeResponse{Kind::NotFound, {}, {}};
  return qx::platform::SchemeResponse{Kind::Content, *content, ResourceMimeType(request.url)};
}

bool qxHtmlView::OnBeforeNavigate(const qx::platform::NavigationRequest&) { return true; }

void qxHtmlView::OnNewWindow(const std::wstring&) {}

void qxHtmlView::OnDocumentCommitted(const std::wstring&) {
  // The page that answered calls is gone; the next one answers once complete.
  pvt_scriptReady = false;
}

void qxHtmlView::OnDocumentComplete(const qx::platform::DocumentInfo& info) {
  if (info.url == L"about:blank") return;
  pvt_ReadDocument(info);
  pvt_parent.PostMessage(WM_USER_DOCUMENT_COMPLETE);
}

void qxHtmlView::pvt_ReadDocument(const qx::platform::DocumentInfo& info) {
  pvt_scriptReady = true;
  pvt_title = info.title;
  // A document without a body declares no size: the launcher page's own.
  pvt_width = info.hasBody ? StyleSize(info.bodyWidth, kDefaultWidth) : kDefaultWidth;
  pvt_height = info.hasBody ? StyleSize(info.bodyHeight, kDefaultHeight) : kDefaultHeight;
}

const char* ResourceMimeType(const std::wstring& url) {
  std::wstring path(PathPart(url));
  const std::size_t dot = path.rfind(L'.');
  const std::size_t slash = path.rfind(L'/');
  if (dot == std::wstring::npos || (slash != std::wstring::npos && dot < slash)) return "application/octet-stream";
  std::wstring ext = path.substr(dot + 1);
  qx::platform::ToLowerInPlace(ext);
  struct Type {
    const wchar_t* ext;
    const char* mime;
  };
  static const Type kTypes[] = {
      {L"htm", "text/html"},        {L"html", "text/html"},      {L"js", "text/javascript"},
      {L"css", "text/css"},         {L"png", "image/png"},       {L"gif", "image/gif"},
      {L"jpg", "image/jpeg"},       {L"jpeg", "image/jpeg"},     {L"ico", "image/x-icon"},
      {L"svg", "image/svg+xml"},    {L"xml", "application/xml"}, {L"json", "application/json"},
      {L"ttf", "font/ttf"},         {L"woff", "font/woff"},      {L"woff2", "font/woff2"},
      {L"txt", "text/plain"},
  };
  for (const Type& t : kTypes) {
    if (ext == t.ext) return t.mime;
  }
  return "application/octet-stream";
}
