// What each event of an update run shows on the page and sends to the statistics,
// in order: the presenter is the only one that does either.
#include "Activities/UpdatePresenter.h"

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <utility>
#include <string>
#include <vector>

#include "Actions/Run/DiskSpaceText.h"
#include "Activities/CollectorStatistics.h"
#include "Activities/UpdateRun.h"
#include "Base/qxFileOps.h"
#include "Support/OwnPreferences.h"
#include "Support/QuietSeams.h"
#include "Support/RecordedLiveSettings.h"
#include "Support/RecordingStatistics.h"

namespace {

using qx::String;
using Calls = std::vector<std::wstring>;

std::wstring Code(std::int64_t value) { return std::to_wstring(value); }

// Each page call as "name|code...", texts left out (the words are checked apart).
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
  void CriticalError(const wchar_t* title, const wchar_t* text, SUPPORT_LINK link) override {
    Add(L"critical|" + Code(link));
    std::lock_guard guard(pvt_lock);
    boxes.push_back({title, text});
  }
  void CriticalBox(const wchar_t*, const wchar_t*, const wchar_t* hint, SUPPORT_LINK link) override {
    Add(L"critical-box|" + Code(link));
    std::lock_guard guard(pvt_lock);
    hints.push_back(hint);
  }
  void WarningBox(const wchar_t*, const wchar_t*) override { Add(L"warning"); }

  // The critical boxes' titles and texts; the hints of the boxes with one.
  std::vector<std::pair<String, String>> boxes;
  std::vector<String> hints;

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

using EventKind = UpdateEventKind;
using Kinds = std::vector<UpdateEventKind>;

struct EventCase {
  const char* name;
  UpdateEvent event;
  Calls page;
  Kinds statistics;
};

class UpdatePresenterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    UpdateContext context;
    context.patchFolder = L"/tmp";
    context.startPart = L"client";
    context.preferences = preferences.Ref();
    // The app type is reached: the launch button is enabled.
    live.reachedAppType = true;
    context.live = &live;
    run.Begin(context);
    PageState::SetCurrent(&page);
  }
  void TearDown() override { PageState::SetCurrent(nullptr); }

  qx::test::OwnPreferences preferences;
  qx::test::RecordedLiveSettings live;
  RecordingPage page;
  qx::test::RecordingStatistics statistics;
  UpdateRun run{statistics, L""};
};

UpdateFailure Failure(FailureCategory category, std::int32_t code = 0) { return {.category = category, .code = code}; }

