/*
 * Declares an in-memory loop, view, taskbar button, window and window system that fit together
 * through plain pointers and references. The system owns the loop and lists its windows without
 * owning them; the caller that creates a window or view owns it. A window and its view point at
 * each other, and each destructor clears the other side's pointer, which is why the two classes
 * are friends. Setters prepare how later calls turn out, Simulate methods play the user or the
 * page, and the getters show what was recorded.
 */
#pragma once
// The window system without a display: windows and views keep what they are
// told, the loop is a plain task queue. The modes that show no window run on
// it, and the unit tests drive it: they simulate the page's navigations, posts
// and document completion, and read back the page function calls.
#include <condition_variable>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Platform/WindowSystem.h"

namespace qx::platform {

// A loop that sleeps between rounds of tasks. Run goes on until Quit, RunUntil until a condition
// holds or time runs out; both consume the same wake flag.
class HeadlessUiLoop : public UiLoop {
 public:
  void Run() override;
  void Quit() override;
  bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) override;

 protected:
  // Sets the flag under the lock before notifying, so a waiter cannot miss it between its test and
  // its sleep.
  void Wake() override;

 private:
  // Guards the two flags below. It is not held while tasks run, so a task may itself call Quit or
  // cause a Wake.
  std::mutex pvt_wakeLock;
  std::condition_variable pvt_wakeSignal;
  // Several wakes before the loop looks merge into one round.
  bool pvt_woken = false;
  // Consumed by Run alone; a Quit made while no Run is active ends the next one immediately.
  bool pvt_quit = false;
};

// A view that loads no page: it logs navigations and function calls, takes its answers from a
// responder, and passes simulated page events to its client.
class HeadlessHtmlView : public HtmlView {
 public:
  struct Call {
    std::wstring name;
    std::vector<std::wstring> args;
    // Equal when name and arguments all match, so a recorded call can be compared with an expected
    // one.
    bool operator==(const Call&) const = default;
  };

  // The frame is optional: a view built without one works alone. Client and loop are held by
  // reference and must outlive their use by the view.
  HeadlessHtmlView(HtmlViewClient& client, UiLoop& loop, class HeadlessFrameWindow* frame = nullptr);
  ~HeadlessHtmlView() override;

  void Navigate(const std::wstring& url) override;
  // Results arrive through the loop, so a test has to run the loop before it can expect done to
  // have been called.
  void CallFunction(const std::wstring& name, const std::vector<std::wstring>& args,
                    std::function<void(const ScriptResult&)> done) override;
  // A refused factor returns false and leaves GetZoom at its former value.
  bool SetZoom(double factor) override;
  double GetZoom() const override { return pvt_zoom; }

  // What the view was asked.
  const std::vector<std::wstring>& Navigations() const { return pvt_navigations; }
  // The reference shows later calls too, and ClearCalls empties it; CallsOf returns a copy that
  // stays as it was.
  const std::vector<Call>& Calls() const { return pvt_calls; }
  std::vector<Call> CallsOf(const std::wstring& name) const;
  void ClearCalls() { pvt_calls.clear(); }

  // How the simulated page answers calls (default: every function exists and returns nothing).
  void SetResponder(std::function<ScriptResult(const Call&)> responder) { pvt_responder = std::move(responder); }
  // Whether zoom requests are taken.
  void SetZoomAccepted(bool accepted) { pvt_zoomAccepted = accepted; }
  // Whether calls are kept for Calls(); a long run without a display keeps none.
  void SetCallsKept(bool kept) { pvt_callsKept = kept; }

  // The page's side, as the real view reports it to its client.
  SchemeResponse SimulateRequest(const std::wstring& url, const std::string& method, const std::string& body,
                                 bool bodyTooLarge = false);
  // Returns the client's verdict on the navigation and records nothing in Navigations, which holds
  // only what Navigate was asked.
  bool SimulateNavigation(const std::wstring& url, bool topLevel);
  void SimulateNewWindow(const std::wstring& url);
  // Commits and completes a document; an empty size text means the body declares none.
  void SimulateDocument(const std::wstring& url, const std::wstring& title, const std::wstring& width,
                        const std::wstring& height, bool hasBody = true);

 private:
  friend class HeadlessFrameWindow;
  HtmlViewClient& pvt_client;
  UiLoop& pvt_loop;
  // Null without a window, and reset to null by the destructor of the window that still has this
  // view as its own.
  HeadlessFrameWindow* pvt_frame;
  // Shared with the callbacks waiting in the loop: the flag outlives the view, so they can read
  // false from it after the view is gone.
  std::shared_ptr<bool> pvt_alive;
  std::vector<std::wstring> pvt_navigations;
  std::vector<Call> pvt_calls;
  // When empty, CallFunction makes up a successful result without a value.
  std::function<ScriptResult(const Call&)> pvt_responder;
  double pvt_zoom = 1.0;
  bool pvt_zoomAccepted = true;
  bool pvt_callsKept = true;
};

// Appends each call to its list in order, repeats included, so a test can check the sequence and
// not only the last state.
class HeadlessTaskbarButton : public TaskbarButton {
 public:
  void SetProgressState(State state) override { states.push_back(state); }
  void SetProgressValue(std::uint32_t done, std::uint32_t total) override { values.push_back({done, total}); }
  void SetTooltip(const std::wstring& text) override { tooltips.push_back(text); }
  // Built in place because a std::string is not made implicitly from a string_view; the bytes are
  // copied.
  void SetOverlayIcon(std::string_view imageBytes) override { overlays.emplace_back(imageBytes); }

  std::vector<State> states;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> values;
  std::vector<std::wstring> tooltips;
  std::vector<std::string> overlays;
};

class HeadlessWindowSystem;

