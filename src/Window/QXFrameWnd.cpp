/*
 * Carries messages from any thread to a window on the UI thread and keeps that working while
 * windows go away. A post queues a task that holds the window's shared PostTarget; on the UI
 * thread the task reads the window from it again and passes the message through pre-translation,
 * the hook and the handler, or to the discard function if the window is gone. Destroying a window
 * clears its target and, if it was the main window, the global pointer, and ends the loop. Where
 * locks nest, MainPostLock is taken first, then a handle or target lock.
 */
#include "Window/QXFrameWnd.h"

#include <algorithm>
#include <atomic>
#include <future>
#include <mutex>
#include <unordered_map>

#include "Window/RegisteredMessages.h"

namespace {

// Atomic so that it can be read without a lock on the UI thread; a poster must hold MainPostLock
// as well, or the window could be deleted between the read and the post.
std::atomic<QXFrameWnd*> gMainWnd{nullptr};

// Held while a poster reads the application's main window and posts to it, and
// while a window detaches itself: a worker never posts to a window being deleted.
std::mutex& MainPostLock() {
  static std::mutex lock;
  return lock;
}

}  // namespace

// Shared by the window and its queued tasks, so it outlives the window. The lock guards the window
// pointer; the loop is set in the constructor and not changed afterwards, so it is read without
// the lock.
struct QXFrameWnd::PostTarget {
  std::mutex lock;
  QXFrameWnd* window = nullptr;  // null once the window is gone
  qx::platform::UiLoop* loop = nullptr;
};

// The post handles handed out so far and the windows behind them.
struct QXFrameWnd::PostHandles {
  // Guards the counter and the map, and also the moment a window receives its number in
  // GetPostHandle.
  std::mutex lock;
  // Counted up before use, so the first handle is 1 and 0 stays free to mean "no handle".
  std::uintptr_t last = 0;
  // Weak, so an entry does not keep the target of a deleted window alive.
  std::unordered_map<std::uintptr_t, std::weak_ptr<PostTarget>> targets;

  static PostHandles& Instance() {
    static PostHandles handles;
    return handles;
  }

  // Null for an unknown handle as well as for an expired target. The returned pointer keeps the
  // target alive after the lock is released.
  std::shared_ptr<PostTarget> Find(std::uintptr_t handle) {
    std::lock_guard<std::mutex> guard(lock);
    const auto it = targets.find(handle);
    return it == targets.end() ? nullptr : it->second.lock();
  }

  void Forget(std::uintptr_t handle) {
    std::lock_guard<std::mutex> guard(lock);
    targets.erase(handle);
  }
};

// The constructing thread is remembered as the UI thread, which SendMessage relies on, so windows
// have to be created there. The WM_CLOSE handler calls the virtual OnClose, so an override in a
// derived window takes effect.
QXFrameWnd::QXFrameWnd()
    : pvt_loop(&qx::platform::WindowSystem::Current().GetLoop()),
      pvt_uiThread(std::this_thread::get_id()),
      pvt_target(std::make_shared<PostTarget>()) {
  pvt_target->window = this;
  pvt_target->loop = pvt_loop;
  SetHandler(WM_CLOSE, [this](std::uintptr_t, std::intptr_t) {
    OnClose();
    return 0;
  });
}

QXFrameWnd::~QXFrameWnd() {
  // Detaching comes first: from here on new posts fail and tasks already queued find no window,
  // before any member is torn down.
  pvt_Detach();
  if (pvt_postHandle != 0) PostHandles::Instance().Forget(pvt_postHandle);
  // The platform window goes without calling back into this half-destroyed object.
  pvt_frame.reset();
}

void QXFrameWnd::pvt_Detach() {
  {
    std::lock_guard<std::mutex> mainLock(MainPostLock());
    QXFrameWnd* self = this;
    // Clears the pointer only if it still names this window; another main window set in the
    // meantime stays.
    gMainWnd.compare_exchange_strong(self, nullptr);
  }
  std::lock_guard<std::mutex> lock(pvt_target->lock);
  pvt_target->window = nullptr;
}

