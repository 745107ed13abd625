#pragma once
// The windows of the launcher as the rest of the program needs them: a
// borderless frame window, the HTML view that fills it, the UI loop, the
// monitors, native message boxes and opening an address outside the program.
// Two implementations: GTK with WebKitGTK, and a headless one that records
// what it is asked (tests and the modes that show no window).
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/UiLoop.h"

namespace qx::platform {

struct Rect {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  bool operator==(const Rect&) const = default;
};

struct Point {
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool operator==(const Point&) const = default;
};

// Keyboard and mouse input, seen before the window's content gets it.
struct InputEvent {
  enum class Kind { KeyDown, KeyUp, ButtonDown, ButtonUp, ButtonDoubleClick, MouseMove, Scroll };
  static constexpr std::uint32_t kKeyF1 = 0x10001;  // function keys F1..F12 follow on
  Kind kind = Kind::KeyDown;
  // Key events: the upper-case letter or digit, kKeyF1 + n for F(n+1), 0 for other keys.
  std::uint32_t key = 0;
  bool control = false;
  // Mouse events: 1 left, 2 middle, 3 right; the pointer in client and in screen coordinates.
  std::int32_t button = 0;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t screenX = 0;
  std::int32_t screenY = 0;
};

class FrameWindowEvents {
 public:
  virtual ~FrameWindowEvents() = default;
  // True swallows the input.
  virtual bool OnInput(const InputEvent& event) = 0;
  // The user or the system asks the window to close (the window stays).
  virtual void OnCloseRequest() = 0;
  virtual void OnMinimizedChanged(bool minimized) = 0;
  virtual void OnDisplayChanged() = 0;
  // The platform window is gone (destroyed by the program or the system).
  virtual void OnDestroyed() = 0;
};

// A page's request for a resource of the program's own "res" scheme.
struct SchemeRequest {
  std::wstring url;
  std::string method;  // "GET", "POST", ...
  std::string body;    // the posted bytes
  bool bodyTooLarge = false;  // the body was larger than any page post and was not read whole
};

struct SchemeResponse {
  enum class Kind { Content, Cancelled, NotFound };
  Kind kind = Kind::NotFound;
  std::string_view content;  // must stay valid for the whole run (resources do)
  std::string mimeType;
};

// A navigation the view is about to make. WebKitGTK does not tell which frame a
// navigation is for: followed links and submitted forms count as top-level (at
// worst a click inside a frame opens outside); other navigations (a frame's
// source, a script) count as frame navigations and are asked again, as
// top-level, when the main document's answer arrives.
struct NavigationRequest {
  std::wstring url;
  bool topLevel = true;
};

// What the view read from a completed document.
struct DocumentInfo {
  std::wstring url;
  std::wstring title;
  bool hasBody = false;
  std::wstring bodyWidth;   // the body's style width text ("800px"), empty when unset
  std::wstring bodyHeight;
};

// The outcome of a page function call.
struct ScriptResult {
  bool called = false;              // false: no such function, a script error, or no page
  std::optional<std::wstring> text;  // the function's result when it is a string
};

class HtmlViewClient {
 public:
  virtual ~HtmlViewClient() = default;
  virtual SchemeResponse OnSchemeRequest(const SchemeRequest& request) = 0;
  // True lets the navigation happen.
  virtual bool OnBeforeNavigate(const NavigationRequest& request) = 0;
  // The page asks for a new window; none is ever opened.
  virtual void OnNewWindow(const std::wstring& url) = 0;
  // A new document has replaced the old one in the main frame.
  virtual void OnDocumentCommitted(const std::wstring& url) = 0;
  virtual void OnDocumentComplete(const DocumentInfo& info) = 0;
};

class HtmlView {
 public:
  virtual ~HtmlView() = default;
  virtual void Navigate(const std::wstring& url) = 0;
  // Calls the page's function by name; the arguments reach it as string values,
  // never as script text. The callback (optional) runs later on the UI thread;
  // it does not run when the view is destroyed first.
  virtual void CallFunction(const std::wstring& name, const std::vector<std::wstring>& args,
                            std::function<void(const ScriptResult&)> done) = 0;
  // Zooms the page; false when the factor was not taken.
  virtual bool SetZoom(double factor) = 0;
  virtual double GetZoom() const = 0;
};

// The shell's taskbar button of a window (progress and overlay icon). Linux
// desktops offer none through GTK, so the GTK window gives none.
class TaskbarButton {
 public:
  enum class State { None, Indeterminate, Normal, Error, Paused };
  virtual ~TaskbarButton() = default;
  virtual void SetProgressState(State state) = 0;
  virtual void SetProgressValue(std::uint32_t done, std::uint32_t total) = 0;
  virtual void SetTooltip(const std::wstring& text) = 0;
  // Empty bytes remove the overlay.
  virtual void SetOverlayIcon(std::string_view imageBytes) = 0;
};

class FrameWindow {
 public:
  enum class ShowMode { Normal, Minimized, Hidden };

