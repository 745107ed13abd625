// The window system on GTK 3 with WebKitGTK 4.1.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Platform/EngineEnvironment.h"
#include "Platform/Text.h"
#include "Platform/WindowSystem.h"

namespace qx::platform {
namespace {

// Gives the program its windows, event loop, dialogs and embedded web pages by translating between
// the platform interfaces and GTK, GDK and WebKit. The window system holds the loop and one WebKit
// context, a frame wraps a toplevel window, and a view places a web view inside it. Input travels
// from GDK's event handler to the frame's events object and on to GTK unless swallowed; page loads
// and resource requests travel from WebKit through the view to its client. C callbacks reach their
// C++ object through a raw pointer, so destructors cut those links, and a frame must not outlive
// its system.
constexpr const char* kFrameKey = "qx-frame";
// Lets the context-wide scheme callback, which is handed just WebKit's view, find the C++ view
// that has to answer. The view's constructor sets the entry and its destructor clears it.
constexpr const char* kViewKey = "qx-view";
// Written without the colon, as WebKit expects. Addresses of this scheme are answered inside the
// process by HandleSchemeRequest.
constexpr const char* kResourceScheme = "res";
// The launcher's pages are made for a fixed window without scroll bars.
constexpr const char* kHostStyle = "html { overflow: hidden !important; }";
// Posted bodies come from the program's own pages; anything larger is no command.
constexpr gsize kMaxBodySize = 1u << 20;

// Reads the page's title and the size its body declares in its style.
constexpr const char* kReadDocumentScript =
    "(function () {"
    "  var b = document.body; var s = b ? b.style : null;"
    "  return { t: String(document.title), b: !!b, w: s ? String(s.width) : '', h: s ? String(s.height) : '' };"
    "})()";

// Calls window[n] with the values a["0"] .. a[c-1]; the name and the arguments
// are values of the call, never script text. null: no such function; "n": a
// result that is no string; "s" + text: a string result.
constexpr const char* kCallFunctionBody =
    "const f = window[n];"
    "if (typeof f !== 'function') return null;"
    "const v = [];"
    "for (let i = 0; i < c; ++i) v.push(a[String(i)]);"
    "const r = f.apply(window, v);"
    "return typeof r === 'string' ? 's' + r : 'n';";

// GTK and WebKit return null for a text that is not there, such as the title of an untitled
// window; it becomes an empty string here, so callers need no check.
std::wstring Wide(const char* utf8) { return utf8 ? FromUtf8(utf8) : std::wstring(); }

// A WebKit process gives its caches back gently from half of the limit and
// urgently from three quarters; it is never killed for its size. WebKit weighs
// a process by its resident size, its libraries' pages included: the web
// process showing the launcher's page rests at about 170 MB, past half, so it
// gives caches back gently at every check (a few milliseconds once a minute);
// the network process (about 60 MB) stays below and costs no work.
constexpr guint kMemoryLimitMb = 256;
constexpr gdouble kMemoryConservativeThreshold = 0.5;
constexpr gdouble kMemoryStrictThreshold = 0.75;
constexpr gdouble kMemoryPollSeconds = 60.0;

// The caller owns the result and has to release it with webkit_memory_pressure_settings_free.
WebKitMemoryPressureSettings* NewMemoryPressureSettings() {
  WebKitMemoryPressureSettings* settings = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_memory_limit(settings, kMemoryLimitMb);
  // Strict first: WebKit refuses a conservative threshold at or above the strict one in force.
  webkit_memory_pressure_settings_set_strict_threshold(settings, kMemoryStrictThreshold);
  webkit_memory_pressure_settings_set_conservative_threshold(settings, kMemoryConservativeThreshold);
  webkit_memory_pressure_settings_set_poll_interval(settings, kMemoryPollSeconds);
  // Zero switches the kill check off; it does not mean a limit of zero.
  webkit_memory_pressure_settings_set_kill_threshold(settings, 0);
  return settings;
}

// The launcher's pages are small documents of text, images and a few CSS
// transitions that never scroll: painted by the processor, without the GPU
// compositor, whose surfaces and buffers held half of the web process's memory;
// and without the engine's features that no page of the program uses (news may
// still carry video, so media stays).
void ApplyDocumentPageSettings(WebKitSettings* settings) {
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  webkit_settings_set_enable_webgl(settings, FALSE);
  webkit_settings_set_enable_webaudio(settings, FALSE);
  webkit_settings_set_enable_webrtc(settings, FALSE);
  webkit_settings_set_enable_media_stream(settings, FALSE);
  // Without media source, scripts can't feed a player piece by piece; a video element with a plain
  // source address does not depend on it.
  webkit_settings_set_enable_mediasource(settings, FALSE);
  webkit_settings_set_enable_encrypted_media(settings, FALSE);
  webkit_settings_set_enable_html5_database(settings, FALSE);
  webkit_settings_set_enable_html5_local_storage(settings, FALSE);
  webkit_settings_set_enable_fullscreen(settings, FALSE);
  webkit_settings_set_enable_smooth_scrolling(settings, FALSE);
  webkit_settings_set_enable_site_specific_quirks(settings, FALSE);
}

// Reads one field of the object that kReadDocumentScript returns. A missing field arrives as
// undefined, which is no string, and so gives an empty text just as a field of another type does.
std::wstring PropertyText(JSCValue* object, const char* name) {
  JSCValue* value = jsc_value_object_get_property(object, name);
  std::wstring text;
  if (value && jsc_value_is_string(value)) {
    // The string is a fresh allocation that belongs to this function, hence the g_free once it has
    // been converted.
    char* s = jsc_value_to_string(value);
    text = Wide(s);
    g_free(s);
  }
  if (value) g_object_unref(value);
  return text;
}

// Uses JavaScript's own truth rules, so a missing field (undefined) counts as false.
bool PropertyFlag(JSCValue* object, const char* name) {
  JSCValue* value = jsc_value_object_get_property(object, name);
  const bool flag = value && jsc_value_to_boolean(value);
  if (value) g_object_unref(value);
  return flag;
}

class GtkWindowSystem;

// Turns GLib's default main context in two ways: Run enters a main loop, which may be nested,
// while RunUntil iterates the context by hand. Tasks queued in the base class run from a source
// that Wake adds to the same context, so either way of waiting gets them done.
class GtkUiLoop : public UiLoop {
 public:
  GtkUiLoop() : pvt_alive(std::make_shared<bool>(true)) {}
  // Sources added by Wake may still be waiting in the context; they find the flag false or gone
  // and leave the dead loop alone.
  ~GtkUiLoop() override { *pvt_alive = false; }

