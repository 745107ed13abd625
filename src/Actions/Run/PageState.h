#pragma once
// What the launcher shows the player: the page's status line, progress bar and
// buttons, the window's icon, and the message boxes. An update run speaks to it
// only through its presenter (UpdatePresenter); the dynamic content's activity
// hands it the page's HTML. The window layer sits above them, so the application
// gives the real page (each call forwards to the post function of the same name)
// to the activities it makes. Any thread may call.
#include <cstdint>

#include "Base/qxString.h"

// The status line's types, as the page names them.
enum STATUS_TYPE : std::uint32_t {
  STATUS_TYPE_DOWNLOADING = 0,
  STATUS_TYPE_UNPACKING = 1,
  STATUS_TYPE_INSTALLING = 2,
  STATUS_TYPE_WARNING = 3,
  STATUS_TYPE_ERROR = 4,
  STATUS_TYPE_COMPLETED = 5,
};

// The progress area's button.
enum PROGRESS_BUTTON : std::uint32_t {
  PROGRESS_BUTTON_NONE = 0,
  PROGRESS_BUTTON_CONTINUE = 1,
  PROGRESS_BUTTON_CANCEL = 2,
  PROGRESS_BUTTON_CANCEL_DISABLED = 3,
  PROGRESS_BUTTON_RETRY = 4,
};

// Icon resources: the application icon, the failed icon and its taskbar overlay form.
enum APPLICATION_ICON : std::uint32_t {
  APPLICATION_ICON_NORMAL = 128,
  APPLICATION_ICON_FAILED = 133,
  APPLICATION_ICON_FAILED_OVERLAY = 134,
};

// Whether a status line or an error box ends with the customer-support link, and
// which failure asks for it (every kind but NONE gives the same link).
enum SUPPORT_LINK : std::int32_t {
  SUPPORT_LINK_NONE = 0,
  SUPPORT_LINK_UPDATE_FAILED = 1,
  SUPPORT_LINK_DOWNLOAD_FAILED = 2,
  SUPPORT_LINK_UNPACK_FAILED = 3,
};

class PageState {
 public:
  virtual ~PageState() = default;

  virtual void SetStatusMsg(const wchar_t* text, STATUS_TYPE statusType, SUPPORT_LINK supportLink) = 0;
  // speed may be null (no speed text).
  virtual void SetProgressBar(std::int32_t percent, const wchar_t* stats, const wchar_t* speed) = 0;
  virtual void SetProgressButton(PROGRESS_BUTTON buttonType, bool delayed) = 0;
  // Status with the error type, an empty progress bar, the retry button, the failed icon.
  virtual void FailedState(const wchar_t* text) = 0;
  virtual void LaunchButtonState(bool enabled) = 0;
  virtual void SetApplicationIcon(APPLICATION_ICON iconId) = 0;
  virtual void CloseClientAlert() = 0;
  virtual void UpdateContentList() = 0;
  virtual void UpdateDisplayRecoveryState() = 0;
  // The news: the address to fetch, then the fetched HTML (the window copies it).
  virtual void SetDynCont(const wchar_t* url) = 0;
  virtual void SetDynContHtml(const wchar_t* html) = 0;

  // Message boxes. Texts are HTML (plain values go in escaped).
  virtual void CriticalError(const wchar_t* title, const wchar_t* text, SUPPORT_LINK supportLink) = 0;
  virtual void CriticalBox(const wchar_t* title, const wchar_t* text, const wchar_t* hint,
                           SUPPORT_LINK supportLink) = 0;
  virtual void WarningBox(const wchar_t* title, const wchar_t* text) = 0;
};

// A page that shows nothing: the base of recorders that override only what they look at.
class SilentPage : public PageState {
 public:
  void SetStatusMsg(const wchar_t*, STATUS_TYPE, SUPPORT_LINK) override {}
  void SetProgressBar(std::int32_t, const wchar_t*, const wchar_t*) override {}
  void SetProgressButton(PROGRESS_BUTTON, bool) override {}
  void FailedState(const wchar_t*) override {}
  void LaunchButtonState(bool) override {}
  void SetApplicationIcon(APPLICATION_ICON) override {}
  void CloseClientAlert() override {}
  void UpdateContentList() override {}
  void UpdateDisplayRecoveryState() override {}
  void SetDynCont(const wchar_t*) override {}
  void SetDynContHtml(const wchar_t*) override {}
  void CriticalError(const wchar_t*, const wchar_t*, SUPPORT_LINK) override {}
  void CriticalBox(const wchar_t*, const wchar_t*, const wchar_t*, SUPPORT_LINK) override {}
  void WarningBox(const wchar_t*, const wchar_t*) override {}
};

// The localized text of an id in the user's language, English as fallback.
qx::String ActionText(const wchar_t* id);
// The box text for a settings file that could not be saved, naming the file.
qx::String SaveFailedText(const wchar_t* file);