  virtual ~FrameWindow() = default;
  virtual void Show(ShowMode mode) = 0;
  virtual bool IsMinimized() const = 0;
  // Brings the window to the front and gives it the focus.
  virtual void Present() = 0;
  virtual void SetTitle(const std::wstring& title) = 0;
  virtual std::wstring GetTitle() const = 0;
  // Outer rectangle in screen coordinates (the window has no frame of its own).
  virtual Rect GetRect() const = 0;
  virtual void Resize(std::int32_t width, std::int32_t height) = 0;
  virtual void Move(std::int32_t x, std::int32_t y) = 0;
  virtual void SetEnabled(bool enabled) = 0;
  virtual bool IsEnabled() const = 0;
  // The window's icon from image bytes (PNG); false when they cannot be read.
  virtual bool SetIcon(std::string_view imageBytes) = 0;
  // Lays the window over another (an owned window) or frees it (null).
  virtual void SetOwner(FrameWindow* owner) = 0;
  // Mouse capture: every mouse event goes to this window until released.
  virtual bool CaptureMouse() = 0;
  virtual void ReleaseMouse() = 0;
  virtual bool HasMouseCapture() const = 0;
  // The pointer in client coordinates.
  virtual Point GetCursorPos() const = 0;
  virtual TaskbarButton* GetTaskbarButton() = 0;
  // The view filling the window; one per window.
  virtual std::unique_ptr<HtmlView> CreateHtmlView(HtmlViewClient& client) = 0;
  // Destroys the platform window; OnDestroyed follows at once.
  virtual void Destroy() = 0;
};

class WindowSystem {
 public:
  enum class BoxIcon { Information, Warning, Error };

  virtual ~WindowSystem() = default;
  virtual UiLoop& GetLoop() = 0;
  virtual std::unique_ptr<FrameWindow> CreateFrameWindow(FrameWindowEvents& events) = 0;
  // Every monitor's rectangle, in the system's order.
  virtual std::vector<Rect> GetMonitorRects() const = 0;
  // The rectangle of the whole desktop: the smallest one around all monitors.
  virtual Rect GetDesktopRect() const;
  // The work area of the monitor that holds most of the rectangle.
  virtual Rect GetWorkArea(const Rect& near) const = 0;
  // Hands an address to the desktop's handler for it, as one argument, never
  // through a shell; false when none takes it.
  virtual bool OpenUriOutside(const std::wstring& uri) = 0;
  // A modal box without owner; returns when the user closes it.
  virtual void ShowMessageBox(const std::wstring& caption, const std::wstring& text, BoxIcon icon) = 0;
  // A modal box without owner with the buttons OK and Cancel; true when the user chose
  // OK. A system where nobody can answer says Cancel.
  virtual bool AskOkCancel(const std::wstring& caption, const std::wstring& text, BoxIcon icon);

  // The process's window system: the one installed last, else a headless one.
  static WindowSystem& Current();
  // Installs a system and returns the one it replaces (null for the built-in
  // headless default). Install before windows exist, on the UI thread.
  static std::unique_ptr<WindowSystem> Install(std::unique_ptr<WindowSystem> system);
};

// The GTK window system; null when GTK cannot open a display.
std::unique_ptr<WindowSystem> CreateGtkWindowSystem();
std::unique_ptr<WindowSystem> CreateHeadlessWindowSystem();

}  // namespace qx::platform
