// What each event of an update run shows on the page and sends to the statistics,
// in order: the presenter is the only one that does either.
#include "Activities/UpdatePresenter.h"

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "Activities/UpdateRun.h"
#include "Support/QuietSeams.h"
#include "Support/RecordedLiveSettings.h"
#include "Support/RecordingStatistics.h"
#include "Support/ScopedPreferences.h"

namespace {

using qx::String;
using Calls = std::vector<std::wstring>;

std::wstring Code(std::int64_t value) { return std::to_wstring(value); }

// Each page call as "name|code...", texts left out (their ids are the presenter's).
class RecordingPage : public qx::test::QuietPage {
 public:
  void SetStatusMsg(const wchar_t*, STATUS_TYPE type, SUPPORT_LINK link) override {
    Add(L"status|" + Code(type) + L"|" + Code(link));
  }
  void SetProgressBar(std::int32_t percent, const wchar_t*, const wchar_t*) override { Add(L"bar|" + Code(percent)); }
  void SetProgressButton(PROGRESS_BUTTON type, bool delayed) override {
    Add(L"button|" + Code(type) + (delayed ? L"|delayed" : L""));
  }
  void FailedState(const wchar_t*) override { Add(L"failed"); }
  void LaunchButtonState(bool enabled) override { Add(L"launch|" + Code(enabled)); }
  void SetApplicationIcon(APPLICATION_ICON icon) override { Add(L"icon|" + Code(icon)); }
  void CloseClientAlert() override { Add(L"close-client-alert"); }
  void UpdateContentList() override { Add(L"content-list"); }
  void UpdateDisplayRecoveryState() override { Add(L"recovery"); }
  void SetDynCont(const wchar_t* url) override { Add(L"news|" + std::wstring(url)); }
  void CriticalError(const wchar_t*, const wchar_t*, SUPPORT_LINK link) override { Add(L"critical|" + Code(link)); }
  void CriticalBox(const wchar_t*, const wchar_t*, const wchar_t*, SUPPORT_LINK link) override {
    Add(L"critical-box|" + Code(link));
  }
  void WarningBox(const wchar_t*, const wchar_t*) override { Add(L"warning"); }

  Calls Take() {
    std::lock_guard guard(pvt_lock);
    return std::exchange(pvt_calls, {});
  }

 private:
  void Add(std::wstring call) {
    std::lock_guard guard(pvt_lock);
    pvt_calls.push_back(std::move(call));
  }
  std::mutex pvt_lock;
  Calls pvt_calls;
};

struct EventCase {
  const char* name;
  std::function<void(UpdatePresenter&)> event;
  Calls page;
  Calls statistics;
};

class UpdatePresenterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    UpdateContext context;
    context.patchFolder = L"/tmp";
    context.startPart = L"client";
    // The app type is reached: the launch button is enabled.
    live.reachedAppType = true;
    context.live = &live;
    run.Begin(context);
    PageState::SetCurrent(&page);
  }
  void TearDown() override { PageState::SetCurrent(nullptr); }

  qx::test::ScopedPreferences preferences;
  qx::test::RecordedLiveSettings live;
  RecordingPage page;
  qx::test::RecordingStatistics statistics;
  UpdateRun run{statistics, L""};
};

