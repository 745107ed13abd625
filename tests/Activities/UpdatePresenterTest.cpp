// What each event of an update run shows on the page, writes to the log and sends to
// the statistics, in order: the presenter is the only one that does any of it, and
// it only reads the run.
#include "Activities/UpdatePresenter.h"

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <utility>
#include <string>
#include <vector>

#include "Actions/Run/DiskSpaceText.h"
#include "Activities/CollectorStatistics.h"
#include "Activities/UpdatePresenterKinds.h"
#include "Activities/UpdateRun.h"
#include "Base/qxFileOps.h"
#include "Base/qxLog.h"
#include "Support/OwnPreferences.h"
#include "Support/QuietSeams.h"
#include "Support/RecordedLiveSettings.h"
#include "Support/LogCapture.h"
#include "Support/RecordingStatistics.h"

namespace {

using qx::String;
using Calls = std::vector<std::wstring>;

// Enumerators and flags are taken as well as numbers, since they convert to an integer on the way
// in: an enabled launch button becomes "1" and a disabled one "0".
std::wstring Code(std::int64_t value) { return std::to_wstring(value); }

// Each page call as "name|code...", texts left out (the words are checked apart).
class RecordingPage : public qx::test::QuietPage {
 public:
  // Keeps the two codes, type first and link second: type 4 with link 1 is recorded as
  // "status|4|1". Both end up as plain numbers, so swapping them here would still compile and
  // would only show as failing rows.
  void SetStatusMsg(const wchar_t*, STATUS_TYPE type, SUPPORT_LINK link) override {
    Add(L"status|" + Code(type) + L"|" + Code(link));
  }
  // The percent alone is kept. The two texts that come with it are not stored anywhere, so these
  // tests say nothing about them.
  void SetProgressBar(std::int32_t percent, const wchar_t*, const wchar_t*) override { Add(L"bar|" + Code(percent)); }
  // The suffix is added only for a delayed button, so "button|3|delayed" and "button|3" are
  // different calls to the tables, and a row has to say which one it means.
  void SetProgressButton(PROGRESS_BUTTON type, bool delayed) override {
    Add(L"button|" + Code(type) + (delayed ? L"|delayed" : L""));
  }
  void FailedState(const wchar_t*) override { Add(L"failed"); }
  void LaunchButtonState(bool enabled) override { Add(L"launch|" + Code(enabled)); }
  void SetApplicationIcon(APPLICATION_ICON icon) override { Add(L"icon|" + Code(icon)); }
  void CloseClientAlert() override { Add(L"close-client-alert"); }
  void UpdateContentList() override { Add(L"content-list"); }
  void UpdateDisplayRecoveryState() override { Add(L"recovery"); }
  // The address is recorded whole, unlike the texts of the other calls: it is a value carried by
  // the event, not wording, so a row can compare it directly.
  void SetDynCont(const wchar_t* url) override { Add(L"news|" + std::wstring(url)); }
  // The call goes into the ordered list without its words, and the words go into boxes, so one
  // test can check the order of calls and another the wording.
  void CriticalError(const wchar_t* title, const wchar_t* text, SUPPORT_LINK link) override {
    Add(L"critical|" + Code(link));
    // Taken only after Add has returned, because Add locks the same mutex and std::mutex must not
    // be locked twice by one thread. Moving this line above the call would hang the test or worse.
    std::lock_guard guard(pvt_lock);
    boxes.push_back({title, text});
  }
  // Of the three texts only the hint is kept, as it is the part that changes with the recovery
  // offer. The lock follows Add here too, for the same reason as in CriticalError.
  void CriticalBox(const wchar_t*, const wchar_t*, const wchar_t* hint, SUPPORT_LINK link) override {
    Add(L"critical-box|" + Code(link));
    std::lock_guard guard(pvt_lock);
    hints.push_back(hint);
  }
  void WarningBox(const wchar_t*, const wchar_t*) override { Add(L"warning"); }

  // The critical boxes' titles and texts; the hints of the boxes with one.
  std::vector<std::pair<String, String>> boxes;
  // Take leaves boxes and hints alone. They grow until a test clears them, so a test that looks at
  // one failure at a time has to clear them before each Emit.
  std::vector<String> hints;

  // Hands over the calls since the last Take and leaves the list empty in one step under the lock.
  // That is what lets a loop of cases share one page: each comparison sees the calls of its own
  // event and none from the case before.
  Calls Take() {
    std::lock_guard guard(pvt_lock);
    return std::exchange(pvt_calls, {});
  }