  // May be called again from inside a running loop. The new loop goes on top of the stack, and
  // Quit ends that one first.
  void Run() override {
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    pvt_loops.push_back(loop);
    // A quit that came before any loop existed is honoured by not entering this one.
    if (!pvt_quitRequested) g_main_loop_run(loop);
    // Cleared whether or not the loop ran, so an early quit cancels one Run and not the next as
    // well.
    pvt_quitRequested = false;
    pvt_loops.pop_back();
    g_main_loop_unref(loop);
  }

  // Ends the innermost Run, or the next one if none is active.
  void Quit() override {
    // Only the UI thread touches the loops: another thread's quit reaches them as a task.
    if (!IsUiThread()) {
      // The task calls Quit a second time, now on the UI thread, and takes the path below.
      Post([this] { Quit(); });
      return;
    }
    if (pvt_loops.empty()) {
      pvt_quitRequested = true;
      return;
    }
    // Marks the loop as finished; its Run returns once the current callback is done, and an outer
    // Run carries on.
    g_main_loop_quit(pvt_loops.back());
  }

  // Handles events until done() holds or the time is up, and returns what done() said last.
  // Handlers and queued tasks run inside this call, so the caller's state may change under it.
  // With a timeout of 0, done() is asked up to twice and no event is handled.
  bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) override {
    // GLib's monotonic clock counts microseconds: a timeout of 250 ms adds 250000. Changes to the
    // wall clock do not move the deadline.
    const gint64 deadline = g_get_monotonic_time() + static_cast<gint64>(timeout.count()) * 1000;
    for (;;) {
      if (done()) return true;
      const gint64 now = g_get_monotonic_time();
      if (now >= deadline) return done();
      // A timer source makes sure the blocking iteration returns by the deadline.
      const guint timer = g_timeout_add(static_cast<guint>((deadline - now) / 1000 + 1),
                                        [](gpointer) -> gboolean { return G_SOURCE_REMOVE; }, nullptr);
      // Blocks until at least one source is ready. The timer's interval is rounded up, so with
      // 2500 microseconds left it is 2 + 1 = 3 ms; plain division would give 0 ms for the last
      // fraction and make the loop spin.
      g_main_context_iteration(nullptr, TRUE);
      // If something else ended the wait, the timer is still pending and must go, or each pass
      // would leave one behind. If it fired, its id is no longer known; looking it up first avoids
      // GLib's warning about removing an unknown source.
      if (GSource* source = g_main_context_find_source_by_id(nullptr, timer)) g_source_destroy(source);
    }
  }

 protected:
  void Wake() override {
    // Runs on any thread; the idle source runs on the thread of the default context.
    auto* alive = new std::weak_ptr<bool>(pvt_alive);
    auto* self = this;
    struct Data {
      std::weak_ptr<bool>* alive;
      GtkUiLoop* loop;
    };
    // The default priority puts queued tasks level with window events. The usual idle priority
    // would hold them back for as long as events or redraws keep coming.
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer p) -> gboolean {
          auto* d = static_cast<Data*>(p);
          // The loop pointer is raw, so the flag has to be checked before it is used.
          if (auto flag = d->alive->lock(); flag && *flag) d->loop->RunQueuedTasks();
          return G_SOURCE_REMOVE;
        },
        new Data{alive, self},
        [](gpointer p) {
          // GLib calls this when the source is removed, whether or not it ever ran, so the data is
          // freed in one place.
          auto* d = static_cast<Data*>(p);
          delete d->alive;
          delete d;
        });
  }

 private:
  std::shared_ptr<bool> pvt_alive;
  // Innermost loop last. Run pushes and pops its own entry, and only the UI thread may touch the
  // list.
  std::vector<GMainLoop*> pvt_loops;
  // Set only by a quit that found no loop to stop.
  bool pvt_quitRequested = false;
};

class GtkFrameWindow;

// Puts one WebKit view into a frame's window and turns its signals into calls on the client. It
// holds its own reference to the WebKit widget, so the pointer stays valid even if the window is
// destroyed first. Script calls answer later and carry a Pending record that tells whether the
// view is still there.
class GtkHtmlView : public HtmlView {
 public:
  GtkHtmlView(GtkFrameWindow& frame, GtkWidget* container, WebKitWebContext* context, HtmlViewClient& client);
  ~GtkHtmlView() override;

  // Returns before anything has loaded. The client may still refuse the address in
  // pvt_OnDecidePolicy; a load that goes through is reported by OnDocumentCommitted and then
  // OnDocumentComplete.
  void Navigate(const std::wstring& url) override {
    webkit_web_view_load_uri(pvt_view, ToUtf8(url).c_str());
  }

  void CallFunction(const std::wstring& name, const std::vector<std::wstring>& args,
                    std::function<void(const ScriptResult&)> done) override;

  // Reads the level back to tell whether WebKit took it; the small tolerance allows for rounding
  // on the way.
  bool SetZoom(double factor) override {
    webkit_web_view_set_zoom_level(pvt_view, factor);
    return std::fabs(webkit_web_view_get_zoom_level(pvt_view) - factor) < 1e-6;
  }

  double GetZoom() const override { return webkit_web_view_get_zoom_level(pvt_view); }

  void HandleSchemeRequest(WebKitURISchemeRequest* request);

 private:
  // User data of an asynchronous script call, allocated at the call and freed by its callback. The
  // view pointer is raw and may be followed only after alive has been locked and found true.
  struct Pending {
    std::weak_ptr<bool> alive;
    GtkHtmlView* view;
    // Number of the document that was current at the call. pvt_OnDocumentRead drops an answer from
    // an earlier document; pvt_OnFunctionCalled reports its result regardless of it.
    std::uint64_t generation;
    // Empty for a document read, which reports to the client instead.
    std::function<void(const ScriptResult&)> done;
  };