TEST_F(UpdatePresenterTest, EachKindShowsAndCountsInOrder) {
  StatisticsDownloadItem item;
  item.patch_name = L"a.001";
  item.size = 10;
  item.download_seconds = 3;
  const UpdateFailure diskFull{.category = FailureCategory::DiskFull, .detail = L"/tmp", .needed = 1024};
  ProgressMeter meter;
  qx::ptp::SessionStatus session;
  session.total_payload_upload = 5;
  const std::vector<EventCase> cases = {
      {"RunCreated", {.kind = EventKind::RunCreated}, {}, {EventKind::RunCreated}},
      {"RunStateChanged", {.kind = EventKind::RunStateChanged}, {L"recovery"}, {}},
      {"StageChanged", {.kind = EventKind::StageChanged}, {L"content-list"}, {}},
      {"RunStopped", {.kind = EventKind::RunStopped, .name = L"what", .failure = {.detail = L"message"}},
       {L"failed", L"launch|1", L"critical|0"}, {EventKind::RunStopped}},
      {"PartStarted", {.kind = EventKind::PartStarted}, {}, {EventKind::PartStarted}},
      {"PartQueryStarted", {.kind = EventKind::PartQueryStarted}, {L"button|2|delayed"}, {}},
      {"QueryFailed", {.kind = EventKind::QueryFailed}, {L"launch|1"}, {EventKind::QueryFailed}},
      {"PartQueryFailed", {.kind = EventKind::PartQueryFailed}, {L"launch|1", L"button|4"}, {EventKind::PartQueryFailed}},
      {"AnswerTaken", {.kind = EventKind::AnswerTaken, .flag = false}, {L"launch|0"}, {}},
      {"AnswerSaved", {.kind = EventKind::AnswerSaved}, {L"content-list", L"launch|1"}, {}},
      {"InstallationStarted", {.kind = EventKind::InstallationStarted, .name = L"client", .to = L"2.0"}, {},
       {EventKind::InstallationStarted}},
      {"DownloadStarted", {.kind = EventKind::DownloadStarted, .to = L"2.0"}, {}, {EventKind::DownloadStarted}},
      {"DownloadFinished", {.kind = EventKind::DownloadFinished}, {}, {EventKind::DownloadFinished}},
      {"InstallFailed", {.kind = EventKind::InstallFailed}, {}, {EventKind::InstallFailed}},
      {"PartFinished", {.kind = EventKind::PartFinished}, {}, {EventKind::PartFinished}},
      {"NothingBrought", {.kind = EventKind::NothingBrought}, {L"failed", L"launch|1", L"critical|1"}, {EventKind::NothingBrought}},
      {"AnswerRepeated", {.kind = EventKind::AnswerRepeated, .name = L"client"},
       {L"launch|1", L"failed", L"button|4", L"critical|1"}, {EventKind::AnswerRepeated}},
      {"AppTypeSaveFailed, back to the app type", {.kind = EventKind::AppTypeSaveFailed, .name = L"prefs", .flag = false},
       {L"failed", L"critical|0", L"launch|1", L"launch|1"}, {EventKind::AppTypeSaveFailed}},
      {"AppTypeSaveFailed, moving forward", {.kind = EventKind::AppTypeSaveFailed, .name = L"prefs", .flag = true},
       {L"failed", L"critical|0", L"launch|0"}, {EventKind::AppTypeSaveFailed}},
      {"AppTypeFileUpdateFailed", {.kind = EventKind::AppTypeFileUpdateFailed, .name = L"prefs"},
       {L"failed", L"critical|0", L"launch|0"}, {}},
      {"PreferencesSaveFailed", {.kind = EventKind::PreferencesSaveFailed, .name = L"prefs"},
       {L"launch|1", L"failed", L"critical|0"}, {EventKind::PreferencesSaveFailed}},
      {"ClearingStarted", {.kind = EventKind::ClearingStarted}, {L"bar|100", L"button|3|delayed", L"status|1|0"}, {}},
      {"ClearingProgress", {.kind = EventKind::ClearingProgress, .percent = 40}, {L"bar|40", L"status|1|0"}, {}},
      {"ClearingFinished", {.kind = EventKind::ClearingFinished}, {L"bar|100"}, {}},
      {"PackageOpened", {.kind = EventKind::PackageOpened}, {}, {EventKind::PackageOpened}},
      {"UnpackingShown", {.kind = EventKind::UnpackingShown}, {L"bar|0", L"button|2", L"status|1|0"}, {}},
      {"UnpackProgress", {.kind = EventKind::UnpackProgress, .percent = 7}, {L"bar|7", L"status|1|0"}, {}},
      {"UnpackStopped disk full", {.kind = EventKind::UnpackStopped, .failure = diskFull},
       {L"failed", L"launch|1", L"critical|3"}, {EventKind::UnpackStopped}},
      {"UnpackStopped invalid package", {.kind = EventKind::UnpackStopped, .failure = Failure(FailureCategory::InvalidPackage)},
       {L"failed", L"launch|1", L"warning"}, {EventKind::UnpackStopped}},
      {"UnpackStopped", {.kind = EventKind::UnpackStopped, .failure = Failure(FailureCategory::UnpackFailed)},
       {L"failed", L"launch|1", L"critical|3"}, {EventKind::UnpackStopped}},
      {"DownloadFailed disk full",
       {.kind = EventKind::DownloadFailed, .source = FetchSource::Torrent, .failure = diskFull},
       {L"failed", L"launch|1", L"critical|2"}, {EventKind::DownloadFailed}},
      {"DownloadFailed over HTTP",
       {.kind = EventKind::DownloadFailed, .source = FetchSource::Http, .failure = Failure(FailureCategory::HttpDownload)},
       {L"failed", L"launch|1", L"critical|2"}, {EventKind::DownloadFailed}},
      {"DownloadFailed by BitTorrent",
       {.kind = EventKind::DownloadFailed, .source = FetchSource::Torrent, .failure = Failure(FailureCategory::TorrentDownload)},
       {L"failed", L"launch|1", L"critical|0"}, {EventKind::DownloadFailed}},
      {"UpdateCompleted", {.kind = EventKind::UpdateCompleted}, {L"bar|0", L"status|5|0"}, {}},
      {"ClientFound", {.kind = EventKind::ClientFound}, {L"button|0"}, {EventKind::ClientFound}},
      {"ClientMissing", {.kind = EventKind::ClientMissing}, {L"button|4", L"close-client-alert", L"critical-box|0"}, {}},
      {"LaunchAllowed", {.kind = EventKind::LaunchAllowed, .flag = true}, {L"launch|1"}, {}},
      {"CompletionSaveFailed", {.kind = EventKind::CompletionSaveFailed, .name = L"prefs"}, {L"critical|0"}, {}},
      {"QueryAsking", {.kind = EventKind::QueryAsking, .name = L"http://a/", .flag = true}, {L"bar|0", L"status|0|0"},
       {EventKind::QueryAsking}},
      {"QuerySent", {.kind = EventKind::QuerySent}, {}, {EventKind::QuerySent}},
      {"NewsFound", {.kind = EventKind::NewsFound, .name = L"http://news/"}, {L"news|http://news/"}, {}},
      {"QueryDiskFull", {.kind = EventKind::QueryDiskFull, .name = L"client", .failure = diskFull},
       {L"bar|0", L"icon|133", L"status|4|1", L"critical|0"}, {EventKind::QueryDiskFull}},
      {"QueryCriticalFailure", {.kind = EventKind::QueryCriticalFailure, .failure = Failure(FailureCategory::FileError)},
       {L"icon|133", L"bar|0", L"status|4|1", L"critical|1"}, {}},
      {"QueryFailurePending, unavailable",
       {.kind = EventKind::QueryFailurePending, .failure = Failure(FailureCategory::ServiceReply, 503)},
       {L"icon|133", L"bar|0", L"status|3|1"}, {}},
      {"QueryFailurePending", {.kind = EventKind::QueryFailurePending, .failure = Failure(FailureCategory::AnswerUnusable)},
       {L"icon|133", L"bar|0", L"status|4|1"}, {}},
      {"IntegrityRequested", {.kind = EventKind::IntegrityRequested}, {}, {EventKind::IntegrityRequested}},
      {"IntegrityInfoAddress", {.kind = EventKind::IntegrityInfoAddress, .name = L"http://b/"}, {}, {EventKind::IntegrityInfoAddress}},
      {"IntegrityStarted", {.kind = EventKind::IntegrityStarted}, {}, {EventKind::IntegrityStarted}},
      {"IntegrityInfoShown", {.kind = EventKind::IntegrityInfoShown}, {L"bar|0", L"button|2", L"status|0|0"}, {}},
      {"IntegrityCheckShown", {.kind = EventKind::IntegrityCheckShown}, {L"bar|0", L"button|2", L"status|0|0"}, {}},
      {"IntegrityFetchStarted", {.kind = EventKind::IntegrityFetchStarted, .source = FetchSource::Http},
       {L"bar|0", L"button|2", L"status|0|0"}, {}},
      {"IntegrityFileChecked", {.kind = EventKind::IntegrityFileChecked, .percent = 50}, {L"bar|50", L"status|2|0"}, {}},
      {"IntegrityFileRepaired", {.kind = EventKind::IntegrityFileRepaired, .bytes = 9}, {}, {EventKind::IntegrityFileRepaired}},
      {"TorrentDownloadRate", {.kind = EventKind::TorrentDownloadRate, .bytes = 7}, {}, {EventKind::TorrentDownloadRate}},
      {"TorrentSessionEnded", {.kind = EventKind::TorrentSessionEnded, .session = session}, {}, {EventKind::TorrentSessionEnded}},
      {"IntegrityFinished", {.kind = EventKind::IntegrityFinished, .bytes = 9, .flag = true}, {L"bar|100", L"status|2|0"},
       {EventKind::IntegrityFinished}},
      {"IntegrityFinished, gave up", {.kind = EventKind::IntegrityFinished, .flag = false}, {}, {EventKind::IntegrityFinished}},
      {"IntegrityFailed", {.kind = EventKind::IntegrityFailed, .failure = Failure(FailureCategory::CheckFailed)},
       {L"failed", L"critical|0"}, {}},
      {"IntegritySaveFailed", {.kind = EventKind::IntegritySaveFailed, .name = L"prefs"}, {L"critical|0", L"failed"}, {}},
      {"UnpackStarted", {.kind = EventKind::UnpackStarted}, {}, {EventKind::UnpackStarted}},
      {"PackageUnpackStarted", {.kind = EventKind::PackageUnpackStarted, .name = L"a.001"}, {}, {EventKind::PackageUnpackStarted}},
      {"PackageUnpacked", {.kind = EventKind::PackageUnpacked, .name = L"a.001"}, {}, {EventKind::PackageUnpacked}},
      {"UnpackFinished", {.kind = EventKind::UnpackFinished, .flag = true}, {}, {EventKind::UnpackFinished}},
      {"UnpackInterrupted", {.kind = EventKind::UnpackInterrupted}, {}, {EventKind::UnpackInterrupted}},
      {"PreviousDownloads", {.kind = EventKind::PreviousDownloads, .downloads = {item, item}}, {}, {EventKind::PreviousDownloads}},
      {"FetchPhaseStarted", {.kind = EventKind::FetchPhaseStarted, .name = L"cdn"}, {}, {EventKind::FetchPhaseStarted}},
      {"FetchPhaseFinished", {.kind = EventKind::FetchPhaseFinished}, {}, {EventKind::FetchPhaseFinished}},
      {"FetchStarted", {.kind = EventKind::FetchStarted, .source = FetchSource::Http}, {L"bar|0", L"button|2", L"status|0|0"}, {}},
      {"FetchInterrupted", {.kind = EventKind::FetchInterrupted}, {}, {EventKind::FetchInterrupted}},
      {"TorrentAdded", {.kind = EventKind::TorrentAdded}, {}, {EventKind::TorrentAdded}},
      {"TorrentFetched", {.kind = EventKind::TorrentFetched, .downloads = {item}}, {}, {EventKind::TorrentFetched}},
      {"HttpFetched", {.kind = EventKind::HttpFetched, .name = L"cdn", .downloads = {item}}, {}, {EventKind::HttpFetched}},
      {"TorrentListFailed", {.kind = EventKind::TorrentListFailed}, {L"failed", L"launch|1", L"critical|0"},
       {EventKind::TorrentListFailed}},
      {"TorrentRefused", {.kind = EventKind::TorrentRefused}, {L"failed", L"launch|1", L"critical|0"}, {}},
      {"FetchProgress, bytes came", {.kind = EventKind::FetchProgress, .code = 60, .flag = true, .meter = meter},
       {L"bar|0", L"status|0|0"}, {}},
      {"FetchProgress, nothing yet", {.kind = EventKind::FetchProgress, .code = 60, .flag = false, .meter = meter}, {L"bar|0"},
       {}},
      {"IntegrityFetchProgress", {.kind = EventKind::IntegrityFetchProgress, .code = 60, .flag = true, .meter = meter},
       {L"bar|0", L"status|0|0"}, {}},
      {"EarlierDownloadFound", {.kind = EventKind::EarlierDownloadFound}, {}, {EventKind::EarlierDownloadFound}},
      {"EarlierUnpackFound", {.kind = EventKind::EarlierUnpackFound}, {}, {EventKind::EarlierUnpackFound}},
      {"ReportVersions", {.kind = EventKind::ReportVersions, .name = L"en", .from = L"1.0", .to = L"2.0"}, {},
       {EventKind::ReportVersions}},
      {"InstallStarted", {.kind = EventKind::InstallStarted}, {}, {EventKind::InstallStarted}},
      {"InstallFinished", {.kind = EventKind::InstallFinished, .flag = false}, {}, {EventKind::InstallFinished}},
      {"DiffsStarted", {.kind = EventKind::DiffsStarted}, {}, {EventKind::DiffsStarted}},
      {"DiffsFinished", {.kind = EventKind::DiffsFinished}, {}, {EventKind::DiffsFinished}},
      {"DiffsFinishedAhead", {.kind = EventKind::DiffsFinishedAhead, .milliseconds = 5}, {}, {EventKind::DiffsFinishedAhead}},
      {"DiffDecodeStarted", {.kind = EventKind::DiffDecodeStarted}, {}, {EventKind::DiffDecodeStarted}},
      {"DiffDecodeFinished", {.kind = EventKind::DiffDecodeFinished, .name = L"d"}, {}, {EventKind::DiffDecodeFinished}},
      {"DiffDecodeTakenAhead", {.kind = EventKind::DiffDecodeTakenAhead, .name = L"d", .code = 1, .milliseconds = 7, .flag = true},
       {}, {EventKind::DiffDecodeTakenAhead}},
      {"InstallInterrupted", {.kind = EventKind::InstallInterrupted}, {}, {EventKind::InstallInterrupted}},
      {"IntegrityRequestAdded", {.kind = EventKind::IntegrityRequestAdded}, {}, {EventKind::IntegrityRequestAdded}},
      {"InstallShown", {.kind = EventKind::InstallShown, .name = L"client", .flag = false},
       {L"button|2", L"status|2|0", L"bar|0"}, {}},
      {"InstallShown, updaters only", {.kind = EventKind::InstallShown, .name = L"client", .flag = true},
       {L"button|3", L"launch|0", L"status|2|0", L"bar|0"}, {}},
      {"InstallAlertTaken", {.kind = EventKind::InstallAlertTaken}, {}, {EventKind::InstallAlertTaken}},
      {"DiffsApplying", {.kind = EventKind::DiffsApplying}, {L"button|2"}, {}},
      {"UpdatersStarting", {.kind = EventKind::UpdatersStarting, .name = L"client"}, {L"status|2|0", L"button|3", L"launch|0"},
       {}},
      {"InstallAlertFailed", {.kind = EventKind::InstallAlertFailed}, {L"failed"}, {}},
      {"InstallProgress", {.kind = EventKind::InstallProgress, .name = L"client", .percent = 30}, {L"bar|30", L"status|2|0"}, {}},
      {"UpdatersProgress", {.kind = EventKind::UpdatersProgress, .name = L"client", .percent = 30}, {L"bar|30", L"status|2|0"},
       {}},
      {"InstallClearProgress", {.kind = EventKind::InstallClearProgress, .name = L"client", .percent = 30},
       {L"bar|30", L"status|2|0"}, {}},
      {"InstallEnded", {.kind = EventKind::InstallEnded, .name = L"client", .flag = true}, {L"button|2", L"launch|1"}, {}},
      {"InstallEnded, failed",
       {.kind = EventKind::InstallEnded, .name = L"client", .flag = false, .failure = Failure(FailureCategory::InstallFailed)},
       {L"launch|0", L"critical|0"}, {}},
  };
  for (const EventCase& c : cases) {
    SCOPED_TRACE(c.name);
    run.presenter.Emit(c.event);
    EXPECT_EQ(page.Take(), c.page);
    EXPECT_EQ(statistics.Take(), c.statistics);
  }
}