bool QXFrameWnd::CreateFrame(QXFrameWnd* owner) {
  // A second call makes no new window: it returns true while the first one lives and false once
  // that one was destroyed.
  if (pvt_frame) return !pvt_destroyed;
  pvt_frame = qx::platform::WindowSystem::Current().CreateFrameWindow(*this);
  if (!pvt_frame) return false;
  pvt_destroyed = false;
  if (owner && owner->GetFrame()) pvt_frame->SetOwner(owner->GetFrame());
  return true;
}

void QXFrameWnd::DestroyWindow() {
  if (pvt_frame && !pvt_destroyed) {
    pvt_frame->Destroy();  // OnDestroyed follows
    return;
  }
  // A window without a platform frame gets no callback, so the same teardown is run directly.
  if (!pvt_destroyed) OnDestroyed();
}

void QXFrameWnd::OnDestroyed() {
  if (pvt_destroyed) return;
  // Set before the hook and OnDestroy run, so a nested DestroyWindow does nothing, and IsWindow
  // and GetFrame already report the window as gone.
  pvt_destroyed = true;
  if (pvt_hook) {
    MessageHook hook = pvt_hook;
    hook(*this, QXMessage{this, WM_DESTROY, 0, 0});
  }
  OnDestroy();
  bool wasMain;
  {
    std::lock_guard<std::mutex> mainLock(MainPostLock());
    QXFrameWnd* self = this;
    // Comparing and clearing in one step also tells whether this was the main window; only then is
    // the loop ended below.
    wasMain = gMainWnd.compare_exchange_strong(self, nullptr);
  }
  {
    std::lock_guard<std::mutex> lock(pvt_target->lock);
    pvt_target->window = nullptr;
  }
  // The run ends with its main window.
  if (wasMain) pvt_loop->Quit();
}

void QXFrameWnd::ReleaseLater(std::unique_ptr<QXFrameWnd> window) {
  if (!window) return;
  const QXFrameWnd* released = window.get();
  pvt_released.push_back(std::move(window));
  // The pointer only names the entry: the task frees it through its owner, and
  // does nothing once the owner is gone (the entry went with it).
  pvt_loop->Post([target = pvt_target, released] {
    QXFrameWnd* owner;
    {
      std::lock_guard<std::mutex> lock(target->lock);
      owner = target->window;
    }
    // Called after the lock is released: the freed window's destructor may reach the owner and
    // post to it, which takes the same lock.
    if (owner) owner->pvt_FreeReleased(released);
  });
}

void QXFrameWnd::pvt_FreeReleased(const QXFrameWnd* window) {
  const auto found = std::find_if(pvt_released.begin(), pvt_released.end(),
                                  [window](const std::unique_ptr<QXFrameWnd>& kept) { return kept.get() == window; });
  // The pointer is only compared, not followed, so an entry that is already gone does no harm.
  if (found == pvt_released.end()) return;
  // Out of the list first: its destructor may reach this window.
  const std::unique_ptr<QXFrameWnd> freed = std::move(*found);
  // Removes the entry, now empty. The window itself dies when this function returns, with the list
  // already in order.
  pvt_released.erase(found);
}

// The window must stay alive during this call. A thread that cannot ensure that uses
// PostToMainWindow or PostToHandle.
bool QXFrameWnd::PostMessage(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam, Discard discard) {
  return pvt_Post(pvt_target, message, wParam, lParam, discard);
}

std::uintptr_t QXFrameWnd::GetPostHandle() {
  // Any thread may ask (the updater runner asks for the main window's).
  PostHandles& handles = PostHandles::Instance();
  std::lock_guard<std::mutex> guard(handles.lock);
  // The number is given out on the first request and stays the same afterwards; windows that are
  // never asked take up no entry.
  if (pvt_postHandle == 0) {
    pvt_postHandle = ++handles.last;
    handles.targets.emplace(pvt_postHandle, pvt_target);
  }
  return pvt_postHandle;
}

bool QXFrameWnd::PostToHandle(std::uintptr_t handle, std::uint32_t message, std::uintptr_t wParam,
                              std::intptr_t lParam) {
  const std::shared_ptr<PostTarget> target = PostHandles::Instance().Find(handle);
  // No discard function is passed, so wParam must not carry anything that needs freeing: it would
  // be lost if the window went before delivery.
  return target && pvt_Post(target, message, wParam, lParam, nullptr);
}