  static gboolean pvt_OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                     gpointer self);
  static void pvt_OnLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  // TRUE tells WebKit that the failure is dealt with, so its own error page does not replace the
  // current one. A cancelled request relies on this.
  static gboolean pvt_OnLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer) { return TRUE; }
  // TRUE keeps WebKit's context menu from opening.
  static gboolean pvt_OnContextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer) {
    return TRUE;
  }
  static GtkWidget* pvt_OnCreate(WebKitWebView*, WebKitNavigationAction* action, gpointer self);
  static void pvt_OnDocumentRead(GObject* source, GAsyncResult* result, gpointer data);
  static void pvt_OnFunctionCalled(GObject* source, GAsyncResult* result, gpointer data);

  HtmlViewClient& pvt_client;
  WebKitWebView* pvt_view;
  // Shared by the view's script calls and cancelled once, by the destructor.
  GCancellable* pvt_cancellable;
  std::shared_ptr<bool> pvt_alive;
  // Goes up by one with each committed document, so a late answer can be matched to its document.
  std::uint64_t pvt_generation = 0;
  // True from the commit of a document until its load finishes.
  bool pvt_committed = false;
};

// Wraps one GTK toplevel. The window can be gone before this object is: pvt_OnDestroy then sets
// pvt_window to null, and the methods that need the widget do nothing or return an empty result.
// The events object is borrowed and has to stay alive as long as the frame.
class GtkFrameWindow : public FrameWindow {
 public:
  GtkFrameWindow(GtkWindowSystem& system, FrameWindowEvents& events);
  ~GtkFrameWindow() override;

  void Show(ShowMode mode) override {
    if (!pvt_window) return;
    switch (mode) {
      case ShowMode::Normal:
        gtk_window_deiconify(GTK_WINDOW(pvt_window));
        gtk_widget_show_all(pvt_window);
        break;
      case ShowMode::Minimized:
        // Asked for before the window is shown, so that it comes up minimised instead of appearing
        // at full size first.
        gtk_window_iconify(GTK_WINDOW(pvt_window));
        gtk_widget_show_all(pvt_window);
        break;
      case ShowMode::Hidden:
        gtk_widget_hide(pvt_window);
        break;
    }
  }

  // Follows the window manager's reports in pvt_OnState, so it may lag behind a call to Show.
  bool IsMinimized() const override { return pvt_minimized; }

  void Present() override {
    if (pvt_window) gtk_window_present(GTK_WINDOW(pvt_window));
  }

  void SetTitle(const std::wstring& title) override {
    if (pvt_window) gtk_window_set_title(GTK_WINDOW(pvt_window), ToUtf8(title).c_str());
  }

  std::wstring GetTitle() const override {
    return pvt_window ? Wide(gtk_window_get_title(GTK_WINDOW(pvt_window))) : std::wstring();
  }

  // Position and size in GDK's logical pixels. Wayland does not tell a program where its window
  // lies, so x and y carry no meaning there.
  Rect GetRect() const override {
    Rect r;
    if (!pvt_window) return r;
    gtk_window_get_position(GTK_WINDOW(pvt_window), &r.x, &r.y);
    gtk_window_get_size(GTK_WINDOW(pvt_window), &r.width, &r.height);
    return r;
  }

  void Resize(std::int32_t width, std::int32_t height) override {
    // GTK takes only positive sizes; a width or height of 0 or less is ignored and the window
    // keeps its size.
    if (pvt_window && width > 0 && height > 0) gtk_window_resize(GTK_WINDOW(pvt_window), width, height);
  }

  void Move(std::int32_t x, std::int32_t y) override {
    if (pvt_window) gtk_window_move(GTK_WINDOW(pvt_window), x, y);
  }

  void SetEnabled(bool enabled) override {
    // Covers the child widgets too, the page included. pvt_OnEvent runs ahead of GTK's check, so
    // the events object still sees input for a disabled frame.
    if (pvt_window) gtk_widget_set_sensitive(pvt_window, enabled);
  }

  bool IsEnabled() const override { return pvt_window && gtk_widget_get_sensitive(pvt_window); }

