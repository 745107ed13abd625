/*
 * Carries out window, view and loop calls in memory and turns the Simulate calls into direct
 * callbacks on the client or events object. Those callbacks run inside the Simulate call, while
 * answers to page functions go through the loop and arrive once it runs them. The loop sleeps on
 * one condition variable guarded by one mutex, with separate flags for a wake and a quit. A window
 * enters the system's list when built and leaves it when destroyed, so the system has to outlive
 * its windows.
 */
#include "Platform/HeadlessWindowSystem.h"

#include <algorithm>

namespace qx::platform {

void HeadlessUiLoop::Run() {
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(pvt_wakeLock);
      // Both flags stay set until consumed, so a Wake or Quit that comes before this wait is not
      // lost.
      pvt_wakeSignal.wait(lock, [this] { return pvt_woken || pvt_quit; });
      // Quit wins over a pending wake: Run returns without another round of tasks, and clearing
      // the flag lets Run be called again.
      if (pvt_quit) {
        pvt_quit = false;
        return;
      }
      // Cleared before the tasks run, so a wake during RunQueuedTasks brings another round instead
      // of being wiped.
      pvt_woken = false;
    }
    RunQueuedTasks();
  }
}

void HeadlessUiLoop::Quit() {
  std::lock_guard<std::mutex> lock(pvt_wakeLock);
  pvt_quit = true;
  pvt_wakeSignal.notify_all();
}

// Alternates between running tasks and testing done, with one deadline for all rounds. Quit does
// not end it; a quit flag set meanwhile stays for the next Run.
bool HeadlessUiLoop::RunUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    RunPending();
    if (done()) return true;
    std::unique_lock<std::mutex> lock(pvt_wakeLock);
    // False means the deadline passed with no wake; done gets one last look, as its condition may
    // have changed without a task.
    if (!pvt_wakeSignal.wait_until(lock, deadline, [this] { return pvt_woken; })) return done();
    pvt_woken = false;
  }
}

void HeadlessUiLoop::Wake() {
  std::lock_guard<std::mutex> lock(pvt_wakeLock);
  pvt_woken = true;
  pvt_wakeSignal.notify_all();
}

HeadlessHtmlView::HeadlessHtmlView(HtmlViewClient& client, UiLoop& loop, HeadlessFrameWindow* frame)
    : pvt_client(client), pvt_loop(loop), pvt_frame(frame), pvt_alive(std::make_shared<bool>(true)) {}

HeadlessHtmlView::~HeadlessHtmlView() {
  *pvt_alive = false;
  // A later CreateHtmlView may have put another view in the frame, and that link must stay.
  if (pvt_frame && pvt_frame->pvt_view == this) pvt_frame->pvt_view = nullptr;
}

void HeadlessHtmlView::Navigate(const std::wstring& url) { pvt_navigations.push_back(url); }

void HeadlessHtmlView::CallFunction(const std::wstring& name, const std::vector<std::wstring>& args,
                                    std::function<void(const ScriptResult&)> done) {
  Call call{name, args};
  if (pvt_callsKept) pvt_calls.push_back(call);
  // The responder runs at once, inside this call; only the finished result is delivered later.
  const ScriptResult result = pvt_responder ? pvt_responder(call) : ScriptResult{true, std::nullopt};
  // The call is recorded and answered by now, so an empty done only drops the report.
  if (!done) return;
  // Like the real view, the answer comes later, and never after the view is gone.
  pvt_loop.Post([alive = pvt_alive, done = std::move(done), result] {
    if (*alive) done(result);
  });
}

bool HeadlessHtmlView::SetZoom(double factor) {
  if (!pvt_zoomAccepted) return false;
  pvt_zoom = factor;
  return true;
}

std::vector<HeadlessHtmlView::Call> HeadlessHtmlView::CallsOf(const std::wstring& name) const {
  std::vector<Call> calls;
  std::copy_if(pvt_calls.begin(), pvt_calls.end(), std::back_inserter(calls),
               [&](const Call& c) { return c.name == name; });
  return calls;
}

SchemeResponse HeadlessHtmlView::SimulateRequest(const std::wstring& url, const std::string& method,
                                                 const std::string& body, bool bodyTooLarge) {
  return pvt_client.OnSchemeRequest(SchemeRequest{url, method, body, bodyTooLarge});
}

bool HeadlessHtmlView::SimulateNavigation(const std::wstring& url, bool topLevel) {
  return pvt_client.OnBeforeNavigate(NavigationRequest{url, topLevel});
}