// A window that exists only as fields. Requests change them, Simulate methods raise events at the
// given FrameWindowEvents, and the object stays listed in the system after Destroy until it is
// deleted.
class HeadlessFrameWindow : public FrameWindow {
 public:
  HeadlessFrameWindow(HeadlessWindowSystem& system, FrameWindowEvents& events);
  ~HeadlessFrameWindow() override;

  void Show(ShowMode mode) override;
  bool IsMinimized() const override { return pvt_minimized; }
  // Only counted; neither the shown nor the minimized state changes.
  void Present() override { ++pvt_presentCount; }
  void SetTitle(const std::wstring& title) override { pvt_title = title; }
  std::wstring GetTitle() const override { return pvt_title; }
  Rect GetRect() const override { return pvt_rect; }
  void Resize(std::int32_t width, std::int32_t height) override;
  void Move(std::int32_t x, std::int32_t y) override;
  void SetEnabled(bool enabled) override { pvt_enabled = enabled; }
  bool IsEnabled() const override { return pvt_enabled; }
  bool SetIcon(std::string_view imageBytes) override;
  void SetOwner(FrameWindow* owner) override { pvt_owner = owner; }
  bool CaptureMouse() override;
  void ReleaseMouse() override { pvt_capture = false; }
  bool HasMouseCapture() const override { return pvt_capture; }
  Point GetCursorPos() const override { return pvt_cursor; }
  // Null until AddTaskbarButton is called, which lets a test cover a window without a taskbar
  // button.
  TaskbarButton* GetTaskbarButton() override { return pvt_taskbar.get(); }
  std::unique_ptr<HtmlView> CreateHtmlView(HtmlViewClient& client) override;
  void Destroy() override;

  // Inspection.
  ShowMode GetShowMode() const { return pvt_showMode; }
  bool IsShown() const { return pvt_shown; }
  bool IsDestroyed() const { return pvt_destroyed; }
  int GetPresentCount() const { return pvt_presentCount; }
  const std::string& GetIcon() const { return pvt_icon; }
  FrameWindow* GetOwner() const { return pvt_owner; }
  // The view created last, or null before the first and after that view is destroyed.
  HeadlessHtmlView* GetView() const { return pvt_view; }
  // Gives the window a taskbar button that records what it is told.
  HeadlessTaskbarButton& AddTaskbarButton();

  // The user's side.
  bool SimulateInput(const InputEvent& event) { return pvt_events.OnInput(event); }
  void SimulateCloseRequest() { pvt_events.OnCloseRequest(); }
  // Raises the event even when the state is unchanged; Show is the one that filters repeats.
  void SimulateMinimized(bool minimized);
  void SetCursorPos(Point p) { pvt_cursor = p; }
  // Takes effect at the next CaptureMouse; a capture already held stays until then.
  void SetCaptureAvailable(bool available) { pvt_captureAvailable = available; }

 private:
  friend class HeadlessHtmlView;
  HeadlessWindowSystem& pvt_system;
  FrameWindowEvents& pvt_events;
  ShowMode pvt_showMode = ShowMode::Hidden;
  bool pvt_shown = false;
  bool pvt_minimized = false;
  bool pvt_destroyed = false;
  // Recorded only: SimulateInput hands events on whatever this says.
  bool pvt_enabled = true;
  bool pvt_capture = false;
  bool pvt_captureAvailable = true;
  int pvt_presentCount = 0;
  std::wstring pvt_title;
  Rect pvt_rect;
  std::string pvt_icon;
  // Not owned, and not cleared when the owner window goes.
  FrameWindow* pvt_owner = nullptr;
  Point pvt_cursor;
  std::unique_ptr<HeadlessTaskbarButton> pvt_taskbar;
  HeadlessHtmlView* pvt_view = nullptr;
};

// Creates the windows, owns the loop they share, and logs outside uris and message boxes instead
// of showing them.
class HeadlessWindowSystem : public WindowSystem {
 public:
  struct MessageBox {
    std::wstring caption;
    std::wstring text;
    BoxIcon icon;
  };

  HeadlessWindowSystem();
  ~HeadlessWindowSystem() override;

  UiLoop& GetLoop() override { return pvt_loop; }
  // The same loop as GetLoop, under its concrete type.
  HeadlessUiLoop& Loop() { return pvt_loop; }
  std::unique_ptr<FrameWindow> CreateFrameWindow(FrameWindowEvents& events) override;
  std::vector<Rect> GetMonitorRects() const override { return pvt_monitors; }
  Rect GetWorkArea(const Rect& near) const override;
  bool OpenUriOutside(const std::wstring& uri) override;
  // Returns at once: there is no user to wait for, and the box is merely added to MessageBoxes.
  void ShowMessageBox(const std::wstring& caption, const std::wstring& text, BoxIcon icon) override;

  // Replaces the whole list without raising an event. The first entry also serves as the work
  // area.
  void SetMonitors(std::vector<Rect> monitors) { pvt_monitors = std::move(monitors); }
  const std::vector<std::wstring>& OpenedUris() const { return pvt_openedUris; }
  void ClearOpenedUris() { pvt_openedUris.clear(); }
  const std::vector<MessageBox>& MessageBoxes() const { return pvt_boxes; }
  // The windows alive now, oldest first.
  const std::vector<HeadlessFrameWindow*>& Windows() const { return pvt_windows; }

 private:
  friend class HeadlessFrameWindow;
  HeadlessUiLoop pvt_loop;
  std::vector<Rect> pvt_monitors;
  std::vector<std::wstring> pvt_openedUris;
  std::vector<MessageBox> pvt_boxes;
  // Plain pointers, valid because each window removes itself in its destructor.
  std::vector<HeadlessFrameWindow*> pvt_windows;
};

}  // namespace qx::platform