  // Decodes an image file held in memory; the loader recognises the format from the bytes. False
  // means no window, no bytes or nothing decodable, and the current icon then stays.
  bool SetIcon(std::string_view imageBytes) override {
    if (!pvt_window || imageBytes.empty()) return false;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    // Closing tells the loader that the data is complete, so an image cut short can fail there
    // even though each write succeeded.
    bool ok = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(imageBytes.data()),
                                      imageBytes.size(), nullptr) &&
              gdk_pixbuf_loader_close(loader, nullptr);
    GdkPixbuf* pixbuf = ok ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
    // The pixbuf belongs to the loader. The window takes its own reference, which is why the
    // loader can be released right after.
    if (pixbuf) gtk_window_set_icon(GTK_WINDOW(pvt_window), pixbuf);
    else gdk_pixbuf_loader_close(loader, nullptr);
    g_object_unref(loader);
    return pixbuf != nullptr;
  }

  // Keeps this window above its owner. A null owner, or one whose window is gone, removes the
  // relation.
  void SetOwner(FrameWindow* owner) override {
    if (!pvt_window) return;
    auto* other = dynamic_cast<GtkFrameWindow*>(owner);
    gtk_window_set_transient_for(GTK_WINDOW(pvt_window),
                                 other && other->pvt_window ? GTK_WINDOW(other->pvt_window) : nullptr);
  }

  // Needs a realised window, so it fails before the frame is first shown.
  bool CaptureMouse() override {
    GdkWindow* window = pvt_window ? gtk_widget_get_window(pvt_window) : nullptr;
    if (!window) return false;
    GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(window));
    // With owner events off, the pointer's events are reported to the frame's own window even
    // while it is over the page. The flag is set only if the grab succeeded.
    pvt_capture = gdk_seat_grab(seat, window, GDK_SEAT_CAPABILITY_ALL_POINTING, FALSE, nullptr, nullptr, nullptr,
                                nullptr) == GDK_GRAB_SUCCESS;
    return pvt_capture;
  }

  // Does nothing without a capture, so it can be called twice. It goes through the default display
  // and not the window, and so does not need pvt_window.
  void ReleaseMouse() override {
    if (!pvt_capture) return;
    pvt_capture = false;
    if (GdkDisplay* display = gdk_display_get_default()) gdk_seat_ungrab(gdk_display_get_default_seat(display));
  }

  bool HasMouseCapture() const override { return pvt_capture; }

  // Relative to the frame's top left corner. Values can be negative or beyond the frame's size
  // when the pointer is outside it.
  Point GetCursorPos() const override {
    Point p;
    GdkWindow* window = pvt_window ? gtk_widget_get_window(pvt_window) : nullptr;
    if (!window) return p;
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_window_get_display(window)));
    gdk_window_get_device_position(window, pointer, &p.x, &p.y, nullptr);
    return p;
  }

  // GTK 3 has no taskbar button to control, so callers have to accept null.
  TaskbarButton* GetTaskbarButton() override { return nullptr; }

  std::unique_ptr<HtmlView> CreateHtmlView(HtmlViewClient& client) override;

  // GTK emits "destroy" during this call, so pvt_OnDestroy has cleared the pointer and told the
  // events object before it returns. A second call does nothing; the C++ object itself remains for
  // its owner to delete.
  void Destroy() override {
    if (pvt_window) gtk_widget_destroy(pvt_window);
  }

  FrameWindowEvents& Events() { return pvt_events; }
  GtkWidget* Widget() const { return pvt_window; }

  // The pointer of a mouse event, given in screen coordinates, in both forms.
  void SetPointer(InputEvent& input, double rootX, double rootY) const {
    // Screen coordinates are the starting point because the event may belong to a child window
    // such as the page's, and its own x and y would then be relative to that child.
    input.screenX = static_cast<std::int32_t>(rootX);
    input.screenY = static_cast<std::int32_t>(rootY);
    gint ox = 0, oy = 0;
    if (GdkWindow* window = pvt_window ? gtk_widget_get_window(pvt_window) : nullptr)
      gdk_window_get_origin(window, &ox, &oy);
    // With the window's origin at 200 and the pointer at 250, x is 50. If the window is not
    // realised, the origin stays 0 and both forms are equal.
    input.x = input.screenX - ox;
    input.y = input.screenY - oy;
  }

 private:
  // TRUE stops GTK from destroying the window. Closing is up to the events object, which can call
  // Destroy.
  static gboolean pvt_OnDelete(GtkWidget*, GdkEvent*, gpointer self) {
    static_cast<GtkFrameWindow*>(self)->pvt_events.OnCloseRequest();
    return TRUE;
  }

  static gboolean pvt_OnState(GtkWidget*, GdkEventWindowState* event, gpointer self) {
    auto* frame = static_cast<GtkFrameWindow*>(self);
    // State events also arrive for focus, maximising and more; the mask keeps those from being
    // reported as a change of minimising.
    if (event->changed_mask & GDK_WINDOW_STATE_ICONIFIED) {
      frame->pvt_minimized = (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
      frame->pvt_events.OnMinimizedChanged(frame->pvt_minimized);
    }
    return FALSE;
  }

  // The grab was taken away from outside. Dropping the flag keeps a later ReleaseMouse from
  // ungrabbing what this frame no longer holds.
  static gboolean pvt_OnGrabBroken(GtkWidget*, GdkEvent*, gpointer self) {
    static_cast<GtkFrameWindow*>(self)->pvt_capture = false;
    return FALSE;
  }

  // The fields are cleared before the events object hears of it, so a call back into the frame
  // already finds no window. OnDestroyed comes last; the frame is not touched after it.
  static void pvt_OnDestroy(GtkWidget*, gpointer self) {
    auto* frame = static_cast<GtkFrameWindow*>(self);
    frame->pvt_window = nullptr;
    frame->pvt_capture = false;
    frame->pvt_events.OnDestroyed();
  }

  GtkWindowSystem& pvt_system;
  FrameWindowEvents& pvt_events;
  // Null once GTK has destroyed the window.
  GtkWidget* pvt_window;
  bool pvt_minimized = false;
  bool pvt_capture = false;
};

