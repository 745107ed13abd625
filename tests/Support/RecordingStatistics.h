#pragma once
// Statistics that only record: each event as one text, "name|argument...", in the
// order the run (on any thread) sends them; the installation id is "install-id".
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "Activities/UpdateStatistics.h"

namespace qx::test {

class RecordingStatistics : public UpdateStatistics {
 public:
  using Calls = std::vector<std::wstring>;
  using String = qx::String;

  String InstallationId() override { return L"install-id"; }
  void ActivityCreated() override { Add(L"activity-created"); }
  void PartUpdateStarted() override { Add(L"part-update-started"); }
  void GameInstallationStarted(const String& part, const String& version) override {
    Add(L"installation-started|" + std::wstring(part) + L"|" + std::wstring(version));
  }
  void PartDownloadStarted(const String& version) override { Add(L"download-started|" + std::wstring(version)); }
  void PartDownloadFinished() override { Add(L"download-finished"); }
  void PartUpdateFinished() override { Add(L"part-update-finished"); }
  void GameInstallationFinished() override { Add(L"installation-finished"); }
  void ErrorOccurred(Phase phase) override { Add(L"error|" + Code(phase)); }
  void ErrorInPartPhase() override { Add(L"error|part-phase"); }
  void ErrorInReportPhase() override { Add(L"error|report-phase"); }
  void MarkInterrupted() override { Add(L"interrupted"); }
  void ReportInterrupted() override { Add(L"interrupted"); }
  void ReportPending() override { Add(L"report-pending"); }
  void EventsAddress(const String& address) override { Add(L"events-address|" + std::wstring(address)); }
  void UpdateRequested() override { Add(L"update-request"); }
  void IntegrityRequested() override { Add(L"integrity-request"); }
  void IntegrityStarted() override { Add(L"integrity-started"); }
  void IntegrityLaunchedAuto() override { Add(L"integrity-launched-auto"); }
  void IntegrityFileRepaired(std::uint32_t size) override { Add(L"integrity-file|" + Code(size)); }
  void DownloadRate(std::uint32_t bytesPerSecond) override { Add(L"download-rate|" + Code(bytesPerSecond)); }
  void UploadTotals(const qx::ptp::SessionStatus& status) override {
    Add(L"upload-totals|" + Code(status.total_payload_upload));
  }
  void IntegrityFinished(std::uint64_t amount) override { Add(L"integrity-finished|" + Code(amount)); }
  void PartUnpackStarted() override { Add(L"unpack-started"); }
  void PatchUnpackStarted(const String& volume) override { Add(L"package-started|" + std::wstring(volume)); }
  void PatchUnpackFinished(const String& volume) override { Add(L"package-finished|" + std::wstring(volume)); }
  void PartUnpackFinished(bool succeeded) override { Add(L"unpack-finished|" + Code(succeeded)); }
  void DownloadStarted(const String& name) override { Add(L"fetch-started|" + std::wstring(name)); }
  void DownloadFinished() override { Add(L"fetch-finished"); }
  void PartDownloadAmount(const StatisticsDownloadItem& item) override {
    Add(L"amount|" + std::wstring(item.patch_name) + L"|" + Code(item.size));
  }
  void DownloadStats(const StatisticsEventMaps& stats) override { Add(L"download-stats|" + Code(stats.seconds)); }
  void RecordPatches(const std::vector<StatisticsDownloadItem>& items) override {
    Add(L"patches|" + Code(static_cast<std::int64_t>(items.size())));
  }
  void MarkPartInterrupted(Phase phase) override { Add(L"part-interrupted|" + Code(phase)); }
  void ReportVersions(const String& lang, const String& from, const String& to) override {
    Add(L"versions|" + std::wstring(lang) + L"|" + std::wstring(from) + L"|" + std::wstring(to));
  }
  void PartInstallStarted() override { Add(L"install-started"); }
  void PartInstallFinished(bool succeeded) override { Add(L"install-finished|" + Code(succeeded)); }
  void BdiffsStarted() override { Add(L"bdiffs-started"); }
  void BdiffsFinished() override { Add(L"bdiffs-finished"); }
  void BdiffsFinishedAhead(std::uint32_t ms) override { Add(L"bdiffs-finished-ahead|" + Code(ms)); }
  void BdiffFileStarted() override { Add(L"bdiff-started"); }
  void BdiffFileFinished(const String& diff, std::int32_t code) override {
    Add(L"bdiff-finished|" + std::wstring(diff) + L"|" + Code(code));
  }
  void BdiffFileTakenAhead(const String& diff, std::int32_t code, std::uint32_t ms, bool counted) override {
    Add(L"bdiff-ahead|" + std::wstring(diff) + L"|" + Code(code) + L"|" + Code(ms) + L"|" + Code(counted));
  }

  Calls Take() {
    std::lock_guard guard(pvt_lock);
    return std::exchange(pvt_calls, {});
  }

 private:
  static std::wstring Code(std::int64_t value) { return std::to_wstring(value); }
  void Add(std::wstring call) {
    std::lock_guard guard(pvt_lock);
    pvt_calls.push_back(std::move(call));
  }

  std::mutex pvt_lock;
  Calls pvt_calls;
};

}  // namespace qx::test