TEST_F(UpdatePresenterTest, EachEventShowsAndCountsInOrder) {
  const UnpackFailure diskFull{true, false, L"/tmp", 1024};
  const UnpackFailure invalid{false, true, L"/tmp", 0};
  const UnpackFailure broken{};
  DownloadRecord record;
  record.fileName = L"a.001";
  record.bytes = 10;
  record.duration = 3;
  ProgressMeter meter;
  const std::vector<EventCase> cases = {
      {"ActivityCreated", [](UpdatePresenter& p) { p.ActivityCreated(); }, {}, {L"activity-created"}},
      {"RunStateChanged", [](UpdatePresenter& p) { p.RunStateChanged(); }, {L"recovery"}, {}},
      {"StageChanged", [](UpdatePresenter& p) { p.StageChanged(); }, {L"content-list"}, {}},
      {"PartUpdateStarted", [](UpdatePresenter& p) { p.PartUpdateStarted(); }, {}, {L"part-update-started"}},
      {"PartQueryStarted", [](UpdatePresenter& p) { p.PartQueryStarted(); }, {L"button|2|delayed"}, {}},
      {"PartQueryFailed", [](UpdatePresenter& p) { p.PartQueryFailed(); }, {L"launch|1", L"button|4"},
       {L"error|part-phase"}},
      {"AnswerTaken", [](UpdatePresenter& p) { p.AnswerTaken(false); }, {L"launch|0"}, {}},
      {"AnswerSaved", [](UpdatePresenter& p) { p.AnswerSaved(); }, {L"content-list", L"launch|1"}, {}},
      {"InstallationStarted", [](UpdatePresenter& p) { p.InstallationStarted(L"client", L"2.0"); }, {},
       {L"installation-started|client|2.0"}},
      {"DownloadStarted", [](UpdatePresenter& p) { p.DownloadStarted(L"2.0"); }, {}, {L"download-started|2.0"}},
      {"DownloadFinished", [](UpdatePresenter& p) { p.DownloadFinished(); }, {}, {L"download-finished"}},
      {"InstallFailed", [](UpdatePresenter& p) { p.InstallFailed(); }, {}, {L"error|3"}},
      {"PartUpdateFinished", [](UpdatePresenter& p) { p.PartUpdateFinished(); }, {}, {L"part-update-finished"}},
      {"NothingBrought", [](UpdatePresenter& p) { p.NothingBrought(); }, {L"failed", L"launch|1", L"critical|1"},
       {L"interrupted"}},
      {"AnswerRepeated", [](UpdatePresenter& p) { p.AnswerRepeated(L"client"); },
       {L"launch|1", L"failed", L"button|4", L"critical|1"}, {L"error|part-phase"}},
      {"ClearingStarted", [](UpdatePresenter& p) { p.ClearingStarted(); }, {L"bar|100", L"button|3|delayed", L"status|1|0"},
       {}},
      {"ClearingProgress", [](UpdatePresenter& p) { p.ClearingProgress(40); }, {L"bar|40", L"status|1|0"}, {}},
      {"ClearingFinished", [](UpdatePresenter& p) { p.ClearingFinished(); }, {L"bar|100"}, {}},
      {"PackageOpened", [](UpdatePresenter& p) { p.PackageOpened(); }, {}, {L"report-pending"}},
      {"UnpackingShown", [](UpdatePresenter& p) { p.UnpackingShown(); }, {L"bar|0", L"button|2", L"status|1|0"}, {}},
      {"UnpackProgress", [](UpdatePresenter& p) { p.UnpackProgress(7); }, {L"bar|7", L"status|1|0"}, {}},
      {"UnpackStopped disk full", [&](UpdatePresenter& p) { p.UnpackStopped(diskFull); },
       {L"failed", L"launch|1", L"critical|3"}, {L"error|2"}},
      {"UnpackStopped invalid package", [&](UpdatePresenter& p) { p.UnpackStopped(invalid); },
       {L"failed", L"launch|1", L"warning"}, {L"error|2"}},
      {"UnpackStopped", [&](UpdatePresenter& p) { p.UnpackStopped(broken); }, {L"failed", L"launch|1", L"critical|3"},
       {L"error|2"}},
      {"DownloadFailure disk full", [](UpdatePresenter& p) { p.DownloadFailure(true, 10, L"X", SUPPORT_LINK_NONE); },
       {L"failed", L"launch|1", L"critical|2"}, {L"error|report-phase", L"interrupted"}},
      {"DownloadFailure", [](UpdatePresenter& p) { p.DownloadFailure(false, 10, L"X", SUPPORT_LINK_DOWNLOAD_FAILED); },
       {L"failed", L"launch|1", L"critical|2"}, {L"error|report-phase", L"interrupted"}},
      {"Exception", [](UpdatePresenter& p) { p.Exception(L"what", L"message"); }, {L"failed", L"launch|1", L"critical|0"},
       {L"error|report-phase"}},
      {"UpdateCompleted", [](UpdatePresenter& p) { p.UpdateCompleted(); }, {L"bar|0", L"status|5|0"}, {}},
      {"ClientFound", [](UpdatePresenter& p) { p.ClientFound(); }, {L"button|0"}, {L"installation-finished"}},
      {"ClientMissing", [](UpdatePresenter& p) { p.ClientMissing(); },
       {L"button|4", L"close-client-alert", L"critical-box|0"}, {}},
      {"LaunchAllowed", [](UpdatePresenter& p) { p.LaunchAllowed(true); }, {L"launch|1"}, {}},
      {"CompletionSaveFailed", [](UpdatePresenter& p) { p.CompletionSaveFailed(L"prefs"); }, {L"critical|0"}, {}},
      {"QueryAsking", [](UpdatePresenter& p) { p.QueryAsking(L"http://a/", true); }, {L"bar|0", L"status|0|0"},
       {L"events-address|http://a/"}},
      {"QueryAsking for the news", [](UpdatePresenter& p) { p.QueryAsking(L"http://a/", false); },
       {L"bar|0", L"status|0|0"}, {}},
      {"QuerySent", [](UpdatePresenter& p) { p.QuerySent(); }, {}, {L"update-request"}},
      {"NewsFound", [](UpdatePresenter& p) { p.NewsFound(L"http://news/"); }, {L"news|http://news/"}, {}},
      {"QueryDiskFull", [](UpdatePresenter& p) { p.QueryDiskFull(L"client", L"/tmp", 5); },
       {L"bar|0", L"icon|133", L"status|4|1", L"critical|0"}, {L"interrupted"}},
      {"QueryCriticalFailure", [](UpdatePresenter& p) { p.QueryCriticalFailure(L"client", L"text"); },
       {L"icon|133", L"bar|0", L"status|4|1", L"critical|1"}, {}},
      {"QueryFailurePending", [](UpdatePresenter& p) { p.QueryFailurePending(L"later", STATUS_TYPE_WARNING); },
       {L"icon|133", L"bar|0", L"status|3|1"}, {}},
      {"IntegrityRequested", [](UpdatePresenter& p) { p.IntegrityRequested(); }, {}, {L"integrity-request"}},
      {"IntegrityInfoAddress", [](UpdatePresenter& p) { p.IntegrityInfoAddress(L"http://b/"); }, {},
       {L"events-address|http://b/"}},
      {"IntegrityStarted", [](UpdatePresenter& p) { p.IntegrityStarted(); }, {}, {L"integrity-started"}},
      {"IntegrityStageStarted", [](UpdatePresenter& p) { p.IntegrityStageStarted(L"checking"); },
       {L"bar|0", L"button|2", L"status|0|0"}, {}},
      {"IntegrityFileChecked", [](UpdatePresenter& p) { p.IntegrityFileChecked(50, L"checking"); },
       {L"bar|50", L"status|2|0"}, {}},
      {"IntegrityFileRepaired", [](UpdatePresenter& p) { p.IntegrityFileRepaired(9); }, {}, {L"integrity-file|9"}},
      {"TorrentDownloadRate", [](UpdatePresenter& p) { p.TorrentDownloadRate(7); }, {}, {L"download-rate|7"}},
      {"TorrentSessionEnded",
       [](UpdatePresenter& p) {
         qx::ptp::SessionStatus status;
         status.total_payload_upload = 5;
         p.TorrentSessionEnded(status);
       },
       {},
       {L"upload-totals|5"}},
      {"IntegrityFinished", [](UpdatePresenter& p) { p.IntegrityFinished(9, true); }, {L"bar|100", L"status|2|0"},
       {L"integrity-finished|9"}},
      {"IntegrityFinished, gave up", [](UpdatePresenter& p) { p.IntegrityFinished(0, false); }, {},
       {L"integrity-finished|0"}},
      {"IntegrityFailed", [](UpdatePresenter& p) { p.IntegrityFailed(L"text"); }, {L"failed", L"critical|0"}, {}},
      {"IntegritySaveFailed", [](UpdatePresenter& p) { p.IntegritySaveFailed(L"prefs"); }, {L"critical|0", L"failed"},
       {}},
      {"UnpackStarted", [](UpdatePresenter& p) { p.UnpackStarted(); }, {}, {L"unpack-started"}},
      {"PackageUnpackStarted", [](UpdatePresenter& p) { p.PackageUnpackStarted(L"a.001"); }, {},
       {L"package-started|a.001"}},
      {"PackageUnpacked", [](UpdatePresenter& p) { p.PackageUnpacked(L"a.001"); }, {}, {L"package-finished|a.001"}},
      {"UnpackFinished", [](UpdatePresenter& p) { p.UnpackFinished(true); }, {}, {L"unpack-finished|1"}},
      {"UnpackInterrupted", [](UpdatePresenter& p) { p.UnpackInterrupted(); }, {}, {L"interrupted"}},
      {"PreviousDownloads, none", [](UpdatePresenter& p) { p.PreviousDownloads({}); }, {}, {}},
      {"PreviousDownloads", [&](UpdatePresenter& p) { p.PreviousDownloads({record, record}); }, {}, {L"patches|2"}},
      {"FetchPhaseStarted", [](UpdatePresenter& p) { p.FetchPhaseStarted(L"cdn"); }, {}, {L"fetch-started|cdn"}},
      {"FetchPhaseFinished", [](UpdatePresenter& p) { p.FetchPhaseFinished(); }, {}, {L"fetch-finished"}},
      {"FetchStarted", [](UpdatePresenter& p) { p.FetchStarted(L"UPDATE_TARGET_STATE_HTTP_INIT"); },
       {L"bar|0", L"button|2", L"status|0|0"}, {}},
      {"FetchInterrupted", [](UpdatePresenter& p) { p.FetchInterrupted(); }, {}, {L"interrupted"}},
      {"TorrentAdded", [](UpdatePresenter& p) { p.TorrentAdded(); }, {}, {L"report-pending"}},
      {"TorrentFetched", [&](UpdatePresenter& p) { p.TorrentFetched(record); }, {}, {L"amount|a.001|10"}},
      {"HttpFetched", [&](UpdatePresenter& p) { p.HttpFetched(record, L"cdn"); }, {},
       {L"report-pending", L"amount|a.001|10", L"download-stats|3"}},
      {"TorrentListFailed", [](UpdatePresenter& p) { p.TorrentListFailed(); }, {L"failed", L"launch|1", L"critical|0"},
       {L"interrupted", L"error|report-phase"}},
      {"TorrentRefused", [](UpdatePresenter& p) { p.TorrentRefused(); }, {L"failed", L"launch|1", L"critical|0"}, {}},
      {"FetchProgress, bytes came", [&](UpdatePresenter& p) { p.FetchProgress(meter, true, L"s", 60); },
       {L"bar|0", L"status|0|0"}, {}},
      {"FetchProgress, nothing yet", [&](UpdatePresenter& p) { p.FetchProgress(meter, false, L"s", 60); }, {L"bar|0"},
       {}},
      {"EarlierDownloadFound", [](UpdatePresenter& p) { p.EarlierDownloadFound(); }, {}, {L"part-interrupted|1"}},
      {"EarlierUnpackFound", [](UpdatePresenter& p) { p.EarlierUnpackFound(); }, {}, {L"part-interrupted|3"}},
      {"ReportVersions", [](UpdatePresenter& p) { p.ReportVersions(L"en", L"1.0", L"2.0"); }, {},
       {L"versions|en|1.0|2.0"}},
      {"InstallStarted", [](UpdatePresenter& p) { p.InstallStarted(); }, {}, {L"install-started"}},
      {"InstallFinished", [](UpdatePresenter& p) { p.InstallFinished(false); }, {}, {L"install-finished|0"}},
      {"DiffsStarted", [](UpdatePresenter& p) { p.DiffsStarted(); }, {}, {L"bdiffs-started"}},
      {"DiffsFinished", [](UpdatePresenter& p) { p.DiffsFinished(); }, {}, {L"bdiffs-finished"}},
      {"DiffsFinishedAhead", [](UpdatePresenter& p) { p.DiffsFinishedAhead(5); }, {}, {L"bdiffs-finished-ahead|5"}},
      {"DiffDecodeStarted", [](UpdatePresenter& p) { p.DiffDecodeStarted(); }, {}, {L"bdiff-started"}},
      {"DiffDecodeFinished", [](UpdatePresenter& p) { p.DiffDecodeFinished(L"d", 0); }, {}, {L"bdiff-finished|d|0"}},
      {"DiffDecodeTakenAhead", [](UpdatePresenter& p) { p.DiffDecodeTakenAhead(L"d", 1, 7, true); }, {},
       {L"bdiff-ahead|d|1|7|1"}},
      {"InstallInterrupted", [](UpdatePresenter& p) { p.InstallInterrupted(); }, {}, {L"interrupted"}},
      {"IntegrityRequestAdded", [](UpdatePresenter& p) { p.IntegrityRequestAdded(); }, {},
       {L"integrity-launched-auto"}},
      {"InstallShown", [](UpdatePresenter& p) { p.InstallShown(L"client", false); },
       {L"button|2", L"status|2|0", L"bar|0"}, {}},
      {"InstallShown, updaters only", [](UpdatePresenter& p) { p.InstallShown(L"client", true); },
       {L"button|3", L"launch|0", L"status|2|0", L"bar|0"}, {}},
      {"InstallAlertTaken", [](UpdatePresenter& p) { p.InstallAlertTaken(); }, {}, {L"report-pending"}},
      {"DiffsApplying", [](UpdatePresenter& p) { p.DiffsApplying(); }, {L"button|2"}, {}},
      {"UpdatersStarting", [](UpdatePresenter& p) { p.UpdatersStarting(L"client"); },
       {L"status|2|0", L"button|3", L"launch|0"}, {}},
      {"InstallAlertFailed", [](UpdatePresenter& p) { p.InstallAlertFailed(); }, {L"failed"}, {}},
      {"InstallProgress", [](UpdatePresenter& p) { p.InstallProgress(30, L"s"); }, {L"bar|30", L"status|2|0"}, {}},
      {"InstallActionEnded", [](UpdatePresenter& p) { p.InstallActionEnded(L"client", L"", false, true); },
       {L"button|2", L"launch|1"}, {}},
      {"InstallActionEnded, failed", [](UpdatePresenter& p) { p.InstallActionEnded(L"client", L"text", true, false); },
       {L"launch|0", L"critical|0"}, {}},
  };
  for (const EventCase& c : cases) {
    SCOPED_TRACE(c.name);
    c.event(run.presenter);
    EXPECT_EQ(page.Take(), c.page);
    EXPECT_EQ(statistics.Take(), c.statistics);
  }
}

TEST_F(UpdatePresenterTest, TheActionsReachThePresenterThroughTheRunsContext) {
  EXPECT_EQ(&run.context.Events(), &run.presenter);
  EXPECT_EQ(&UpdateContext().Events(), &UpdateEvents::Silent());
}

}  // namespace