// Holds what the frames and views share: the UI loop, the WebKit context and the list of live
// frames. The constructor needs an initialised GTK and replaces GDK's event handler, of which a
// process has just one; the destructor gives it back to GTK.
class GtkWindowSystem : public WindowSystem {
 public:
  GtkWindowSystem() {
    // One small page that stays open for hours: WebKit's processes give memory
    // back once they grow past a small page's needs.
    WebKitMemoryPressureSettings* pressure = NewMemoryPressureSettings();
    // Meant for the network process. WebKit applies it to processes started afterwards, so it has
    // to come before the data manager is created.
    webkit_website_data_manager_set_memory_pressure_settings(pressure);
    // Ephemeral: cookies, caches and other site data stay in memory and are gone when the program
    // ends.
    WebKitWebsiteDataManager* data = webkit_website_data_manager_new_ephemeral();
    // Both properties can be set only at construction, hence g_object_new with names.
    pvt_context = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data,
                                                  "memory-pressure-settings", pressure, nullptr));
    g_object_unref(data);
    webkit_memory_pressure_settings_free(pressure);
    // The leanest of WebKit's cache models, for pages that are shown and not browsed back and
    // forth.
    webkit_web_context_set_cache_model(pvt_context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    // Registered once for the context, so the requests of its views arrive at one callback, which
    // has to find the right view itself.
    webkit_web_context_register_uri_scheme(pvt_context, kResourceScheme, &GtkWindowSystem::pvt_OnSchemeRequest,
                                           nullptr, nullptr);
    // Pages from elsewhere can neither load nor post to the program's own pages.
    webkit_security_manager_register_uri_scheme_as_local(webkit_web_context_get_security_manager(pvt_context),
                                                         kResourceScheme);
    // Has to follow GTK's initialisation, which installs GTK's own handler. From here on GTK gets
    // just the events that pvt_OnEvent passes on.
    gdk_event_handler_set(&GtkWindowSystem::pvt_OnEvent, this, nullptr);
    if (GdkScreen* screen = gdk_screen_get_default())
      pvt_monitorsSignal = g_signal_connect(screen, "monitors-changed", G_CALLBACK(pvt_OnMonitorsChanged), this);
  }

  ~GtkWindowSystem() override {
    // GDK's events go straight to GTK again, so none reaches the handler of a system that is gone.
    gdk_event_handler_set([](GdkEvent* event, gpointer) { gtk_main_do_event(event); }, nullptr, nullptr);
    if (GdkScreen* screen = gdk_screen_get_default(); screen && pvt_monitorsSignal)
      g_signal_handler_disconnect(screen, pvt_monitorsSignal);
    g_object_unref(pvt_context);
  }

  UiLoop& GetLoop() override { return pvt_loop; }

  std::unique_ptr<FrameWindow> CreateFrameWindow(FrameWindowEvents& events) override {
    return std::make_unique<GtkFrameWindow>(*this, events);
  }

  // One rectangle per monitor in the desktop's shared coordinates, where a second monitor can
  // start at an offset; empty without a display.
  std::vector<Rect> GetMonitorRects() const override {
    std::vector<Rect> rects;
    GdkDisplay* display = gdk_display_get_default();
    const int count = display ? gdk_display_get_n_monitors(display) : 0;
    for (int i = 0; i < count; ++i) {
      GdkRectangle g;
      gdk_monitor_get_geometry(gdk_display_get_monitor(display, i), &g);
      rects.push_back(Rect{g.x, g.y, g.width, g.height});
    }
    return rects;
  }

  // The monitor's area without panels and docks. The monitor is picked by the centre of the given
  // rectangle: x 100, y 50, width 800 and height 580 give the point 500, 340.
  Rect GetWorkArea(const Rect& near) const override {
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return Rect{};
    GdkMonitor* monitor =
        gdk_display_get_monitor_at_point(display, near.x + near.width / 2, near.y + near.height / 2);
    // If no monitor is found for the point, the primary one serves; without a primary one the
    // result is an empty rectangle.
    if (!monitor) monitor = gdk_display_get_primary_monitor(display);
    if (!monitor) return Rect{};
    GdkRectangle g;
    gdk_monitor_get_workarea(monitor, &g);
    return Rect{g.x, g.y, g.width, g.height};
  }

  bool OpenUriOutside(const std::wstring& uri) override {
    // The browser gets the player's environment, not the launcher's choices for its own page.
    GAppLaunchContext* context = g_app_launch_context_new();
    // Removes the variables for the launched program alone; the launcher's own environment stays
    // as it is.
    for (const std::string& name : EngineVariablesSet()) g_app_launch_context_unsetenv(context, name.c_str());
    GError* error = nullptr;
    // True means that the handler was launched, not that it has shown the address. A missing
    // handler gives false.
    const bool ok = g_app_info_launch_default_for_uri(ToUtf8(uri).c_str(), context, &error);
    if (error) g_error_free(error);
    g_object_unref(context);
    return ok;
  }

  void ShowMessageBox(const std::wstring& caption, const std::wstring& text, BoxIcon icon) override {
    RunDialog(caption, text, icon, GTK_BUTTONS_OK);
  }

  bool AskOkCancel(const std::wstring& caption, const std::wstring& text, BoxIcon icon) override {
    // Closing the dialog without a button gives another response code, which counts as cancel.
    return RunDialog(caption, text, icon, GTK_BUTTONS_OK_CANCEL) == GTK_RESPONSE_OK;
  }

  // Blocks the caller in a nested loop until the dialog is answered. Timers, queued tasks and page
  // callbacks keep running meanwhile. The result is GTK's response code.
  static gint RunDialog(const std::wstring& caption, const std::wstring& text, BoxIcon icon, GtkButtonsType buttons) {
    std::wstring plain;
    // Windows line ends lose their carriage return, so "a\r\nb" becomes "a\nb"; GTK breaks lines
    // at the newline.
    for (wchar_t c : text) {
      if (c != L'\r') plain += c;
    }
    const GtkMessageType type = icon == BoxIcon::Error     ? GTK_MESSAGE_ERROR
                                : icon == BoxIcon::Warning ? GTK_MESSAGE_WARNING
                                                           : GTK_MESSAGE_INFO;
    // The text is passed as an argument to "%s". Used as the format itself, a text with a percent
    // sign would be read as a conversion.
    GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, type, buttons, "%s", ToUtf8(plain).c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), ToUtf8(caption).c_str());
    const gint response = gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
    return response;
  }

  WebKitWebContext* Context() const { return pvt_context; }

  // The list does not own the frames: the frame's constructor enters it here and its destructor
  // takes it out.
  void Register(GtkFrameWindow* frame) { pvt_frames.push_back(frame); }
  void Unregister(GtkFrameWindow* frame) {
    pvt_frames.erase(std::remove(pvt_frames.begin(), pvt_frames.end(), frame), pvt_frames.end());
  }

 private:
  static void pvt_OnSchemeRequest(WebKitURISchemeRequest* request, gpointer) {
    WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
    // Null when the request has no view, or when the C++ view is already gone and has cleared its
    // entry.
    auto* host = view ? static_cast<GtkHtmlView*>(g_object_get_data(G_OBJECT(view), kViewKey)) : nullptr;
    if (host) {
      host->HandleSchemeRequest(request);
      return;
    }
    // A request has to be finished even if nobody can answer it, or the load would wait forever.
    GError* error = g_error_new_literal(WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_FILE_DOES_NOT_EXIST, "no page");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
  }

  static void pvt_OnMonitorsChanged(GdkScreen*, gpointer self) {
    auto* system = static_cast<GtkWindowSystem*>(self);
    // Walks a copy, because a handler that creates a frame adds to pvt_frames and would invalidate
    // the iterators of the loop.
    const std::vector<GtkFrameWindow*> frames = system->pvt_frames;
    for (GtkFrameWindow* frame : frames) frame->Events().OnDisplayChanged();
  }

  // Finds the frame an event belongs to. Events over the page can carry a child window, so the
  // search first climbs to the toplevel; GDK's user data there is the GTK widget, and its object
  // data is the frame. Dialogs and menus have no such entry and give null.
  static GtkFrameWindow* pvt_FrameOf(GdkWindow* window) {
    if (!window) return nullptr;
    gpointer widget = nullptr;
    gdk_window_get_user_data(gdk_window_get_toplevel(window), &widget);
    if (!widget || !GTK_IS_WINDOW(widget)) return nullptr;
    return static_cast<GtkFrameWindow*>(g_object_get_data(G_OBJECT(widget), kFrameKey));
  }

  // Maps a key symbol to the program's key codes. Letters and digits keep their ASCII value,
  // letters in upper case, so "a" and "A" both give 65. F5 gives kKeyF1 + 4. Other keys, the
  // keypad's digits among them, give 0.
  static std::uint32_t pvt_KeyOf(guint keyval) {
    const guint upper = gdk_keyval_to_upper(keyval);
    if ((upper >= GDK_KEY_A && upper <= GDK_KEY_Z) || (upper >= GDK_KEY_0 && upper <= GDK_KEY_9)) return upper;
    if (keyval >= GDK_KEY_F1 && keyval <= GDK_KEY_F12) return InputEvent::kKeyF1 + (keyval - GDK_KEY_F1);
    return 0;
  }

  // Every event of the process passes here before GTK delivers it: the frame
  // windows see their keyboard and mouse input first and may swallow it.
  static void pvt_OnEvent(GdkEvent* event, gpointer) {
    GtkFrameWindow* frame = pvt_FrameOf(event->any.window);
    if (frame) {
      InputEvent input;
      bool isInput = true;
      switch (event->type) {
        case GDK_KEY_PRESS:
        case GDK_KEY_RELEASE:
          input.kind = event->type == GDK_KEY_PRESS ? InputEvent::Kind::KeyDown : InputEvent::Kind::KeyUp;
          // An unmapped key is still reported, with key 0.
          input.key = pvt_KeyOf(event->key.keyval);
          input.control = (event->key.state & GDK_CONTROL_MASK) != 0;
          break;
        case GDK_BUTTON_PRESS:
        case GDK_2BUTTON_PRESS:
        case GDK_3BUTTON_PRESS:
        case GDK_BUTTON_RELEASE: {
          // GDK sends the plain press of a second click before the double-click event, so the
          // events object gets ButtonDown twice and then ButtonDoubleClick. A triple click is
          // reported as another ButtonDoubleClick.
          input.kind = event->type == GDK_BUTTON_RELEASE ? InputEvent::Kind::ButtonUp
                       : event->type == GDK_BUTTON_PRESS ? InputEvent::Kind::ButtonDown
                                                         : InputEvent::Kind::ButtonDoubleClick;
          // GDK's numbering: 1 is left, 2 is middle, 3 is right.
          input.button = static_cast<std::int32_t>(event->button.button);
          input.control = (event->button.state & GDK_CONTROL_MASK) != 0;
          frame->SetPointer(input, event->button.x_root, event->button.y_root);
          break;
        }
        case GDK_MOTION_NOTIFY: {
          input.kind = InputEvent::Kind::MouseMove;
          frame->SetPointer(input, event->motion.x_root, event->motion.y_root);
          break;
        }
        // Tells only that the wheel moved and whether Control was held; direction and pointer
        // position are not filled in.
        case GDK_SCROLL:
          input.kind = InputEvent::Kind::Scroll;
          input.control = (event->scroll.state & GDK_CONTROL_MASK) != 0;
          break;
        default:
          isInput = false;
      }
      // Returning here swallows the event: neither GTK nor the page gets it. The frame is not used
      // after the call.
      if (isInput && frame->Events().OnInput(input)) return;
    }
    gtk_main_do_event(event);
  }

  GtkUiLoop pvt_loop;
  WebKitWebContext* pvt_context = nullptr;
  // 0 means not connected; GLib's handler ids start above it.
  gulong pvt_monitorsSignal = 0;
  std::vector<GtkFrameWindow*> pvt_frames;
};