// The box of a failure says what failed, in the words of the failure's category,
// under the title of what it is about.
TEST_F(UpdatePresenterTest, AFailureIsWordedFromItsFacts) {
  const String disk = qx::actions::NotEnoughSpaceText(qx::utils::GetDriveRoot(L"/tmp"), 1024);
  const UpdateFailure diskFull{.category = FailureCategory::DiskFull, .detail = L"/tmp", .needed = 1024};
  struct WordsCase {
    const char* name;
    UpdateEvent event;
    String title;
    String text;
  };
  const String service = ActionText(L"UPDATE_TARGET_SERVICE");
  const String process = ActionText(L"UPDATE_PROCESS");
  const String client = run.context.Live().ChainCaption(L"client");
  const String integrity = ActionText(L"INTEGRITY_TARGET_CLIENT");
  const std::vector<WordsCase> cases = {
      {"the answer refused", {.kind = EventKind::QueryCriticalFailure, .name = L"client", .failure = Failure(FailureCategory::AnswerUnusable)},
       client, ActionText(L"UPDATE_ERROR_PATCH_INFO")},
      {"a bad request", {.kind = EventKind::QueryCriticalFailure, .failure = Failure(FailureCategory::ServiceReply, 400)},
       service, ActionText(L"UPDATE_ERROR_PATCH_INFO")},
      {"the service busy", {.kind = EventKind::QueryCriticalFailure, .failure = Failure(FailureCategory::ServiceReply, 503)},
       service, ActionText(L"UPDATE_ERROR_SERVICE_UNAVAILABLE")},
      {"the service failing", {.kind = EventKind::QueryCriticalFailure, .failure = Failure(FailureCategory::ServiceReply, 500)},
       service, ActionText(L"UPDATE_ERROR_SERVICE")},
      {"no service", {.kind = EventKind::QueryCriticalFailure, .failure = Failure(FailureCategory::ServiceNotConfigured)},
       service, ActionText(L"UPDATE_ERROR_SERVICE_NOT_CONFIGURED")},
      {"the query broken off", {.kind = EventKind::QueryCriticalFailure, .failure = Failure(FailureCategory::QueryError)},
       process, ActionText(L"UPDATE_ERROR_SERVICE")},
      {"a file of the part", {.kind = EventKind::QueryCriticalFailure, .name = L"client", .failure = Failure(FailureCategory::FileError)},
       client, ActionText(L"APP_ERROR_FILE_IO")},
      {"the answer's disk full", {.kind = EventKind::QueryCriticalFailure, .name = L"client", .failure = diskFull}, client, disk},
      {"the query's disk full", {.kind = EventKind::QueryDiskFull, .name = L"client", .failure = diskFull}, client, disk},
      {"no information", {.kind = EventKind::IntegrityFailed, .failure = Failure(FailureCategory::InfoUnavailable)}, integrity,
       ActionText(L"INTEGRITY_ERROR_INFO")},
      {"the check", {.kind = EventKind::IntegrityFailed, .failure = Failure(FailureCategory::CheckFailed)}, integrity,
       ActionText(L"INTEGRITY_ERROR_CHECK")},
      {"the repair by BitTorrent", {.kind = EventKind::IntegrityFailed, .failure = Failure(FailureCategory::TorrentDownload)},
       integrity, ActionText(L"INTEGRITY_ERROR_PTP_DOWNLOAD")},
      {"the repair over HTTP", {.kind = EventKind::IntegrityFailed, .failure = Failure(FailureCategory::HttpDownload)},
       integrity, ActionText(L"INTEGRITY_ERROR_HTTP_DOWNLOAD")},
      {"the repair's disk full", {.kind = EventKind::IntegrityFailed, .failure = diskFull}, integrity, disk},
      {"the install", {.kind = EventKind::InstallEnded, .name = L"Client", .failure = Failure(FailureCategory::InstallFailed)},
       L"Client", ActionText(L"UPDATE_ERROR_INSTALL_PATCH")},
      {"the install's disk full", {.kind = EventKind::InstallEnded, .name = L"Client", .failure = diskFull}, L"Client", disk},
      {"the install's mark", {.kind = EventKind::InstallEnded, .name = L"Client",
                              .failure = {.category = FailureCategory::SaveFailed, .detail = L"/tmp/prefs"}},
       L"Client", SaveFailedText(L"/tmp/prefs")},
  };
  for (const WordsCase& c : cases) {
    SCOPED_TRACE(c.name);
    page.boxes.clear();
    run.presenter.Emit(c.event);
    ASSERT_EQ(page.boxes.size(), 1u);
    EXPECT_EQ(page.boxes.front().first, c.title);
    EXPECT_EQ(page.boxes.front().second, c.text);
  }
}

