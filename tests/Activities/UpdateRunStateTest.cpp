// Two runs in one process, each with its own context: neither sees the other's
// folders, part or fetch settings; and one answer taken by two runs, which neither
// of them changes.
#include "Activities/UpdateRun.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>

#include "Actions/Query/ActionGetUpdateInfo.h"
#include "Activities/UpdateFetchStep.h"
#include "Activities/UpdateTestSupport.h"
#include "Support/OwnPreferences.h"
#include "Support/RecordedLiveSettings.h"
#include "Support/RecordingStatistics.h"
#include "Support/TempDir.h"

namespace {

using qx::PatchInfo;
using qx::String;

// Nothing reached through a run's answer can be written.
static_assert(std::is_const_v<std::remove_reference_t<decltype(*std::declval<UpdateAnswer>().patchInfo)>>);
static_assert(std::is_const_v<PatchInfo::ArchivePtr::element_type>);
static_assert(std::is_const_v<PatchInfo::VolumePtr::element_type>);

UpdateContext ContextAt(const String& game, const String& part, std::uint32_t speedLimit) {
  UpdateContext context;
  context.gameFolder = game;
  context.patchFolder = game + L"/Updates";
  context.workFolder = game + L"/UpdatesData";
  context.startPart = part;
  context.fetch.speedLimit = speedLimit;
  return context;
}

TEST(UpdateRunStateTest, TwoRunsKeepTheirOwnFoldersPartsAndSettings) {
  qx::test::RecordingStatistics statistics;
  SilentPage page;
  SilentControl control;
  UpdateRun first(statistics, page, control, L"");
  UpdateRun second(statistics, page, control, L"");
  first.Begin(ContextAt(L"/first", L"client", 1024));
  second.Begin(ContextAt(L"/second", L"content", 0));

  qx::PatchInfo::ArchiveVolumeFile volume;
  volume.name = L"a.qxpkg.001";
  const FetchJob firstJob = VolumeFetchJob(first.context, volume);
  const FetchJob secondJob = VolumeFetchJob(second.context, volume);
  EXPECT_EQ(firstJob.file, L"/first/Updates/a.qxpkg.001");
  EXPECT_EQ(firstJob.partialFile, L"/first/Updates/a.qxpkg.001.download");
  EXPECT_EQ(firstJob.torrentFile, L"/first/Updates/a.qxpkg.001.torrent");
  EXPECT_EQ(secondJob.file, L"/second/Updates/a.qxpkg.001");
  EXPECT_EQ(first.context.PartFolder(L"client"), L"/first/UpdatesData/client/");
  EXPECT_EQ(second.context.PartFolder(L"client"), L"/second/UpdatesData/client/");

  EXPECT_EQ(first.CurrentPart(), L"client");
  EXPECT_EQ(second.CurrentPart(), L"content");
  EXPECT_EQ(first.RunFetchSettings().speedLimit, 1024u);
  EXPECT_EQ(second.RunFetchSettings().speedLimit, 0u);
  // Without a live view a run answers with the values it started with.
  EXPECT_EQ(second.context.TransportNow(), TRANSPORT_COMBINED);
}

// The installed versions: read once when the run starts from the owner's live
// view, and answered to every copy of its context that an action is given.
TEST(UpdateRunStateTest, TheRunReadsTheVersionsOnce) {
  qx::test::RecordedLiveSettings live;
  live.versions = {{L"client", L"1"}, {L"content", L"2"}};
  live.language = L"en";
  UpdateContext context = ContextAt(L"/game", L"client", 0);
  context.chain = {L"launcher", L"client", L"content"};
  context.live = &live;
  qx::test::RecordingStatistics statistics;
  SilentPage page;
  SilentControl control;
  UpdateRun run(statistics, page, control, L"");
  run.Begin(context);
  live.versions[L"client"] = L"9";  // a change the run did not make
  EXPECT_EQ(run.InstalledVersion(L"client"), L"1");
  EXPECT_EQ(run.InstalledVersion(L"launcher"), L"");

  const UpdateContext given = run.context;  // what an action is given
  EXPECT_EQ(given.Live().InstalledVersion(L"content"), L"2");

  // Other values, and the version of a part outside the chain, are read at the moment.
  live.language = L"de";
  live.versions[L"other"] = L"5";
  EXPECT_EQ(given.Live().Language(), L"de");
  EXPECT_EQ(run.InstalledVersion(L"other"), L"5");
  // A context made without a run reads the owner's view each time.
  EXPECT_EQ(context.Live().InstalledVersion(L"client"), L"9");
  // The next run reads them again.
  run.Begin(context);
  EXPECT_EQ(run.InstalledVersion(L"client"), L"9");
}

// What the run writes of a part's version, through its writer or an action's
// (a part completed, an updater module or an integrity check), the run knows from then on.
TEST(UpdateRunStateTest, TheRunKeepsTheVersionsItWrites) {
  qx::test::TempDir folder;
  qx::test::OwnPreferences preferences;
  qx::test::RecordedLiveSettings live;
  live.versions = {{L"client", L"1"}, {L"content", L"2"}};
  UpdateContext context = ContextAt(L"/game", L"client", 0);
  context.chain = {L"launcher", L"client", L"content"};
  context.preferencesFile = (folder.Path() / "launcher.xml").wstring();
  context.preferences = preferences.Ref();
  context.live = &live;
  qx::test::RecordingStatistics statistics;
  SilentPage page;
  SilentControl control;
  UpdateRun run(statistics, page, control, L"");
  run.Begin(context);

  const UpdateContext given = run.context;
  run.Writer().InstallVersion(L"client", L"3");  // a part completed
  EXPECT_EQ(given.Live().InstalledVersion(L"client"), L"3");
  given.Writer().FinishIntegrity(L"content", true);  // an integrity check that gave up
  EXPECT_EQ(run.InstalledVersion(L"content"), L"unknown");
  EXPECT_EQ(preferences.Lock()->GetValue(L"client"), L"3");  // the writer's preferences are the context's
  // The owner's view is not the run's.
  EXPECT_EQ(context.Live().InstalledVersion(L"client"), L"1");
}

// What the reader puts into an answer, as one text.
std::wstring Summary(const PatchInfo& info) {
  std::wstring text = info.target + L" " + info.version_from + L">" + info.version_to + L";";
  for (const auto& [part, latest] : info.parts) text += part + (latest ? L"=1," : L"=0,");
  for (const PatchInfo::ArchivePtr& archive : info.archives) {
    for (const PatchInfo::VolumePtr& v : archive->GetVolumes()) {
      text += L" [" + v->patchid + L" " + std::to_wstring(v->index) + L" " + v->name + L" " +
              std::to_wstring(v->size) + L" " + v->http_url + L" " + v->torrent + L"]";
    }
  }
  return text;
}

TEST(UpdateRunAnswerTest, OneAnswerServesTwoRunsAndNeitherChangesIt) {
  qx::test::TempDir game;
  std::filesystem::create_directories(game.Path() / "Updates");
  UpdateSettings settings;
  settings.gameFolder = game.Path().wstring();
  settings.patchFolder = (game.Path() / "Updates").wstring();
  settings.workFolder = (game.Path() / "UpdatesData").wstring();
  settings.chain = {L"launcher", L"client", L"content"};
  settings.fetch.transport = TRANSPORT_HTTP;
  qx::test::RecordedLiveSettings live;
  live.versions = {{L"launcher", L"1.0"}, {L"client", L"1.0"}, {L"content", L"1.0"}};
  live.transport = TRANSPORT_HTTP;
  qx::test::RecordingStatistics statistics;
  SilentPage page;
  SilentControl control;
  qx::test::TempDir served;
  served.WriteFile("patches/a.qxpkg.001", std::string(100, 'a'));
  served.WriteFile("patches/a.qxpkg.002", std::string(50, 'b'));
  qx::test::UpdateServiceProcess service(served.Path());
  std::string items;
  for (const char* name : {"a.qxpkg.001", "a.qxpkg.002"}) {
    const std::string size = name[10] == '1' ? "100" : "50";
    items += std::string("<item patchid=\"p\"><name>") + name + "</name><size>" + size + "</size><http>" +
             service.Url(std::string("/patches/") + name) + "</http></item>";
  }
  const String text(qx::test::ClientUpdateAnswer(items).c_str());
  const UpdateContext context(settings, &live);
  const auto read = [&] { return ActionGetUpdateInfo::parseUpdateInfo(text, false, TRANSPORT_HTTP, context.chain); };
  ASSERT_TRUE(read().has_value());
  const auto answer = std::make_shared<const PatchInfo>(*read());
  const std::wstring asRead = Summary(*read());

  UpdateRun first(statistics, page, control, L"");
  UpdateRun second(statistics, page, control, L"");
  first.Begin(context);
  second.Begin(context);
  UpdateAnswer given{answer, {}};
  given.volumes.Begin(*answer, TRANSPORT_HTTP);
  const UpdateAnswer other = given;  // what the second run was handed
  FetchStep step(first, given);
  ASSERT_FALSE(step.Begin().has_value());
  StepTurn turn;
  ASSERT_TRUE(qx::test::WaitFor(
      [&] {
        turn = step.Run();
        return !std::holds_alternative<StepGoing>(turn);
      },
      std::chrono::seconds(60)));
  ASSERT_TRUE(std::holds_alternative<StepEnded>(turn));
  std::optional<UpdateAnswer> handedOn = std::move(std::get<StepEnded>(turn).next).Take<UpdateStepId::Unpack>();
  ASSERT_TRUE(handedOn.has_value());
  const UpdateAnswer& whole = *handedOn;

  // The answer the fetch handed on has its volumes whole; the other run's still has them to come.
  const PatchInfo::PatchArchive& package = *answer->archives.front();
  EXPECT_TRUE(whole.volumes.AllReached(package, FetchStage::Whole));
  EXPECT_FALSE(whole.volumes.AnyAwaited(*answer));
  EXPECT_EQ(other.FirstAwaited(FetchSource::Http), package.GetVolumes().front());
  EXPECT_EQ(other.volumes.Of(*package.GetVolumes().back()).stage, FetchStage::Missing);
  // Both hold the very answer read, as it was read.
  EXPECT_EQ(whole.patchInfo, answer);
  EXPECT_EQ(other.patchInfo, answer);
  EXPECT_EQ(Summary(*answer), asRead);

  // What a finished part leaves the next query leaves the answer itself as it was.
  const UpdateAnswer left = whole.Left();
  EXPECT_TRUE(left.patchInfo->archives.empty());
  EXPECT_TRUE(left.patchInfo->version_to.empty());
  EXPECT_EQ(left.patchInfo->target, L"client");
  EXPECT_EQ(left.volumes.Of(*package.GetVolumes().front()), FetchState{});
  EXPECT_EQ(Summary(*answer), asRead);
  EXPECT_EQ(Summary(*other.patchInfo), asRead);
}

}  // namespace