// Creates the window hidden; Show brings it up. The frame is registered last, when its window and
// handlers are in place.
GtkFrameWindow::GtkFrameWindow(GtkWindowSystem& system, FrameWindowEvents& events)
    : pvt_system(system), pvt_events(events), pvt_window(gtk_window_new(GTK_WINDOW_TOPLEVEL)) {
  GtkWindow* window = GTK_WINDOW(pvt_window);
  gtk_window_set_decorated(window, FALSE);
  // The launcher page's own size, until the page says otherwise.
  gtk_window_set_default_size(window, 800, 580);
  // GTK widgets do not get pointer motion unless they ask for it; without this the frame's own
  // area would report no MouseMove.
  gtk_widget_add_events(pvt_window, GDK_POINTER_MOTION_MASK | GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK);
  // pvt_FrameOf reads this entry, so without it no input would reach the events object.
  g_object_set_data(G_OBJECT(pvt_window), kFrameKey, this);
  g_signal_connect(pvt_window, "delete-event", G_CALLBACK(pvt_OnDelete), this);
  g_signal_connect(pvt_window, "window-state-event", G_CALLBACK(pvt_OnState), this);
  g_signal_connect(pvt_window, "grab-broken-event", G_CALLBACK(pvt_OnGrabBroken), this);
  g_signal_connect(pvt_window, "destroy", G_CALLBACK(pvt_OnDestroy), this);
  pvt_system.Register(this);
}

// Covers both orders of ending: if GTK has already destroyed the window, leaving the system's list
// is all that remains.
GtkFrameWindow::~GtkFrameWindow() {
  pvt_system.Unregister(this);
  if (pvt_window) {
    // Gone without telling the owner, which is being destroyed itself.
    g_signal_handlers_disconnect_by_data(pvt_window, this);
    g_object_set_data(G_OBJECT(pvt_window), kFrameKey, nullptr);
    // The handlers are disconnected by now, so nothing else would give the pointer back before the
    // window goes.
    ReleaseMouse();
    gtk_widget_destroy(pvt_window);
  }
}

// The view becomes a direct child of the toplevel, and a GTK window holds one child, so a frame
// has room for one view at a time. Null once the window is gone.
std::unique_ptr<HtmlView> GtkFrameWindow::CreateHtmlView(HtmlViewClient& client) {
  if (!pvt_window) return nullptr;
  return std::make_unique<GtkHtmlView>(*this, pvt_window, pvt_system.Context(), client);
}

