#pragma once
// The view around the page engine: serves the program's own res:// pages,
// recognises the page's command posts, reads the completed document (title and
// the size its body declares) and calls the page's functions by name.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "Base/qxString.h"
#include "Platform/WindowSystem.h"

class QXFrameWnd;
namespace qx::http {
class PostCmdCreator;
}

class qxHtmlView : public qx::platform::HtmlViewClient {
 public:
  // A page function's answer: whether the function ran, and its result when it is a string.
  using ResultCallback = std::function<void(bool called, const qx::String& result)>;

  explicit qxHtmlView(QXFrameWnd& parent);
  ~qxHtmlView() override;
  qxHtmlView(const qxHtmlView&) = delete;
  qxHtmlView& operator=(const qxHtmlView&) = delete;

  // Makes the platform view filling the frame; false when none can be made.
  bool Create(qx::platform::FrameWindow& frame);
  qx::platform::HtmlView* GetPlatformView() const { return pvt_view.get(); }

  // Null: no page commands are recognised. Not owned.
  void SetCommandCreator(qx::http::PostCmdCreator* creator) { pvt_commandCreator = creator; }
  void Navigate(const wchar_t* url);

  // Taken from the last completed document: 0 before one completed.
  std::int32_t GetDocumentWidth() const { return pvt_width; }
  std::int32_t GetDocumentHeight() const { return pvt_height; }
  const qx::String& GetTitle() const { return pvt_title; }
  // A page is complete and no other document has replaced it since.
  bool IsDocumentReady() const { return pvt_scriptReady; }

  // Calls the page function with the texts as its arguments, in order. False,
  // and nothing happens, while no document is complete. The page engine runs
  // the call after this returns; the callback (optional) learns whether the
  // page had the function and, when it returned a string, the string.
  bool CallScript(const wchar_t* name, const std::vector<qx::String>& args, ResultCallback result = {});
  bool CallScript(const wchar_t* name, ResultCallback result = {});

  bool SetZoom(double factor);

  // The command address: a path ending with "irv_launcher:".
  static bool IsCommandAddress(const std::wstring& url);

 protected:
  QXFrameWnd& Parent() const { return pvt_parent; }

  // HtmlViewClient
  qx::platform::SchemeResponse OnSchemeRequest(const qx::platform::SchemeRequest& request) override;
  bool OnBeforeNavigate(const qx::platform::NavigationRequest& request) override;
  void OnNewWindow(const std::wstring& url) override;
  void OnDocumentCommitted(const std::wstring& url) override;
  void OnDocumentComplete(const qx::platform::DocumentInfo& info) override;

 private:
  void pvt_ReadDocument(const qx::platform::DocumentInfo& info);

  QXFrameWnd& pvt_parent;
  std::unique_ptr<qx::platform::HtmlView> pvt_view;
  qx::http::PostCmdCreator* pvt_commandCreator = nullptr;
  bool pvt_scriptReady = false;
  std::int32_t pvt_width = 0;
  std::int32_t pvt_height = 0;
  qx::String pvt_title;
};

// The MIME type the view serves a resource with, by its name's extension.
const char* ResourceMimeType(const std::wstring& url);