 private:
  // The single way into the call list. It holds the lock just for the append and releases it on
  // return, which is what allows CriticalError and CriticalBox to lock again afterwards.
  void Add(std::wstring call) {
    std::lock_guard guard(pvt_lock);
    pvt_calls.push_back(std::move(call));
  }
  // Guards the call list and the appends to boxes and hints. It is not recursive, so no method may
  // call Add or Take while holding it.
  std::mutex pvt_lock;
  // Kept in the order the calls came, which the tables compare as well as the content. A page
  // method without an override in this class leaves nothing here.
  Calls pvt_calls;
};

using Kinds = qx::test::RecordingStatistics::Kinds;
using qx::test::KindNames;
using Category = UpdateErrorCategory;
using ErrorCode = UpdateErrorCode;

// One event with what it must cause. An empty page or statistics list is a demand too: the event
// must then make no recorded page call, or must not be counted.
struct EventCase {
  const char* name;
  UpdateEvent event;
  Calls page;
  Kinds statistics;
};

// Leaves detail, needed and what at their defaults. Failures that need a path, an amount of bytes
// or an exception's name are therefore built in place with designated initializers instead.
UpdateError Error(Category category, ErrorCode code, const String& part = String()) {
  return UpdateError{.category = category, .code = code, .part = part};
}
// Wraps the same facts in the event that ends a run, ready to be a row of the table. Tests that
// need the bare error, to set a title beside it, call Error and wrap it themselves at Emit.
event::UpdateFailed Failed(Category category, ErrorCode code, const String& part = String()) {
  return {Error(category, code, part)};
}

// Each test gets a fresh set of recorders and a run that has already begun. The tests never start
// any update work: they hand events straight to the run's presenter and look at what reached the
// recorders.
class UpdatePresenterTest : public ::testing::Test {
 protected:
  // The run must have begun before a test emits, because some expected words are read back from
  // its context, such as the caption of "client" and the installed version.
  void SetUp() override {
    UpdateContext context;
    context.patchFolder = L"/tmp";
    context.startPart = L"client";
    context.preferences = preferences.Ref();
    // The app type is reached: the launch button is enabled.
    live.reachedAppType = true;
    // Passed by address, so a test may change live after the run has begun and the next event is
    // presented with the new value. The missing client's hint is tested this way.
    context.live = &live;
    run.Begin(context);
  }