GtkHtmlView::GtkHtmlView(GtkFrameWindow&, GtkWidget* container, WebKitWebContext* context, HtmlViewClient& client)
    : pvt_client(client), pvt_cancellable(g_cancellable_new()), pvt_alive(std::make_shared<bool>(true)) {
  WebKitSettings* settings = webkit_settings_new();
  // CallFunction and the reading of the finished document both run scripts in the page.
  webkit_settings_set_enable_javascript(settings, TRUE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_enable_page_cache(settings, FALSE);
  webkit_settings_set_default_charset(settings, "utf-8");
  ApplyDocumentPageSettings(settings);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // Applies to the page itself and not to frames inside it. At user level an !important rule wins
  // over the page's own styles, even over its !important ones.
  WebKitUserStyleSheet* style = webkit_user_style_sheet_new(kHostStyle, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                            WEBKIT_USER_STYLE_LEVEL_USER, nullptr, nullptr);
  webkit_user_content_manager_add_style_sheet(content, style);
  webkit_user_style_sheet_unref(style);
  // The context and the content manager can be given only at construction.
  pvt_view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings", settings,
                                          "user-content-manager", content, nullptr));
  g_object_unref(settings);
  g_object_unref(content);
  // Turns the new widget's floating reference into one this object owns, released at the end of
  // the destructor.
  g_object_ref_sink(pvt_view);
  g_object_set_data(G_OBJECT(pvt_view), kViewKey, this);
  g_signal_connect(pvt_view, "decide-policy", G_CALLBACK(pvt_OnDecidePolicy), this);
  g_signal_connect(pvt_view, "load-changed", G_CALLBACK(pvt_OnLoadChanged), this);
  g_signal_connect(pvt_view, "load-failed", G_CALLBACK(pvt_OnLoadFailed), this);
  g_signal_connect(pvt_view, "context-menu", G_CALLBACK(pvt_OnContextMenu), this);
  g_signal_connect(pvt_view, "create", G_CALLBACK(pvt_OnCreate), this);
  gtk_container_add(GTK_CONTAINER(container), GTK_WIDGET(pvt_view));
  // Shows the view alone; the window stays hidden until the frame's Show.
  gtk_widget_show(GTK_WIDGET(pvt_view));
}

GtkHtmlView::~GtkHtmlView() {
  *pvt_alive = false;
  // Outstanding script calls now end with an error. Their callbacks still run later to free their
  // Pending records, and find the alive flag false or gone.
  g_cancellable_cancel(pvt_cancellable);
  g_object_unref(pvt_cancellable);
  // WebKit or GTK may hold the widget a little longer, so its signals must not lead back here.
  g_signal_handlers_disconnect_by_data(pvt_view, this);
  g_object_set_data(G_OBJECT(pvt_view), kViewKey, nullptr);
  // No parent is left if the window was destroyed first; then there is nothing to remove.
  if (GtkWidget* parent = gtk_widget_get_parent(GTK_WIDGET(pvt_view)))
    gtk_container_remove(GTK_CONTAINER(parent), GTK_WIDGET(pvt_view));
  g_object_unref(pvt_view);
}

// Starts the call and returns; done gets the result later on the UI thread, or is dropped if the
// view is gone by then. For the name "f" and the arguments "x" and "y" the script receives n =
// "f", a = {"0": "x", "1": "y"} and c = 2. A function that returns a promise counts as having no
// string result; the promise is not awaited.
void GtkHtmlView::CallFunction(const std::wstring& name, const std::vector<std::wstring>& args,
                               std::function<void(const ScriptResult&)> done) {
  GVariantBuilder values;
  g_variant_builder_init(&values, G_VARIANT_TYPE("a{sv}"));
  for (std::size_t i = 0; i < args.size(); ++i) {
    // The builder takes over the new variant's floating reference, so there is nothing to release
    // here.
    g_variant_builder_add(&values, "{sv}", std::to_string(i).c_str(), g_variant_new_string(ToUtf8(args[i]).c_str()));
  }
  GVariantBuilder call;
  g_variant_builder_init(&call, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&call, "{sv}", "n", g_variant_new_string(ToUtf8(name).c_str()));
  g_variant_builder_add(&call, "{sv}", "a", g_variant_builder_end(&values));
  g_variant_builder_add(&call, "{sv}", "c", g_variant_new_int32(static_cast<gint32>(args.size())));
  auto* pending = new Pending{pvt_alive, this, pvt_generation, std::move(done)};
  // The null world name selects the page's own script world, where its global functions can be
  // seen.
  webkit_web_view_call_async_javascript_function(pvt_view, kCallFunctionBody, -1, g_variant_builder_end(&call),
                                                 nullptr, nullptr, pvt_cancellable, &GtkHtmlView::pvt_OnFunctionCalled,
                                                 pending);
}

// Takes ownership of the record at once, so it is freed on each way out. A missing function and a
// script error both leave the result as it was constructed.
void GtkHtmlView::pvt_OnFunctionCalled(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
  ScriptResult outcome;
  if (value && jsc_value_is_string(value)) {
    char* text = jsc_value_to_string(value);
    outcome.called = true;
    // Strips the mark put there by kCallFunctionBody: "sok" gives the text "ok", a lone "s" an
    // empty text, and "n" leaves the text unset.
    if (text[0] == 's') outcome.text = Wide(text + 1);
    g_free(text);
  }
  if (value) g_object_unref(value);
  if (error) g_error_free(error);
  const auto alive = pending->alive.lock();
  // Comes last, since the callback may destroy the view; nothing of the view is used after it.
  if (alive && *alive && pending->done) pending->done(outcome);
}

// Collects address, method and body, asks the client and finishes the request within the same
// call. The client has to answer at once, as there is no way to reply later.
void GtkHtmlView::HandleSchemeRequest(WebKitURISchemeRequest* request) {
  SchemeRequest r;
  r.url = Wide(webkit_uri_scheme_request_get_uri(request));
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  r.method = method ? method : "GET";
  if (GInputStream* body = webkit_uri_scheme_request_get_http_body(request)) {
    char buffer[4096];
    gssize n;
    while ((n = g_input_stream_read(body, buffer, sizeof buffer, nullptr, nullptr)) > 0) {
      r.body.append(buffer, static_cast<std::size_t>(n));
      // Tested after each piece is added: a body of exactly 1048576 bytes passes, one byte more is
      // dropped. The client is still asked then, with an empty body and the flag set.
      if (r.body.size() > kMaxBodySize) {
        r.bodyTooLarge = true;
        r.body.clear();
        break;
      }
    }
    g_object_unref(body);
  }
  const SchemeResponse response = pvt_client.OnSchemeRequest(r);
  if (response.kind == SchemeResponse::Kind::Content) {
    GInputStream* stream = g_memory_input_stream_new_from_data(response.content.data(),
                                                               static_cast<gssize>(response.content.size()), nullptr);
    webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(response.content.size()),
                                     response.mimeType.c_str());
    g_object_unref(stream);
    return;
  }
  // A cancelled load leaves the page as it is, script state included.
  GError* error = response.kind == SchemeResponse::Kind::Cancelled
                      ? g_error_new_literal(WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED, "handled")
                      : g_error_new_literal(WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_FILE_DOES_NOT_EXIST,
                                            "no such resource");
  // pvt_OnLoadFailed swallows the failure that follows for a page load, so no error page appears.
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