// The answer can be outdated as soon as it is returned; the result of PostToHandle is what tells
// whether a message was accepted.
bool QXFrameWnd::IsHandleWindow(std::uintptr_t handle) {
  const std::shared_ptr<PostTarget> target = PostHandles::Instance().Find(handle);
  if (!target) return false;
  std::lock_guard<std::mutex> lock(target->lock);
  return target->window != nullptr;
}

bool QXFrameWnd::pvt_Post(const std::shared_ptr<PostTarget>& target, std::uint32_t message, std::uintptr_t wParam,
                          std::intptr_t lParam, Discard discard) {
  QXFrameWnd* window;
  {
    std::lock_guard<std::mutex> lock(target->lock);
    window = target->window;
    // On false nothing was queued, and whatever wParam carries still belongs to the caller.
    if (window == nullptr) return false;
  }
  // The window is only named here; the delivery reads it again on the UI thread.
  const QXMessage m{window, message, wParam, lParam};
  // A thread stopping on the UI thread still lets these through (ActivityRunner::Shutdown).
  const bool releasing = message == WM_CLOSE || message == WM_USER_UPDATER_DESTROY_WND;
  target->loop->Post([target, m, discard] {
    // The window is read under the lock but used after its release, because a handler may post to
    // its own window and would otherwise block on the same mutex.
    QXFrameWnd* receiver;
    {
      std::lock_guard<std::mutex> lock(target->lock);
      receiver = target->window;
    }
    // Only the UI thread clears the window, and this runs on it.
    if (receiver) receiver->pvt_Deliver(m, discard);
    else if (discard) discard(m.wParam);
  }, releasing ? qx::platform::UiLoop::TaskKind::Releasing : qx::platform::UiLoop::TaskKind::Posted);
  return true;
}

// Nothing keeps the window alive after the return, so other threads post through PostToMainWindow
// instead of using this pointer.
QXFrameWnd* QXFrameWnd::GetMainWnd() { return gMainWnd.load(); }

std::uintptr_t QXFrameWnd::GetMainWndPostHandle() {
  // Held across GetPostHandle so that the window cannot detach and be deleted between the two
  // steps.
  std::lock_guard<std::mutex> mainLock(MainPostLock());
  QXFrameWnd* window = gMainWnd.load();
  return window ? window->GetPostHandle() : 0;
}

void QXFrameWnd::SetMainWnd(QXFrameWnd* window) {
  std::lock_guard<std::mutex> mainLock(MainPostLock());
  gMainWnd.store(window);
}

bool QXFrameWnd::PostToMainWindow(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam,
                                  Discard discard) {
  // pvt_Detach needs the same lock, so a main window being deleted waits here until the post is
  // queued.
  std::lock_guard<std::mutex> mainLock(MainPostLock());
  QXFrameWnd* window = gMainWnd.load();
  return window && window->PostMessage(message, wParam, lParam, discard);
}

// Goes straight to the hook and handler on both paths, without PreTranslateMessage.
std::intptr_t QXFrameWnd::SendMessage(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) {
  const QXMessage m{this, message, wParam, lParam};
  // On the UI thread the message is handled in place; queuing it and waiting would make the thread
  // wait for itself.
  if (std::this_thread::get_id() == pvt_uiThread) {
    std::intptr_t value = 0;
    if (!pvt_destroyed) pvt_Dispatch(m, &value);
    return value;
  }
  std::shared_ptr<PostTarget> target = pvt_target;
  auto result = std::make_shared<std::promise<std::intptr_t>>();
  std::future<std::intptr_t> answer = result->get_future();
  {
    std::lock_guard<std::mutex> lock(target->lock);
    if (target->window == nullptr) return 0;
  }
  target->loop->Post([target, m, result] {
    QXFrameWnd* window;
    {
      std::lock_guard<std::mutex> lock(target->lock);
      window = target->window;
    }
    std::intptr_t value = 0;
    if (window) window->pvt_Dispatch(m, &value);
    // Set even when the window has gone or has no handler, with value 0, so that the waiting
    // thread is released.
    result->set_value(value);
  }, qx::platform::UiLoop::TaskKind::Sent);
  // Blocks until the UI thread has run the task, so the caller must not hold a lock that the
  // handler needs.
  return answer.get();
}