void HeadlessHtmlView::SimulateNewWindow(const std::wstring& url) { pvt_client.OnNewWindow(url); }

void HeadlessHtmlView::SimulateDocument(const std::wstring& url, const std::wstring& title,
                                        const std::wstring& width, const std::wstring& height, bool hasBody) {
  pvt_client.OnDocumentCommitted(url);
  pvt_client.OnDocumentComplete(DocumentInfo{url, title, hasBody, width, height});
}

HeadlessFrameWindow::HeadlessFrameWindow(HeadlessWindowSystem& system, FrameWindowEvents& events)
    : pvt_system(system), pvt_events(events) {
  pvt_system.pvt_windows.push_back(this);
}

HeadlessFrameWindow::~HeadlessFrameWindow() {
  // A view that outlives its window must not reach back to it from its own destructor.
  if (pvt_view) pvt_view->pvt_frame = nullptr;
  auto& windows = pvt_system.pvt_windows;
  windows.erase(std::remove(windows.begin(), windows.end(), this), windows.end());
}

// Minimized counts as shown. The event fires only on a change: showing Minimized twice reports it
// once, and Hidden after that reports false.
void HeadlessFrameWindow::Show(ShowMode mode) {
  pvt_showMode = mode;
  pvt_shown = mode != ShowMode::Hidden;
  const bool minimized = mode == ShowMode::Minimized;
  if (minimized != pvt_minimized) SimulateMinimized(minimized);
}

void HeadlessFrameWindow::SimulateMinimized(bool minimized) {
  // Stored before the event, so a handler that asks IsMinimized sees the new state.
  pvt_minimized = minimized;
  pvt_events.OnMinimizedChanged(minimized);
}

void HeadlessFrameWindow::Resize(std::int32_t width, std::int32_t height) {
  pvt_rect.width = width;
  pvt_rect.height = height;
}

void HeadlessFrameWindow::Move(std::int32_t x, std::int32_t y) {
  pvt_rect.x = x;
  pvt_rect.y = y;
}

bool HeadlessFrameWindow::SetIcon(std::string_view imageBytes) {
  // Empty bytes are refused and the former icon stays.
  if (imageBytes.empty()) return false;
  pvt_icon.assign(imageBytes);
  return true;
}

bool HeadlessFrameWindow::CaptureMouse() {
  // An attempt while capture is unavailable also drops a capture already held.
  pvt_capture = pvt_captureAvailable;
  return pvt_capture;
}

std::unique_ptr<HtmlView> HeadlessFrameWindow::CreateHtmlView(HtmlViewClient& client) {
  auto view = std::make_unique<HeadlessHtmlView>(client, pvt_system.GetLoop(), this);
  // The caller owns the view; this plain pointer is cleared by the view's destructor.
  pvt_view = view.get();
  return view;
}

HeadlessTaskbarButton& HeadlessFrameWindow::AddTaskbarButton() {
  if (!pvt_taskbar) pvt_taskbar = std::make_unique<HeadlessTaskbarButton>();
  return *pvt_taskbar;
}

void HeadlessFrameWindow::Destroy() {
  if (pvt_destroyed) return;
  // Set before OnDestroyed, so a Destroy called from the handler returns at once and the event is
  // sent a single time.
  pvt_destroyed = true;
  pvt_shown = false;
  pvt_capture = false;
  pvt_events.OnDestroyed();
}

HeadlessWindowSystem::HeadlessWindowSystem() : pvt_monitors{Rect{0, 0, 1920, 1080}} {}

HeadlessWindowSystem::~HeadlessWindowSystem() = default;

std::unique_ptr<FrameWindow> HeadlessWindowSystem::CreateFrameWindow(FrameWindowEvents& events) {
  return std::make_unique<HeadlessFrameWindow>(*this, events);
}

// The given rectangle is ignored: the first monitor stands for all, and an empty list gives a
// default Rect.
Rect HeadlessWindowSystem::GetWorkArea(const Rect&) const {
  return pvt_monitors.empty() ? Rect{} : pvt_monitors.front();
}

bool HeadlessWindowSystem::OpenUriOutside(const std::wstring& uri) {
  pvt_openedUris.push_back(uri);
  return true;
}

void HeadlessWindowSystem::ShowMessageBox(const std::wstring& caption, const std::wstring& text, BoxIcon icon) {
  pvt_boxes.push_back(MessageBox{caption, text, icon});
}

}  // namespace qx::platform
