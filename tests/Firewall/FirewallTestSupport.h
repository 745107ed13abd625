#pragma once
// What the firewall tests share: the reports the error reporter hands out, and a rule
// store file in a folder of the test's own.
#include <string>
#include <vector>

#include "Base/qxTextHelpers.h"
#include "Firewall/FirewallErrorReporter.h"
#include "Firewall/FirewallStore.h"
#include "Support/TempDir.h"

namespace qx::test {

// Collects the error reporter's lines while it lives, then puts the launcher-log
// handler back.
class ReportCapture {
 public:
  ReportCapture() {
    FirewallErrorReporter::Instance().setHandler([this](const qx::String& text) { lines.push_back(text); });
  }
  ~ReportCapture() { FirewallErrorReporter::Instance().setHandler(MakeLauncherLogHandler()); }
  ReportCapture(const ReportCapture&) = delete;
  ReportCapture& operator=(const ReportCapture&) = delete;

  // The line the reporter makes of a text and a code.
  static std::wstring Line(const std::wstring& text, std::uint32_t code) {
    return qx::String::Format(L"Firewall internal error: %s; code: 0x%08lx; sys_info: %s", text, code,
                              qx::utils::GetSystemErrorText(code));
  }

  std::vector<std::wstring> lines;
};

struct StoreFile {
  TempDir dir;
  std::wstring path = dir.Wide("firewall.rules");

  qx::impl::FirewallStore Read() const {
    qx::impl::FirewallStore store(path);
    store.Load();
    return store;
  }
};

}  // namespace qx::test