// Asks the client before WebKit acts. TRUE means that the decision has been made here, by ignoring
// it; FALSE leaves it to WebKit, which goes on with the load.
gboolean GtkHtmlView::pvt_OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                         WebKitPolicyDecisionType type, gpointer self) {
  auto* view = static_cast<GtkHtmlView*>(self);
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      WebKitNavigationAction* action =
          webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const std::wstring url = Wide(webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)));
      // Links and forms count as top-level; other navigations (a frame's
      // source, a script's location change) are asked again at the answer.
      const WebKitNavigationType kind = webkit_navigation_action_get_navigation_type(action);
      const bool topLevel = kind == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED || kind == WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED ||
                            kind == WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED;
      if (!view->pvt_client.OnBeforeNavigate(NavigationRequest{url, topLevel})) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
      }
      return FALSE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: {
      WebKitNavigationAction* action =
          webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      // Links that ask for another window arrive here. The client learns the address and the
      // request is refused, so the page stays where it is.
      view->pvt_client.OnNewWindow(Wide(webkit_uri_request_get_uri(webkit_navigation_action_get_request(action))));
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
      auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
      // Images, styles and the content of inner frames pass without a question.
      if (!webkit_response_policy_decision_is_main_frame_main_resource(response)) return FALSE;
      const std::wstring url = Wide(webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response)));
      // The second question, before the new document replaces the current one. A script's location
      // change is asked first with false and here with true; a clicked link is asked twice with
      // true.
      if (!view->pvt_client.OnBeforeNavigate(NavigationRequest{url, true})) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
      }
      return FALSE;
    }
    default:
      return FALSE;
  }
}

GtkWidget* GtkHtmlView::pvt_OnCreate(WebKitWebView*, WebKitNavigationAction* action, gpointer self) {
  // The page asks for a window of its own (window.open); none opens.
  auto* view = static_cast<GtkHtmlView*>(self);
  view->pvt_client.OnNewWindow(Wide(webkit_uri_request_get_uri(webkit_navigation_action_get_request(action))));
  // WebKit takes null as a refusal, and window.open returns null to the script.
  return nullptr;
}

// Follows a load from start to end. Just the sequence started, committed, finished leads to a
// report of a complete document.
void GtkHtmlView::pvt_OnLoadChanged(WebKitWebView* webView, WebKitLoadEvent event, gpointer self) {
  auto* view = static_cast<GtkHtmlView*>(self);
  switch (event) {
    case WEBKIT_LOAD_STARTED:
      view->pvt_committed = false;
      break;
    case WEBKIT_LOAD_COMMITTED:
      view->pvt_committed = true;
      // Raised before the client is told, so a read still under way for the previous document is
      // already out of date.
      ++view->pvt_generation;
      view->pvt_client.OnDocumentCommitted(Wide(webkit_web_view_get_uri(webView)));
      break;
    case WEBKIT_LOAD_FINISHED:
      // A load that ended without a new document (a page command, a refused
      // navigation) finishes too; only a committed one completes a document.
      if (!view->pvt_committed) break;
      // Reset so that another finish without a new commit does not report the same document again.
      view->pvt_committed = false;
      // The answer comes later, in pvt_OnDocumentRead, which tells the client. The record carries
      // the current generation for the check there.
      webkit_web_view_evaluate_javascript(webView, kReadDocumentScript, -1, nullptr, nullptr, view->pvt_cancellable,
                                          &GtkHtmlView::pvt_OnDocumentRead,
                                          new Pending{view->pvt_alive, view, view->pvt_generation, nullptr});
      break;
    default:
      break;
  }
}

void GtkHtmlView::pvt_OnDocumentRead(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
  if (error) g_error_free(error);
  const auto alive = pending->alive.lock();
  // Drops the answer if the view is gone or another document has been committed: a read sent at
  // generation 3 is ignored once 4 is current, and document 4 gets a read of its own. The alive
  // test has to come first, because the last one follows the view pointer.
  if (!alive || !*alive || pending->generation != pending->view->pvt_generation) {
    if (value) g_object_unref(value);
    return;
  }
  GtkHtmlView* view = pending->view;
  DocumentInfo info;
  info.url = Wide(webkit_web_view_get_uri(view->pvt_view));
  if (value && jsc_value_is_object(value)) {
    info.title = PropertyText(value, "t");
    info.hasBody = PropertyFlag(value, "b");
    info.bodyWidth = PropertyText(value, "w");
    info.bodyHeight = PropertyText(value, "h");
  } else {
    // The script gave no object, for example because it failed. WebKit's own title is used, and
    // the body fields keep their initial values.
    info.title = Wide(webkit_web_view_get_title(view->pvt_view));
  }
  if (value) g_object_unref(value);
  // Last step, as the client may destroy the view in response.
  view->pvt_client.OnDocumentComplete(info);
}

}  // namespace

// Sets GTK up on the first call and returns null if that fails, for instance without a display.
// The flag then stays false, so a later call tries again.
std::unique_ptr<WindowSystem> CreateGtkWindowSystem() {
  static bool initialised = false;
  if (!initialised) {
    // Has to come before GTK starts and before the first WebKit context, because libraries read
    // their environment early and child processes inherit it when they are launched.
    ApplyPageEngineEnvironment();
    if (!gtk_init_check(nullptr, nullptr)) return nullptr;
    initialised = true;
  }
  return std::make_unique<GtkWindowSystem>();
}

}  // namespace qx::platform
