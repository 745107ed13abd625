/*
 * Keeps one process-wide record of the requested execution state together with the logind
 * descriptor that backs it. A continuous request that needs the system or display takes the
 * descriptor when none is held, and one that needs neither closes it. Both happen under the same
 * mutex, so no other thread sees the flags and the descriptor halfway through a change.
 */
#include "Platform/PowerRequest.h"

#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <unistd.h>

#include <mutex>

namespace qx::platform {
namespace {

constexpr std::uint32_t kAwakeFlags = ES_SYSTEM_REQUIRED | ES_DISPLAY_REQUIRED;
constexpr int kCallTimeoutMs = 2000;

struct PowerState {
  std::mutex lock;
  std::uint32_t flags = ES_CONTINUOUS;
  int inhibitor = -1;  // the lock's descriptor: closing it lets the lock go
};

PowerState& State() {
  static PowerState state;
  return state;
}

// Asks logind for a block inhibitor; the descriptor, or -1 with the reason in note.
int TakeInhibitor(std::string& note) {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, &error);
  if (bus == nullptr) {
    note = std::string("keep awake: no system bus (") + (error ? error->message : "unknown") + "), nothing done";
    if (error) g_error_free(error);
    return -1;
  }
  GUnixFDList* fds = nullptr;
  GVariant* reply = g_dbus_connection_call_with_unix_fd_list_sync(
      bus, "org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "Inhibit",
      g_variant_new("(ssss)", "sleep:idle", "altv_launcher", "The game is being updated", "block"),
      G_VARIANT_TYPE("(h)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &fds, nullptr, &error);
  g_object_unref(bus);
  if (reply == nullptr) {
    note = std::string("keep awake: logind refused the inhibitor (") + (error ? error->message : "unknown") +
           "), nothing done";
    if (error) g_error_free(error);
    return -1;
  }
  // The reply carries only an index into the descriptor list that came with the message, not a
  // descriptor number.
  gint32 index = -1;
  g_variant_get(reply, "(h)", &index);
  g_variant_unref(reply);
  // g_unix_fd_list_get hands back a close-on-exec duplicate that the caller owns, so releasing the
  // list afterwards does not end the inhibitor.
  const int fd = fds != nullptr ? g_unix_fd_list_get(fds, index, &error) : -1;
  if (fds != nullptr) g_object_unref(fds);
  if (fd < 0) {
    note = std::string("keep awake: no inhibitor descriptor (") + (error ? error->message : "none") + ")";
    if (error) g_error_free(error);
    return -1;
  }
  note = "keep awake: logind inhibitor taken (sleep:idle, block)";
  return fd;
}

}  // namespace

std::uint32_t SetExecutionState(std::uint32_t flags, std::string* note) {
  PowerState& state = State();
  std::lock_guard guard(state.lock);
  const std::uint32_t previous = state.flags;
  std::string text;
  // ES_SYSTEM_REQUIRED alone (0x00000001) ends here: neither the recorded flags nor a held
  // inhibitor change.
  if ((flags & ES_CONTINUOUS) == 0) {
    text = "keep awake: a one-time request, nothing lasting to do";
  } else if ((flags & kAwakeFlags) != 0) {
    // One descriptor covers sleep and idle alike, so a second request needs no other; after a
    // failed attempt it is still -1, and the next such request tries again.
    if (state.inhibitor < 0) {
      state.inhibitor = TakeInhibitor(text);
    } else {
      text = "keep awake: the inhibitor is held already";
    }
    state.flags = flags;
  } else {
    if (state.inhibitor >= 0) {
      ::close(state.inhibitor);
      // Back to -1, so that a number the system may since have given to another file is not closed
      // a second time.
      state.inhibitor = -1;
      text = "keep awake: inhibitor released";
    } else {
      text = "keep awake: nothing held";
    }
    state.flags = flags;
  }
  if (note != nullptr) *note = text;
  return previous;
}

bool IsKeepingAwake() {
  PowerState& state = State();
  std::lock_guard guard(state.lock);
  return state.inhibitor >= 0;
}

}  // namespace qx::platform
