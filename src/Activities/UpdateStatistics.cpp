/*
 * Passes the events of an update run on to the process's StatisticsCollector. A caller holds an
 * UpdateStatistics reference from Collector(), and nearly every call wraps its arguments in a
 * small lambda that the private Report hands to StatisticsCollector::Report, which supplies the
 * collector. Nothing is stored on the way: the counts, phases and report state live in the
 * collector, so the order in which the events are called is the order it is asked to record them.
 */
#include "Activities/UpdateStatistics.h"

namespace {

using Phase = UpdateStatistics::Phase;

// Has no fields, so one instance can serve every caller. A new event needs an override here that
// goes through Report, not a direct use of the collector.
class CollectorStatistics : public UpdateStatistics {
 public:
  // Goes to the instance directly because it needs a value back, while the Report wrapper returns
  // nothing.
  qx::String InstallationId() override { return StatisticsCollector::Instance().GetInstallationId(); }
  void ActivityCreated() override {
    Report([](StatisticsCollector& c) { c.OnUpdateActivityCreated(); });
  }
  void PartUpdateStarted() override {
    Report([](StatisticsCollector& c) { c.OnPartUpdateStarted(); });
  }
  void GameInstallationStarted(const qx::String& part, const qx::String& version) override {
    // The strings are captured by reference, here and in the other lambdas with [&], so the lambda
    // is good only while this call lasts and must not be kept for later.
    Report([&](StatisticsCollector& c) { c.OnGameInstallationStarted(part, version); });
  }
  void PartDownloadStarted(const qx::String& version) override {
    Report([&](StatisticsCollector& c) { c.OnPartDownloadStarted(version); });
  }
  void PartDownloadFinished() override {
    Report([](StatisticsCollector& c) { c.OnPartDownloadFinished(); });
  }
  void PartUpdateFinished() override {
    Report([](StatisticsCollector& c) { c.OnPartUpdateFinished(); });
  }
  void GameInstallationFinished() override {
    Report([](StatisticsCollector& c) { c.OnGameInstallationFinished(); });
  }
  // Here the caller chooses the phase. The two variants below leave that to the collector.
  void ErrorOccurred(Phase phase) override {
    Report([phase](StatisticsCollector& c) { c.OnErrorOccurred(phase); });
  }
  void ErrorInPartPhase() override {
    // The phase is read inside the lambda, so it is the collector's part phase when the error is
    // recorded, not one the caller remembered from earlier.
    Report([](StatisticsCollector& c) { c.OnErrorOccurred(c.GetPartPhase()); });
  }
  void ErrorInReportPhase() override {
    Report([](StatisticsCollector& c) { c.OnErrorOccurred(c.GetReportPhase()); });
  }
  void MarkInterrupted() override {
    Report([](StatisticsCollector& c) { c.MarkInterrupted(); });
  }
  // Calls the collector's own static function without a lambda, as there is nothing to pass and no
  // method to pick.
  void ReportInterrupted() override { StatisticsCollector::ReportInterrupted(); }
  void ReportPending() override {
    Report([](StatisticsCollector& c) { c.SetReportPending(); });
  }
  // The launcher's strings are wide while the collector takes this address as UTF-8, hence the
  // conversion.
  void EventsAddress(const qx::String& address) override {
    Report([&](StatisticsCollector& c) { c.SetEventsUrl(address.ToUtf8()); });
  }
  void UpdateRequested() override {
    Report([](StatisticsCollector& c) { c.OnUpdateRequest(); });
  }
  void IntegrityRequested() override {
    Report([](StatisticsCollector& c) { c.OnIntegrityRequest(); });
  }
  void IntegrityLaunchedAuto() override {
    Report([](StatisticsCollector& c) { c.SetIntegrityLaunchAuto(); });
  }
  void IntegrityStarted() override {
    Report([](StatisticsCollector& c) { c.OnIntegrityStarted(); });
  }
  void IntegrityFileRepaired(std::uint32_t size) override {
    Report([size](StatisticsCollector& c) { c.AddIntegrityFile(size); });
  }
  // The rate is not simply stored: it feeds the collector's stall check, so a rate of 0 has to be
  // passed on like any other value.
  void DownloadRate(std::uint32_t bytesPerSecond) override {
    Report([bytesPerSecond](StatisticsCollector& c) { c.CheckDownloadStall(bytesPerSecond); });
  }
  void UploadTotals(const qx::ptp::SessionStatus& status) override {
    Report([&status](StatisticsCollector& c) { c.SetUploadSize(status); });
  }
  void IntegrityFinished(std::uint64_t amount) override {
    Report([amount](StatisticsCollector& c) { c.OnIntegrityFinished(amount); });
  }
  void PartUnpackStarted() override {
    Report([](StatisticsCollector& c) { c.OnPartUnpackStarted(); });
  }
  void PatchUnpackStarted(const qx::String& firstVolume) override {
    Report([&](StatisticsCollector& c) { c.OnPatchUnpackStarted(firstVolume); });
  }
  void PatchUnpackFinished(const qx::String& firstVolume) override {
    Report([&](StatisticsCollector& c) { c.OnPatchUnpackFinished(firstVolume); });
  }
  void PartUnpackFinished(bool succeeded) override {
    Report([succeeded](StatisticsCollector& c) { c.OnPartUnpackFinished(succeeded); });
  }
  void DownloadStarted(const qx::String& cdnName) override {
    Report([&](StatisticsCollector& c) { c.OnDownloadStarted(cdnName); });
  }
  void DownloadFinished() override {
    Report([](StatisticsCollector& c) { c.OnDownloadFinished(); });
  }
  void PartDownloadAmount(const StatisticsDownloadItem& item) override {
    Report([&](StatisticsCollector& c) { c.AddPartDownloadAmount(item); });
  }
  void DownloadStats(const StatisticsEventMaps& stats) override {
    Report([&](StatisticsCollector& c) { c.AddDownloadStats(stats); });
  }
  void RecordPatches(const std::vector<StatisticsDownloadItem>& items) override {
    Report([&](StatisticsCollector& c) { c.RecordPatches(items); });
  }
  void MarkPartInterrupted(Phase phase) override {
    Report([phase](StatisticsCollector& c) { c.MarkPartInterrupted(phase); });
  }
  void ReportVersions(const qx::String& lang, const qx::String& from, const qx::String& to) override {
    Report([&](StatisticsCollector& c) { c.SetReportVersions(lang, from, to); });
  }
  void PartInstallStarted() override {
    Report([](StatisticsCollector& c) { c.OnPartInstallStarted(); });
  }
  void PartInstallFinished(bool succeeded) override {
    Report([succeeded](StatisticsCollector& c) { c.OnPartInstallFinished(succeeded); });
  }
  void BdiffsStarted() override {
    Report([](StatisticsCollector& c) { c.OnBdiffsStarted(); });
  }
  void BdiffsFinished() override {
    Report([](StatisticsCollector& c) { c.OnBdiffsFinished(); });
  }
  // The duration comes from the caller because the work was finished before this call; a start and
  // finish recorded now would not span it.
  void BdiffsFinishedAhead(std::uint32_t milliseconds) override {
    Report([milliseconds](StatisticsCollector& c) { c.OnBdiffsFinishedAhead(milliseconds); });
  }
  void BdiffFileStarted() override {
    Report([](StatisticsCollector& c) { c.OnBdiffFileStarted(); });
  }
  void BdiffFileFinished(const qx::String& diff, std::int32_t code) override {
    Report([&](StatisticsCollector& c) { c.OnBdiffFileFinished(diff, code); });
  }
  // Records a diff whose work was already done. The start is recorded in either case, the finish
  // only when counted is true. For code 0 and 40 milliseconds, counted gives a start and then a
  // finish with 0 and 40; not counted gives the start alone.
  void BdiffFileTakenAhead(const qx::String& diff, std::int32_t code, std::uint32_t milliseconds,
                           bool counted) override {
    // Both records are made in one lambda, so start and finish reach the collector through a
    // single Report call, in that order.
    Report([&](StatisticsCollector& c) {
      c.OnBdiffFileStarted();
      if (counted) c.OnBdiffFileFinishedAhead(diff, code, milliseconds);
    });
  }

 private:
  template <typename Call>
  static void Report(Call&& call) {
    // The class name in front is needed: a plain Report would find this wrapper again and recurse
    // without end. Forwarding hands a temporary lambda on as a temporary instead of copying it.
    StatisticsCollector::Report(std::forward<Call>(call));
  }
};

}  // namespace

UpdateStatistics& UpdateStatistics::Collector() {
  // Built on the first call, which the language makes safe when several threads arrive at once,
  // and kept until the program ends. Callers share this one object and must not delete it.
  static CollectorStatistics collector;
  return collector;
}
