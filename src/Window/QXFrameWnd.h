#pragma once
// The base of the launcher's top-level windows (the main window, the hidden
// window, updater windows): a platform frame window (optional: the hidden
// window has none), a queue of posted messages handled one by one on the UI
// thread, and handlers looked up by message number.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <unordered_map>
#include <vector>

#include "Platform/WindowSystem.h"

// Asks a window to close; its default handler destroys the window.
constexpr std::uint32_t WM_CLOSE = 0x0010;
// Shown to a window's message hook when the window is being destroyed.
constexpr std::uint32_t WM_DESTROY = 0x0002;

class QXFrameWnd;

struct QXMessage {
  QXFrameWnd* target = nullptr;
  std::uint32_t message = 0;
  std::uintptr_t wParam = 0;
  std::intptr_t lParam = 0;
};

class QXFrameWnd : protected qx::platform::FrameWindowEvents {
 public:
  // Frees what a message carries when it is never handled (its window went first).
  using Discard = void (*)(std::uintptr_t wParam);
  using Handler = std::function<std::intptr_t(std::uintptr_t wParam, std::intptr_t lParam)>;
  // Sees every message delivered to the window before its handler does.
  using MessageHook = std::function<void(QXFrameWnd& window, const QXMessage& message)>;

  enum class SysCommand { Close, Minimize, Restore, Other };

  QXFrameWnd();
  virtual ~QXFrameWnd();
  QXFrameWnd(const QXFrameWnd&) = delete;
  QXFrameWnd& operator=(const QXFrameWnd&) = delete;

  // Makes the platform window (hidden, borderless), owned by another when given.
  bool CreateFrame(QXFrameWnd* owner);
  // A platform window exists and is not destroyed.
  bool IsWindow() const { return pvt_frame != nullptr && !pvt_destroyed; }
  qx::platform::FrameWindow* GetFrame() const { return IsWindow() ? pvt_frame.get() : nullptr; }
  // Destroys the platform window; the object itself stays with its owner. Posts to
  // it fail from then on.
  void DestroyWindow();
  // Takes over a window this one owned and frees it once the task being run now is
  // done (a handler of that window may be on the stack); at the latest it goes with
  // this object.
  void ReleaseLater(std::unique_ptr<QXFrameWnd> window);

  // Thread-safe, never waits. False when the window is gone; the caller keeps
  // what the message carries. A message that is posted but never handled (the
  // window went first) is given to the discard function.
  bool PostMessage(std::uint32_t message, std::uintptr_t wParam = 0, std::intptr_t lParam = 0,
                   Discard discard = nullptr);
  // The application's main window; null while there is none. A main window that
  // goes away clears it.
  static QXFrameWnd* GetMainWnd();
  static void SetMainWnd(QXFrameWnd* window);
  // The main window's post handle, from any thread; 0 while there is no main window.
  static std::uintptr_t GetMainWndPostHandle();
  // Posts to the main window; false (nothing posted) when there is none. Safe
  // against the window going away at the same time.
  static bool PostToMainWindow(std::uint32_t message, std::uintptr_t wParam = 0, std::intptr_t lParam = 0,
                               Discard discard = nullptr);
  // A number that names this window to threads that only post to it; it stays safe
  // to use after the window has gone (posting then fails) and is never reused.
  std::uintptr_t GetPostHandle();
  // Posting by that number, from any thread; false when the window is gone.
  static bool PostToHandle(std::uintptr_t handle, std::uint32_t message, std::uintptr_t wParam = 0,
                           std::intptr_t lParam = 0);
  static bool IsHandleWindow(std::uintptr_t handle);
  // Handles the message now on the UI thread; from another thread it waits
  // until the UI thread has handled it. 0 when the window is gone or has no handler.
  std::intptr_t SendMessage(std::uint32_t message, std::uintptr_t wParam = 0, std::intptr_t lParam = 0);

  void SetMessageHook(MessageHook hook) { pvt_hook = std::move(hook); }
  bool HasMessageHook() const { return static_cast<bool>(pvt_hook); }

  // Geometry of the platform window (zero without one). The platform applies
  // moves and sizes a little later; until it has, the rectangle is the one asked for.
  qx::platform::Rect GetWindowRect() const;
  void SetWindowSize(std::int32_t width, std::int32_t height);
  void MoveWindow(std::int32_t x, std::int32_t y);
  // Centres the window on another window, or on the work area of its monitor.
  void CenterWindow(const QXFrameWnd* over = nullptr);
  void EnableWindow(bool enabled);
  void SetFocus();

 protected:
  // A later registration for the same number replaces the earlier one, so a
  // derived window's handler takes precedence over its base's.
  void SetHandler(std::uint32_t message, Handler handler);
  bool HasHandler(std::uint32_t message) const { return pvt_handlers.count(message) != 0; }

  // Posted messages pass here first (the main window also sees those of its
  // other windows); true consumes the message.
  virtual bool PreTranslateMessage(const QXMessage& message);
  // Keyboard and mouse input passes here first; true swallows it.
  virtual bool PreTranslateInput(const qx::platform::InputEvent& event);
  virtual void OnSysCommand(SysCommand command);
  virtual void OnSizeChanged(bool minimized);
  virtual void OnDisplayChange() {}
  // WM_CLOSE: destroys the window.
  virtual void OnClose();
  // The platform window is being destroyed.
  virtual void OnDestroy() {}

  qx::platform::UiLoop& Loop() const { return *pvt_loop; }

  // FrameWindowEvents
  bool OnInput(const qx::platform::InputEvent& event) override;
  void OnCloseRequest() override { OnSysCommand(SysCommand::Close); }
  void OnMinimizedChanged(bool minimized) override { OnSizeChanged(minimized); }
  void OnDisplayChanged() override { OnDisplayChange(); }
  void OnDestroyed() override;

 private:
  struct PostTarget;
  struct PostHandles;

  static bool pvt_Post(const std::shared_ptr<PostTarget>& target, std::uint32_t message, std::uintptr_t wParam,
                       std::intptr_t lParam, Discard discard);
  void pvt_Deliver(const QXMessage& message, Discard discard);
  // False when the window has no handler for the message.
  bool pvt_Dispatch(const QXMessage& message, std::intptr_t* result = nullptr);
  void pvt_Detach();
  void pvt_FreeReleased(const QXFrameWnd* window);

  qx::platform::UiLoop* pvt_loop;
  std::thread::id pvt_uiThread;
  std::shared_ptr<PostTarget> pvt_target;
  std::uintptr_t pvt_postHandle = 0;
  std::unique_ptr<qx::platform::FrameWindow> pvt_frame;
  std::unordered_map<std::uint32_t, Handler> pvt_handlers;
  MessageHook pvt_hook;
  std::optional<qx::platform::Point> pvt_position;
  std::optional<qx::platform::Point> pvt_size;
  bool pvt_destroyed = false;
  std::vector<std::unique_ptr<QXFrameWnd>> pvt_released;
};