  // The declaration order matters from here to run. Members are built from top to bottom and
  // destroyed in reverse, so whatever the run or its context refers to has to stand above it.
  qx::test::OwnPreferences preferences;
  qx::test::RecordedLiveSettings live;
  RecordingPage page;
  qx::test::RecordingStatistics statistics;
  SilentControl control;
  // Last on purpose: it is given the statistics, the page and the control declared above, so they
  // must exist before it and outlive it. Moving it up would hand it objects not yet constructed.
  UpdateRun run{statistics, page, control, L""};
};

// A table test over one shared run. The rows check which calls were made and in what order, and
// which kinds were counted; the words in boxes and log lines have tests of their own below.
TEST_F(UpdatePresenterTest, EachKindShowsAndCountsInOrder) {
  // Shared by the rows for fetched files. PreviousDownloads carries it twice in one event, and its
  // row still expects that kind as named once, not once per item.
  StatisticsDownloadItem item;
  item.patch_name = L"a.001";
  item.size = 10;
  item.download_seconds = 3;
  // The detail is a path, not the name of a disk, and needed is in bytes. The category is left out
  // here because full fills it in for each stage.
  const UpdateError diskFull{.code = ErrorCode::DiskFull, .detail = L"/tmp", .needed = 1024};
  // Works on a copy, so diskFull stays as it is for the next row. The category alone changes the
  // box: with the same facts, Fetch expects "critical|2" and Unpack "critical|3".
  const auto full = [&diskFull](Category category) {
    UpdateError error = diskFull;
    error.category = category;
    return event::UpdateFailed{error};
  };
  // A meter that has counted nothing, hence "bar|0" in the progress rows. What differs between the
  // two FetchProgress rows is the flag: with true a status call follows the bar, with false the
  // bar is the only call.
  ProgressMeter meter;
  qx::ptp::SessionStatus session;
  // The row for the ended session compares just the kind that was counted, so this amount could be
  // wrong in the statistics without failing here.
  session.total_payload_upload = 5;
  // Shared by the failure rows because a failure is counted whether or not it opens a box: the two
  // QueryRetry rows expect no critical call and still expect this.
  const Kinds failed = KindNames<event::UpdateFailed>();
  // Order within a page list is part of the expectation. A query's LocalFile failure sets the icon
  // before the bar ("icon|133", "bar|0"), while its NotEnoughSpace failure does it the other way
  // round, so the two rows cannot be merged or sorted. A new row needs its calls in the order in
  // which the presenter makes them.
  const std::vector<EventCase> cases = {
      {"RunCreated", event::RunCreated{}, {}, KindNames<event::RunCreated>()},
      {"RunStateChanged", event::RunStateChanged{}, {L"recovery"}, {}},
      {"StageChanged", event::StageChanged{}, {L"content-list"}, {}},
      {"PartStarted", event::PartStarted{}, {}, KindNames<event::PartStarted>()},
      {"PartQueryStarted", event::PartQueryStarted{}, {L"button|2|delayed"}, {}},
      {"PartFailed", event::PartFailed{}, {}, KindNames<event::PartFailed>()},
      {"ChainRestored", event::ChainRestored{}, {L"launch|1"}, {}},
      {"ChainRestored, changed, retry offered", event::ChainRestored{.changed = true, .retryOffered = true},
       {L"content-list", L"launch|1", L"button|4"}, {}},
      {"AnswerTaken", event::AnswerTaken{false}, {L"launch|0"}, {}},
      {"AnswerSaved", event::AnswerSaved{}, {L"content-list", L"launch|1"}, {}},
      {"InstallationStarted", event::InstallationStarted{L"client", L"2.0"}, {}, KindNames<event::InstallationStarted>()},
      {"DownloadStarted", event::DownloadStarted{L"2.0"}, {}, KindNames<event::DownloadStarted>()},
      {"DownloadFinished", event::DownloadFinished{}, {}, KindNames<event::DownloadFinished>()},
      {"PartFinished", event::PartFinished{}, {}, KindNames<event::PartFinished>()},
      {"ClearingStarted", event::ClearingStarted{}, {L"bar|100", L"button|3|delayed", L"status|1|0"}, {}},
      {"ClearingProgress", event::ClearingProgress{40}, {L"bar|40", L"status|1|0"}, {}},
      {"ClearingFinished", event::ClearingFinished{}, {L"bar|100"}, {}},
      {"PackageOpened", event::PackageOpened{}, {}, KindNames<event::PackageOpened>()},
      {"UnpackingShown", event::UnpackingShown{}, {L"bar|0", L"button|2", L"status|1|0"}, {}},
      {"UnpackProgress", event::UnpackProgress{7}, {L"bar|7", L"status|1|0"}, {}},
      {"UpdateCompleted", event::UpdateCompleted{}, {L"bar|0", L"status|5|0"}, {}},
      {"ClientFound", event::ClientFound{}, {L"button|0"}, KindNames<event::ClientFound>()},
      {"LaunchAllowed", event::LaunchAllowed{true}, {L"launch|1"}, {}},
      {"QueryAsking", event::QueryAsking{L"http://a/", true}, {L"bar|0", L"status|0|0"}, KindNames<event::QueryAsking>()},
      {"QuerySent", event::QuerySent{}, {}, KindNames<event::QuerySent>()},
      {"NewsFound", event::NewsFound{L"http://news/"}, {L"news|http://news/"}, {}},
      {"IntegrityRequested", event::IntegrityRequested{}, {}, KindNames<event::IntegrityRequested>()},
      {"IntegrityInfoAddress", event::IntegrityInfoAddress{L"http://b/"}, {}, KindNames<event::IntegrityInfoAddress>()},
      {"IntegrityStarted", event::IntegrityStarted{}, {}, KindNames<event::IntegrityStarted>()},
      {"IntegrityInfoShown", event::IntegrityInfoShown{}, {L"bar|0", L"button|2", L"status|0|0"}, {}},
      {"IntegrityCheckShown", event::IntegrityCheckShown{}, {L"bar|0", L"button|2", L"status|0|0"}, {}},
      {"IntegrityFetchStarted", event::IntegrityFetchStarted{FetchSource::Http}, {L"bar|0", L"button|2", L"status|0|0"},
       {}},
      {"IntegrityFileChecked", event::IntegrityFileChecked{50}, {L"bar|50", L"status|2|0"}, {}},
      {"IntegrityFileRepaired", event::IntegrityFileRepaired{9}, {}, KindNames<event::IntegrityFileRepaired>()},
      {"TorrentDownloadRate", event::TorrentDownloadRate{7}, {}, KindNames<event::TorrentDownloadRate>()},
      {"TorrentSessionEnded", event::TorrentSessionEnded{session}, {}, KindNames<event::TorrentSessionEnded>()},
      {"IntegrityFinished", event::IntegrityFinished{9, true}, {L"bar|100", L"status|2|0"},
       KindNames<event::IntegrityFinished>()},
      {"IntegrityFinished, gave up", event::IntegrityFinished{0, false}, {}, KindNames<event::IntegrityFinished>()},
      {"UnpackStarted", event::UnpackStarted{}, {}, KindNames<event::UnpackStarted>()},
      {"PackageUnpackStarted", event::PackageUnpackStarted{L"a.001"}, {}, KindNames<event::PackageUnpackStarted>()},
      {"PackageUnpacked", event::PackageUnpacked{L"a.001"}, {}, KindNames<event::PackageUnpacked>()},
      {"UnpackFinished", event::UnpackFinished{true}, {}, KindNames<event::UnpackFinished>()},
      {"UnpackInterrupted", event::UnpackInterrupted{}, {}, KindNames<event::UnpackInterrupted>()},
      {"PreviousDownloads", event::PreviousDownloads{{item, item}}, {}, KindNames<event::PreviousDownloads>()},
      {"FetchPhaseStarted", event::FetchPhaseStarted{L"cdn"}, {}, KindNames<event::FetchPhaseStarted>()},
      {"FetchPhaseFinished", event::FetchPhaseFinished{}, {}, KindNames<event::FetchPhaseFinished>()},
      {"FetchStarted", event::FetchStarted{FetchSource::Http}, {L"bar|0", L"button|2", L"status|0|0"}, {}},
      {"FetchInterrupted", event::FetchInterrupted{}, {}, KindNames<event::FetchInterrupted>()},
      {"TorrentAdded", event::TorrentAdded{}, {}, KindNames<event::TorrentAdded>()},
      {"TorrentFetched", event::TorrentFetched{item}, {}, KindNames<event::TorrentFetched>()},
      {"HttpFetched", event::HttpFetched{item, L"cdn"}, {}, KindNames<event::HttpFetched>()},
      {"FetchProgress, bytes came", event::FetchProgress{meter, true, 60}, {L"bar|0", L"status|0|0"}, {}},
      {"FetchProgress, nothing yet", event::FetchProgress{meter, false, 60}, {L"bar|0"}, {}},
      {"IntegrityFetchProgress", event::IntegrityFetchProgress{meter, true, 60}, {L"bar|0", L"status|0|0"}, {}},
      {"EarlierDownloadFound", event::EarlierDownloadFound{}, {}, KindNames<event::EarlierDownloadFound>()},
      {"EarlierUnpackFound", event::EarlierUnpackFound{}, {}, KindNames<event::EarlierUnpackFound>()},
      {"ReportVersions", event::ReportVersions{L"en", L"1.0", L"2.0"}, {}, KindNames<event::ReportVersions>()},
      {"InstallStarted", event::InstallStarted{}, {}, KindNames<event::InstallStarted>()},
      {"InstallFinished", event::InstallFinished{false}, {}, KindNames<event::InstallFinished>()},
      {"DiffsStarted", event::DiffsStarted{}, {}, KindNames<event::DiffsStarted>()},
      {"DiffsFinished", event::DiffsFinished{}, {}, KindNames<event::DiffsFinished>()},
      {"DiffsFinishedAhead", event::DiffsFinishedAhead{5}, {}, KindNames<event::DiffsFinishedAhead>()},
      {"DiffDecodeStarted", event::DiffDecodeStarted{}, {}, KindNames<event::DiffDecodeStarted>()},
      {"DiffDecodeFinished", event::DiffDecodeFinished{L"d", 0}, {}, KindNames<event::DiffDecodeFinished>()},
      {"DiffDecodeTakenAhead", event::DiffDecodeTakenAhead{L"d", 1, 7, true}, {}, KindNames<event::DiffDecodeTakenAhead>()},
      {"InstallInterrupted", event::InstallInterrupted{}, {}, KindNames<event::InstallInterrupted>()},
      {"IntegrityRequestAdded", event::IntegrityRequestAdded{}, {}, KindNames<event::IntegrityRequestAdded>()},
      {"InstallShown", event::InstallShown{L"client", false}, {L"button|2", L"status|2|0", L"bar|0"}, {}},
      {"InstallShown, updaters only", event::InstallShown{L"client", true},
       {L"button|3", L"launch|0", L"status|2|0", L"bar|0"}, {}},
      {"InstallAlertTaken", event::InstallAlertTaken{}, {}, KindNames<event::InstallAlertTaken>()},
      {"DiffsApplying", event::DiffsApplying{}, {L"button|2"}, {}},
      {"UpdatersStarting", event::UpdatersStarting{L"client"}, {L"status|2|0", L"button|3", L"launch|0"}, {}},
      {"InstallAlertFailed", event::InstallAlertFailed{}, {L"failed"}, {}},
      {"InstallProgress", event::InstallProgress{L"client", 30}, {L"bar|30", L"status|2|0"}, {}},
      {"UpdatersProgress", event::UpdatersProgress{L"client", 30}, {L"bar|30", L"status|2|0"}, {}},
      {"InstallClearProgress", event::InstallClearProgress{L"client", 30}, {L"bar|30", L"status|2|0"}, {}},
      {"InstallEnded", event::InstallEnded{L"client", true, false}, {L"button|2", L"launch|1"}, {}},
      {"InstallEnded, failed", event::InstallEnded{L"client", false, true}, {L"launch|0"}, {}},
      // The failures that end the run.
      {"stopped by an exception", Failed(Category::Unexpected, ErrorCode::Failed), {L"failed", L"launch|1", L"critical|0"},
       failed},
      {"the settings not saved", Failed(Category::Prepare, ErrorCode::NotSaved), {L"failed", L"critical|0"}, failed},
      {"the query's box", Failed(Category::Query, ErrorCode::LocalFile), {L"icon|133", L"bar|0", L"status|4|1", L"critical|1"},
       failed},
      {"the query's disk too small", event::UpdateFailed{UpdateError{.category = Category::Query,
                                                                     .code = ErrorCode::NotEnoughSpace,
                                                                     .detail = L"/tmp",
                                                                     .needed = 1024,
                                                                     .part = L"client"}},
       {L"bar|0", L"icon|133", L"status|4|1", L"critical|0"}, failed},
      {"the query waits, unavailable", Failed(Category::QueryRetry, ErrorCode::ServiceUnavailable),
       {L"icon|133", L"bar|0", L"status|3|1"}, failed},
      {"the query waits", Failed(Category::QueryRetry, ErrorCode::AnswerUnusable), {L"icon|133", L"bar|0", L"status|4|1"},
       failed},
      {"the check", Failed(Category::Integrity, ErrorCode::CheckFailed), {L"failed", L"critical|0"}, failed},
      {"the check's settings not saved", Failed(Category::Integrity, ErrorCode::NotSaved), {L"critical|0", L"failed"}, failed},
      {"no torrent files", Failed(Category::Fetch, ErrorCode::NoTorrentFiles), {L"failed", L"launch|1", L"critical|0"},
       failed},
      {"a torrent refused", Failed(Category::Fetch, ErrorCode::Refused), {L"failed", L"launch|1", L"critical|0"}, failed},
      {"the download's disk full", full(Category::Fetch), {L"failed", L"launch|1", L"critical|2"}, failed},
      {"the download over HTTP", Failed(Category::Fetch, ErrorCode::HttpFailed), {L"failed", L"launch|1", L"critical|2"},
       failed},
      {"the download's own file", Failed(Category::Fetch, ErrorCode::LocalFile), {L"failed", L"launch|1", L"critical|2"},
       failed},
      {"the download by BitTorrent", Failed(Category::Fetch, ErrorCode::TorrentFailed),
       {L"failed", L"launch|1", L"critical|0"}, failed},
      {"the unpack's disk full", full(Category::Unpack), {L"failed", L"launch|1", L"critical|3"}, failed},
      {"an unusable package", Failed(Category::Unpack, ErrorCode::Unusable), {L"failed", L"launch|1", L"warning"}, failed},
      {"the unpack", Failed(Category::Unpack, ErrorCode::Failed), {L"failed", L"launch|1", L"critical|3"}, failed},
      {"the install", Failed(Category::Install, ErrorCode::Failed, L"client"), {L"critical|0"}, failed},
      {"nothing brought", Failed(Category::PartEnd, ErrorCode::NothingBrought), {L"failed", L"launch|1", L"critical|1"},
       failed},
      {"an answer repeated", Failed(Category::PartEnd, ErrorCode::AnswerRepeated, L"client"),
       {L"failed", L"button|4", L"critical|1"}, failed},
      {"the completion not saved", Failed(Category::Complete, ErrorCode::NotSaved), {L"critical|0"}, failed},
      {"the client missing", Failed(Category::Complete, ErrorCode::ClientMissing),
       {L"button|4", L"close-client-alert", L"critical-box|0"}, failed},
  };
  for (const EventCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The recorders are read on the very next lines, so the page calls and the counting have to be
    // done by the time Emit returns.
    run.presenter.Emit(c.event);
    // Both checks are EXPECT, not ASSERT: after a mismatch the second Take still runs and empties
    // its recorder, so one failing row does not spill into the next.
    EXPECT_EQ(page.Take(), c.page);
    EXPECT_EQ(statistics.Take(), c.statistics);
  }
}

// The box of a failure says what failed, in the words of its code, under the title
// of what it is about.
TEST_F(UpdatePresenterTest, AFailureIsWordedFromItsFacts) {
  // The text expected of each disk row: the drive root of /tmp and 1024 bytes. The errors built by
  // full carry the same path and amount, so a change to one needs the other changed as well.
  const String disk = qx::actions::NotEnoughSpaceText(qx::utils::GetDriveRoot(L"/tmp"), 1024);
  // The part is set for every category, but it decides the title only in some: the Query and
  // Install rows expect the caption of "client", while the Integrity row expects the check's own
  // title in spite of it.
  const auto full = [](Category category) {
    return UpdateError{.category = category, .code = ErrorCode::DiskFull, .detail = L"/tmp", .needed = 1024, .part = L"client"};
  };
  struct WordsCase {
    const char* name;
    UpdateError error;
    String title;
    String text;
  };
  // A Query failure can come under three of these titles: the service when it is about the service
  // or its reply, the process when the query broke off or its settings were not saved, and the
  // client when the error names that part.
  const String service = ActionText(L"UPDATE_TARGET_SERVICE");
  const String process = ActionText(L"UPDATE_PROCESS");
  // The one title not read through ActionText. It is the caption of a part, so it is asked of the
  // run's own settings, which SetUp has put in place.
  const String client = run.context.Live().ChainCaption(L"client");
  const String integrity = ActionText(L"INTEGRITY_TARGET_CLIENT");
  // Settings that could not be saved go under this title in the check and at completion, but under
  // the process title in the query and at the end of a part, though the text is built the same way
  // in each.
  const String app = ActionText(L"ALTV_APP_TITLE");
  // A different code with the same facts: finding the disk too small beforehand must read exactly
  // like running out of space while writing.
  UpdateError tooSmall = full(Category::Query);
  tooSmall.code = ErrorCode::NotEnoughSpace;
  // The last row leaves the code at its default, as an exception is worded from what and detail
  // joined by a colon. Its detail holds angle brackets that must arrive escaped: box texts may
  // contain markup, and a raw bracket would be read as part of it.
  const std::vector<WordsCase> cases = {
      {"the answer refused", Error(Category::Query, ErrorCode::AnswerUnusable, L"client"), client,
       ActionText(L"UPDATE_ERROR_PATCH_INFO")},
      {"a bad request", Error(Category::Query, ErrorCode::QueryRejected), service, ActionText(L"UPDATE_ERROR_PATCH_INFO")},
      {"the service busy", Error(Category::Query, ErrorCode::ServiceUnavailable), service,
       ActionText(L"UPDATE_ERROR_SERVICE_UNAVAILABLE")},
      {"the service failing", Error(Category::Query, ErrorCode::ServiceError), service, ActionText(L"UPDATE_ERROR_SERVICE")},
      {"no service", Error(Category::Query, ErrorCode::NoService), service, ActionText(L"UPDATE_ERROR_SERVICE_NOT_CONFIGURED")},
      {"the query broken off", Error(Category::Query, ErrorCode::QueryBroke), process, ActionText(L"UPDATE_ERROR_SERVICE")},
      {"a file of the part", Error(Category::Query, ErrorCode::LocalFile, L"client"), client, ActionText(L"APP_ERROR_FILE_IO")},
      {"the answer's disk full", full(Category::Query), client, disk},
      {"the query's disk too small", tooSmall, client, disk},
      {"the answer's settings", {.category = Category::Query, .code = ErrorCode::NotSaved, .detail = L"/tmp/prefs"}, process,
       SaveFailedText(L"/tmp/prefs")},
      {"no information", Error(Category::Integrity, ErrorCode::InfoUnavailable), integrity, ActionText(L"INTEGRITY_ERROR_INFO")},
      {"the check", Error(Category::Integrity, ErrorCode::CheckFailed), integrity, ActionText(L"INTEGRITY_ERROR_CHECK")},
      {"the repair by BitTorrent", Error(Category::Integrity, ErrorCode::TorrentFailed), integrity,
       ActionText(L"INTEGRITY_ERROR_PTP_DOWNLOAD")},
      {"the repair over HTTP", Error(Category::Integrity, ErrorCode::HttpFailed), integrity,
       ActionText(L"INTEGRITY_ERROR_HTTP_DOWNLOAD")},
      {"the repair's disk full", full(Category::Integrity), integrity, disk},
      {"the check's settings", {.category = Category::Integrity, .code = ErrorCode::NotSaved, .detail = L"/tmp/prefs"}, app,
       SaveFailedText(L"/tmp/prefs")},
      {"the install", Error(Category::Install, ErrorCode::Failed, L"client"), client, ActionText(L"UPDATE_ERROR_INSTALL_PATCH")},
      {"the install's disk full", full(Category::Install), client, disk},
      {"the install's mark",
       {.category = Category::Install, .code = ErrorCode::NotSaved, .detail = L"/tmp/prefs", .part = L"client"}, client,
       SaveFailedText(L"/tmp/prefs")},
      {"an answer repeated", Error(Category::PartEnd, ErrorCode::AnswerRepeated, L"client"), client,
       ActionText(L"UPDATE_ERROR_PATCH_INFO")},
      {"the part's settings", {.category = Category::PartEnd, .code = ErrorCode::NotSaved, .detail = L"/tmp/prefs"}, process,
       SaveFailedText(L"/tmp/prefs")},
      {"the completion's settings", {.category = Category::Complete, .code = ErrorCode::NotSaved, .detail = L"/tmp/prefs"},
       app, SaveFailedText(L"/tmp/prefs")},
      {"stopped by an exception",
       {.category = Category::Unexpected, .detail = L"it <broke>", .what = L"SysException"}, process,
       L"SysException: it &lt;broke&gt;"},
  };
  for (const WordsCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Needed because boxes keeps growing: without it the second row would find two boxes and fail
    // the size check below.
    page.boxes.clear();
    run.presenter.Emit(event::UpdateFailed{c.error});
    // ASSERT rather than EXPECT, since front() on an empty vector is undefined. The price is that
    // the test stops at the first row with no box, or with two, and the later rows are not tried.
    ASSERT_EQ(page.boxes.size(), 1u);
    EXPECT_EQ(page.boxes.front().first, c.title);
    EXPECT_EQ(page.boxes.front().second, c.text);
  }
}

// The log has a line of its own for the failures no step has logged already,
// written from the failure's facts.
TEST_F(UpdatePresenterTest, AFailureWritesItsLogLineFromItsFacts) {
  // The last row expects no line at all: a failed download over HTTP is one of those already
  // logged by its step, and a second line here would report it twice.
  const struct {
    const char* name;
    UpdateError error;
    std::vector<qx::test::LogEntry> lines;
  } cases[] = {
      {"stopped by an exception",
       {.category = Category::Unexpected, .detail = L"it broke", .what = L"SysException"},
       {{LOG_ERROR, L"Update stopped. what: SysException, msg: it broke"}}},
      {"nothing brought", {.category = Category::PartEnd, .code = ErrorCode::NothingBrought, .detail = L"no update exists."},
       {{LOG_ERROR, L"no update exists."}}},
      {"an answer repeated", {.category = Category::PartEnd, .code = ErrorCode::AnswerRepeated, .detail = L"installed twice."},
       {{LOG_ERROR, L"installed twice."}}},
      {"the query's disk too small",
       {.category = Category::Query, .code = ErrorCode::NotEnoughSpace, .detail = L"/tmp", .needed = 1},
       {{LOG_ERROR, String::Format(L"Not enough space on disk \"%s\".", qx::utils::GetDriveRoot(L"/tmp"))}}},
      {"the download", Error(Category::Fetch, ErrorCode::HttpFailed), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Created anew for each case, so its entries belong to this one failure.
    qx::test::LogCapture log;
    run.presenter.Emit(event::UpdateFailed{c.error});
    std::vector<qx::test::LogEntry> errors = log.Entries();
    // Lines of other levels are dropped before comparing. An empty list in the table therefore
    // means no error line, not a silent log.
    std::erase_if(errors, [](const qx::test::LogEntry& entry) { return entry.level != LOG_ERROR; });
    EXPECT_EQ(errors, c.lines);
  }
}

// A fetch's facts go by their owner: the update's fetch is shown, logged and
// counted as the update's; a repair's fetch is logged in the repair's words, its
// requests by their numbers, and neither shown nor counted.
TEST_F(UpdatePresenterTest, AFetchsFactsAreWordedByTheTableOfTheirOwner) {
  // The name and detail of this alert are read back through its getters for the expected lines, so
  // the test does not depend on how the class names itself.
  const std::shared_ptr<const qx::Alert> alert = std::make_shared<qx::UsrException>(L"it broke", L"f", 1, L"s");
  // Two wordings of the same alert. The update writes what and msg after colons; the repair writes
  // them after equals signs and in quotes.
  const String what = String::Format(L"what: %s, msg: %s", alert->GetName(), alert->GetDetail());
  const String repairWhat = String::Format(L"what=\"%s\", msg=\"%s\"", alert->GetName(), alert->GetDetail());
  // The status matters to the repair: for 404 its expected line says that the integrity
  // information was not found and leaves the alert out, whereas the update's line still quotes the
  // alert.
  const event::FetchReply notFound{.error = alert, .status = 404};
  // The fact is a function and not an event, so that each row can be built once for either owner
  // with nothing else changed. The page and statistics columns hold for the update alone; for a
  // repair the loop expects both to be empty.
  const struct {
    const char* name;
    std::function<UpdateEvent(FetchOwner)> fact;
    Calls page;
    Kinds statistics;
    std::vector<qx::test::LogEntry> updateLines;
    std::vector<qx::test::LogEntry> repairLines;
  } cases[] = {
      {"a torrent file asked for",
       [](FetchOwner whose) { return event::TorrentFileRequested{whose, 0, 3, 1, L"http://a/t"}; },
       {L"bar|0", L"button|2", L"status|0|0"}, {}, {{LOG_INFO, L"send http request(attempt: 1). url: \"http://a/t\""}},
       {}},
      {"a torrent added", [](FetchOwner whose) { return event::TorrentAdded{whose, 0}; }, {},
       KindNames<event::TorrentAdded>(), {}, {}},
      {"a torrent failed",
       [&alert](FetchOwner whose) { return event::TorrentFailed{whose, 0, L"a.bin", alert, false}; }, {},
       KindNames<event::TorrentFailed>(), {{LOG_WARNING, L"torrent downloading. file: \"a.bin\",  " + what}},
       {{LOG_WARNING, L"original file(name = \"a.bin\"): " + repairWhat},
        {LOG_WARNING, L"original file(name = \"a.bin\"): FAIL"}}},
      {"a file not found over HTTP",
       [&notFound](FetchOwner whose) {
         // The 2 is the request's number, which the repair's line shows as "id = 2" and the
         // update's line does not mention. The lambda refers to the reply by reference, which is
         // fine while the table is used inside this test.
         return event::HttpFailed{whose, 0, 2, L"a.bin", 10, L"/tmp/a.bin", notFound, false};
       },
       {}, KindNames<event::HttpFailed>(), {{LOG_ERROR, L"http request failed. " + what}},
       {{LOG_WARNING, String::Format(L"http request(id = 2): integrity information for part \"%s\" version \"%s\" "
                                     L"was not found (file: a.bin). Reset part version to unknown.",
                                     run.TargetName(), run.InstalledVersion(run.TargetName()))}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const FetchOwner whose : {FetchOwner::Update, FetchOwner::Repair}) {
      SCOPED_TRACE(whose == FetchOwner::Update ? "the update's" : "a repair's");
      const bool update = whose == FetchOwner::Update;
      // Inside the inner loop, so the lines written for the update are gone before the repair's
      // are compared.
      qx::test::LogCapture log;
      run.presenter.Emit(c.fact(whose));
      // For a repair the empty list is the point of the check: the same fact that moves the bar
      // and the button for the update must leave the page untouched.
      EXPECT_EQ(page.Take(), update ? c.page : Calls{});
      EXPECT_EQ(statistics.Take(), update ? c.statistics : Kinds{});
      // The page's caption reads the app type, which this run has none of.
      std::vector<qx::test::LogEntry> lines = log.Entries();
      // Drops by text, not by level, because the remaining lines are compared at every level here:
      // one info line too many fails the row.
      std::erase_if(lines, [](const qx::test::LogEntry& line) { return line.text.find(L"app_type.xml") != std::wstring::npos; });
      EXPECT_EQ(lines, update ? c.updateLines : c.repairLines);
    }
  }
}

// The box of a missing client offers the integrity check when the page may offer the
// recovery as the run's settings are now, else a new installation.
TEST_F(UpdatePresenterTest, TheMissingClientsHintFollowsTheRecoveryOfferOfTheRunsSettings) {
  // The third case repeats the first on purpose. Going from shown to hidden and back proves that
  // the offer is read anew at each failure and not remembered from the first one.
  const struct {
    bool shown;
    const wchar_t* hint;
  } cases[] = {{true, L"APP_ERROR_RUN_INTEGRITY"}, {false, L"APP_ERROR_REINSTALL_GAME"}, {true, L"APP_ERROR_RUN_INTEGRITY"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    // Changed after the run has begun; the run sees it because its context was given the address
    // of live.
    live.integrityRecoveryShown = c.shown;
    page.hints.clear();
    run.presenter.Emit(event::UpdateFailed{Error(Category::Complete, ErrorCode::ClientMissing)});
    // Compares the whole list, so a second box with a hint would fail as well as a wrong hint.
    EXPECT_EQ(page.hints, std::vector<String>{ActionText(c.hint)});
  }
}

TEST_F(UpdatePresenterTest, TheActionsReachThePresenterThroughTheRunsContext) {
  // Addresses are compared, as it must be the very same object: whatever an action emits through
  // the context has to arrive at this run's presenter.
  EXPECT_EQ(&run.context.Events(), &run.presenter);
  // A context that belongs to no run still has somewhere to send events, so code using it need not
  // check first. The comparison relies on Silent giving the same object each time.
  EXPECT_EQ(&UpdateContext().Events(), &UpdateEvents::Silent());
}

// Every kind is shown, logged, counted, or more: an event nobody hears is a forgotten row.
TEST_F(UpdatePresenterTest, EveryKindHasARow) {
  // One yes out of four is enough, and the later ones are not asked after it. The lookups go by
  // the event's kind and need neither the run nor the page, so nothing is emitted in this test.
  const auto heard = [](const UpdateEvent& event) {
    return TakesEvent<UnshownKinds>(event) || TakesEvent<UnloggedKinds>(event) ||
           TakesEvent<RepairUnloggedKinds>(event) || CollectorStatistics::Counts(event);
  };
  // Calls check once for each index, from first to last, with that alternative of the variant
  // built from no arguments. An event type that cannot be default constructed would stop this from
  // compiling.
  const auto each = []<std::size_t... Index>(auto check, std::index_sequence<Index...>) {
    (check(UpdateEvent(std::in_place_index<Index>)), ...);
  };
  // The indexes run from 0 to one below the variant's size, so a kind added to UpdateEvent is
  // checked here without touching the test. The big table above has no such guard and needs its
  // row by hand.
  each(
      [&heard](const UpdateEvent& event) {
        // The events come from indexes and carry no case name, so the kind's own name is what
        // tells a reader which one has no row.
        SCOPED_TRACE(qx::test::KindName(event));
        // EXPECT lets the walk go on, so one run reports every kind that is missing a row, not
        // just the first.
        EXPECT_TRUE(heard(event));
      },
      std::make_index_sequence<std::variant_size_v<UpdateEvent>>());
}

}  // namespace