// The box of a missing client offers the integrity check when the page may offer the
// recovery as the run's settings are now, else a new installation.
TEST_F(UpdatePresenterTest, TheMissingClientsHintFollowsTheRecoveryOfferOfTheRunsSettings) {
  const struct {
    bool shown;
    const wchar_t* hint;
  } cases[] = {{true, L"APP_ERROR_RUN_INTEGRITY"}, {false, L"APP_ERROR_REINSTALL_GAME"}, {true, L"APP_ERROR_RUN_INTEGRITY"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    live.integrityRecoveryShown = c.shown;
    page.hints.clear();
    run.presenter.Emit({.kind = EventKind::ClientMissing});
    EXPECT_EQ(page.hints, std::vector<String>{ActionText(c.hint)});
  }
}

TEST_F(UpdatePresenterTest, TheActionsReachThePresenterThroughTheRunsContext) {
  EXPECT_EQ(&run.context.Events(), &run.presenter);
  EXPECT_EQ(&UpdateContext().Events(), &UpdateEvents::Silent());
}

// Every kind is shown, counted, or both: an event nobody hears is a forgotten row.
TEST_F(UpdatePresenterTest, EveryKindHasARow) {
  for (std::size_t k = 0; k < kUpdateEventKinds; ++k) {
    const auto kind = static_cast<EventKind>(k);
    SCOPED_TRACE(k);
    EXPECT_TRUE(UpdatePresenter::Shows(kind) || CollectorStatistics::Counts(kind));
  }
}

}  // namespace
