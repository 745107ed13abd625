#pragma once
// Fetches the dynamic content that an update answer names, once, and hands the
// HTML to the page it was given. Failures are silent: nothing is shown.
#include <list>
#include <memory>

#include "Activities/Activity.h"
#include "Base/qxString.h"
#include "Http/qxFetchLimits.h"

class PageState;
namespace qx::http {
class http_request_data_helper;
}

class ActivityDynamicContent : public Activity {
 public:
  // The HTML goes to the page (kept alive by the maker as long as the activity);
  // the fetch keeps the given time limits (the launcher's own by default).
  explicit ActivityDynamicContent(PageState& shownOn, const qx::http::transfer_limits& transferLimits = {});
  ~ActivityDynamicContent() override;

  // The address to fetch; set before the start.
  void SetUrl(const wchar_t* address) { url = address ? address : L""; }

  // Whether content from the address may be shown: an https address, or one on
  // the scheme, host and port of a configured update-service address.
  static bool IsAllowedAddress(const qx::String& address, const std::list<qx::String>& services);

  qx::String GetStateText() override { return L"Current state: Dynamic content"; }
  qx::String GetName() override { return L"ActivityDynamicContent"; }

 protected:
  bool OnStart() override { return true; }
  void OnStop() override { ReleaseRequest(); }
  bool Step() override;
  void OnFinish(bool) override { ReleaseRequest(); }

 private:
  void ReleaseRequest();

  PageState& page;
  const qx::http::transfer_limits limits;
  std::unique_ptr<qx::http::http_request_data_helper> request;
  qx::String url;
};
