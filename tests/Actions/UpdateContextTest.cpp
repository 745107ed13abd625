// The context an update run gives its actions, made from the preferences and the
// path store: the actions' folders must be those the rest of the launcher uses.
#include <gtest/gtest.h>

#include <thread>

#include "Actions/UpdateContext.h"
#include "Base/qxAlert.h"
#include "Archive/ExtractionPool.h"
#include "Config/PreferencesTestSupport.h"
#include "Config/qxContent.h"

namespace {

using qx::String;

class UpdateContextTest : public qx::test::PreferencesTest {};

TEST_F(UpdateContextTest, TakesTheRunsSettingsAndFolders) {
  Chains().SelectInitialChain({L"sd1"}, L"");  // launcher, client, content (language dependent)
  {
    auto prefs = Prefs();
    prefs->SetLauncherTransport(TRANSPORT_HTTP);
    prefs->SetLang(L"de");
    prefs->GetPatchInfoUrls() = {L"http://a/update", L"http://b/update"};
  }
  auto& paths = qx::utils::PathVariables::Instance();
  const UpdateContext context = UpdateContext::FromPreferences(L"/diff/");

  EXPECT_EQ(context.transport, TRANSPORT_HTTP);
  EXPECT_EQ(context.serviceUrls, (std::list<String>{L"http://a/update", L"http://b/update"}));
  EXPECT_EQ(context.chain, (std::vector<String>{L"launcher", L"client", L"content"}));
  EXPECT_EQ(context.diffFolder, L"/diff/");
  EXPECT_EQ(context.patchFolder, String(paths.GetPatchPath()));
  EXPECT_EQ(context.VolumePath(L"a.qxpkg.001"), String(paths.GetPatchPath()) + L"/a.qxpkg.001");
  String game = paths.GetWorkingDirUnc();
  while (game.size() > 1 && game.back() == L'/') game.pop_back();
  EXPECT_EQ(context.gameFolder, game);
  // The same folders the description's own lookup gives, the language in the content's.
  for (const wchar_t* part : {L"launcher", L"client", L"content", L"hdcontent", L"elsewhere"}) {
    SCOPED_TRACE(String(part).ToUtf8());
    EXPECT_EQ(context.PartFolder(part), qx::Content::GetPartFolder(part));
  }
  EXPECT_EQ(context.PartFolder(L"content"), String(paths.GetPatchWorkPath()) + L"/content_de/");
  // The torrent session is the run owner's to give: none comes from the preferences.
  EXPECT_EQ(context.torrents, nullptr);
  EXPECT_THROW(context.TorrentSession(), qx::Exception);
}

TEST_F(UpdateContextTest, UnpackThreadsFollowMaxConcurrencyAndTheProcessors) {
  const auto processors = static_cast<std::int32_t>(std::thread::hardware_concurrency());
  for (const std::int32_t maxConcurrency : {-3, 0, 1, 2, 8, 1000}) {
    SCOPED_TRACE(maxConcurrency);
    Prefs()->SetMaxConcurrency(maxConcurrency);
    EXPECT_EQ(UpdateContext::FromPreferences().unpackThreads,
              qx::archive::ComputeExtractThreads(processors, maxConcurrency));
  }
  Prefs()->SetMaxConcurrency(1);
  EXPECT_EQ(UpdateContext::FromPreferences().unpackThreads, 1);
}

}  // namespace