void QXFrameWnd::pvt_Deliver(const QXMessage& message, Discard discard) {
  QXFrameWnd* main = gMainWnd.load();
  // The window itself is asked first, then the main window if that is a different one.
  if (PreTranslateMessage(message) || (main && main != this && main->PreTranslateMessage(message))) {
    // A consumed message reaches no handler, so what it carries is freed here; an override that
    // returns true must not free or keep it.
    if (discard) discard(message.wParam);
    return;
  }
  if (!pvt_Dispatch(message) && discard) discard(message.wParam);
}

bool QXFrameWnd::pvt_Dispatch(const QXMessage& message, std::intptr_t* result) {
  if (pvt_hook) {
    // The hook may remove itself; keep it alive for the call.
    MessageHook hook = pvt_hook;
    // The hook runs even for messages without a handler.
    hook(*this, message);
  }
  const auto handler = pvt_handlers.find(message.message);
  if (handler == pvt_handlers.end()) return false;
  // Copied because the handler may register another one for its own number, which would replace
  // the function while it runs.
  Handler h = handler->second;
  const std::intptr_t value = h(message.wParam, message.lParam);
  if (result) *result = value;
  return true;
}

void QXFrameWnd::SetHandler(std::uint32_t message, Handler handler) { pvt_handlers[message] = std::move(handler); }

bool QXFrameWnd::PreTranslateMessage(const QXMessage&) { return false; }

bool QXFrameWnd::PreTranslateInput(const qx::platform::InputEvent&) { return false; }

bool QXFrameWnd::OnInput(const qx::platform::InputEvent& event) {
  // The window's own filter has the first say; the main window is asked only if the input was not
  // swallowed.
  if (PreTranslateInput(event)) return true;
  QXFrameWnd* main = gMainWnd.load();
  return main && main != this && main->PreTranslateInput(event);
}

void QXFrameWnd::OnSysCommand(SysCommand command) {
  switch (command) {
    case SysCommand::Close:
      // Posted instead of closing at once, so the request passes the same filters, hook and
      // handler as other messages and the window is not destroyed inside the platform's callback.
      PostMessage(WM_CLOSE);
      break;
    case SysCommand::Minimize:
      if (IsWindow()) pvt_frame->Show(qx::platform::FrameWindow::ShowMode::Minimized);
      break;
    case SysCommand::Restore:
      if (IsWindow()) pvt_frame->Show(qx::platform::FrameWindow::ShowMode::Normal);
      break;
    case SysCommand::Other:
      break;
  }
}

void QXFrameWnd::OnSizeChanged(bool) {}

void QXFrameWnd::OnClose() { DestroyWindow(); }

qx::platform::Rect QXFrameWnd::GetWindowRect() const {
  if (!IsWindow()) return qx::platform::Rect{};
  qx::platform::Rect rect = pvt_frame->GetRect();
  if (pvt_position) {
    rect.x = pvt_position->x;
    rect.y = pvt_position->y;
  }
  if (pvt_size) {
    rect.width = pvt_size->x;
    rect.height = pvt_size->y;
  }
  return rect;
}

void QXFrameWnd::SetWindowSize(std::int32_t width, std::int32_t height) {
  if (!IsWindow()) return;
  // Stored before the platform is asked, so a CenterWindow right after this already computes with
  // the new size.
  pvt_size = qx::platform::Point{width, height};
  pvt_frame->Resize(width, height);
}

void QXFrameWnd::MoveWindow(std::int32_t x, std::int32_t y) {
  if (!IsWindow()) return;
  pvt_position = qx::platform::Point{x, y};
  pvt_frame->Move(x, y);
}

void QXFrameWnd::CenterWindow(const QXFrameWnd* over) {
  if (!IsWindow()) return;
  const qx::platform::Rect own = GetWindowRect();
  const qx::platform::Rect area = over && over->IsWindow()
                                      ? over->GetWindowRect()
                                      : qx::platform::WindowSystem::Current().GetWorkArea(own);
  // An 800x600 window over a 1920x1080 area at 0,0 goes to x = 1120 / 2 = 560 and y = 480 / 2 =
  // 240. A window larger than the area gets a negative offset and overlaps it on both sides.
  MoveWindow(area.x + (area.width - own.width) / 2, area.y + (area.height - own.height) / 2);
}

void QXFrameWnd::EnableWindow(bool enabled) {
  if (IsWindow()) pvt_frame->SetEnabled(enabled);
}

void QXFrameWnd::SetFocus() {
  if (IsWindow()) pvt_frame->Present();
}
