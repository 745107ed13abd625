#include "Activities/ActivityDynamicContent.h"

#include <cwctype>
#include <string>
#include <string_view>

#include "Actions/Run/PageState.h"
#include "Http/qxFetchLimits.h"
#include "Http/qxHttpRequestDataHelper.h"
#include "Http/qxHttpRequestInfo.h"
#include "Platform/Text.h"

namespace {

// "scheme://authority" in lower case; empty when the address has no scheme or authority.
std::wstring Origin(const std::wstring& address) {
  const std::size_t scheme = address.find(L"://");
  if (scheme == std::wstring::npos || scheme == 0) return {};
  const std::size_t end = address.find_first_of(L"/?#\\", scheme + 3);
  std::wstring origin = address.substr(0, end);
  if (origin.size() == scheme + 3) return {};
  for (wchar_t& c : origin) c = static_cast<wchar_t>(std::towlower(c));
  return origin;
}

}  // namespace

bool ActivityDynamicContent::IsAllowedAddress(const qx::String& address, const std::list<qx::String>& services) {
  const std::wstring origin = Origin(address);
  if (origin.empty()) return false;
  if (origin.rfind(L"https://", 0) == 0) return true;
  for (const qx::String& service : services) {
    if (Origin(service) == origin) return true;
  }
  return false;
}

ActivityDynamicContent::ActivityDynamicContent(PageState& shownOn, const qx::http::transfer_limits& transferLimits)
    : page(shownOn), limits(transferLimits) {}

ActivityDynamicContent::~ActivityDynamicContent() { ReleaseRequest(); }

bool ActivityDynamicContent::Step() {
  if (!request) {
    if (url.empty()) return true;
    request = std::make_unique<qx::http::http_request_data_helper>(limits);
    // The transfer's end wakes the activity: it sleeps until then.
    request->setWake([this] { Wake(); });
    const qx::http::fetch_limits news = qx::http::limits_of(qx::http::fetch_kind::news, limits);
    return !request->Start(url.ToUtf8(), qx::http::get, news.deadline, news.max_body);
  }
  if (!request->isIdle()) return false;
  std::int32_t code = 0;
  request->getResponseCode(code);
  const std::size_t length = request->read(nullptr, 0, 0);
  // A transfer that failed (cut, too long, past its deadline) shows nothing of what came.
  if ((code == 200 || code == 206) && length != 0 && !request->getError()) {
    std::string bytes(length, '\0');
    bytes.resize(request->read(bytes.data(), length, 0));
    const qx::String html(qx::platform::FromUtf8(std::string_view(bytes)));
    page.SetDynContHtml(html.c_str());
  }
  ReleaseRequest();
  return true;
}

void ActivityDynamicContent::ReleaseRequest() {
  // Dropping the helper stops and joins its transfer.
  request.reset();
}
