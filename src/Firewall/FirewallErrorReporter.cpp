/*
 * Formats firewall failures into one text line and passes it to the current handler, at first the
 * launcher log. One mutex covers both reporting and replacing the handler, so a handler is never
 * swapped while it runs.
 */
#include "Firewall/FirewallErrorReporter.h"

#include "Base/qxLog.h"
#include "Base/qxTextHelpers.h"

FirewallErrorReporter& FirewallErrorReporter::Instance() {
  static FirewallErrorReporter reporter;
  return reporter;
}

FirewallErrorReporter::FirewallErrorReporter() : pvt_handler(MakeLauncherLogHandler()) {}

void FirewallErrorReporter::report(const wchar_t* text, qx::HRESULT code) {
  std::lock_guard guard(pvt_lock);
  // Calling an empty std::function would throw, so silence is tested first.
  if (!pvt_handler) return;
  const auto word = static_cast<std::uint32_t>(code);
  pvt_handler(qx::String::Format(L"Firewall internal error: %s; code: 0x%08lx; sys_info: %s", text, word,
                                 qx::utils::GetSystemErrorText(word)));
}

void FirewallErrorReporter::setHandler(FirewallLogHandler handler) {
  std::lock_guard guard(pvt_lock);
  pvt_handler = std::move(handler);
}

FirewallLogHandler MakeLauncherLogHandler() {
  return [](const qx::String& text) { Log(LOG_WARNING, text.c_str()); };
}
