// The context an update run gives its actions, made from the preferences and the
// path store: the actions' folders must be those the rest of the launcher uses.
#include <gtest/gtest.h>

#include <functional>

#include "Actions/Fetch/FetchChain.h"
#include "Actions/Run/UpdateContext.h"
#include "Archive/ExtractionPool.h"
#include "Base/qxAlert.h"
#include "Base/qxSystem.h"
#include "Config/PreferencesTestSupport.h"
#include "Config/qxContent.h"

namespace {

using qx::String;

// Adds nothing to its base: Chains(), Prefs(), Paths() and the preferences object that the tests
// work on all come from OwnPreferencesTest.
class UpdateContextTest : public qx::test::OwnPreferencesTest {};

TEST_F(UpdateContextTest, TakesTheRunsSettingsAndFolders) {
  Chains().SelectInitialChain({L"sd1"}, L"");  // launcher, client, content (language dependent)
  {
    // The handle lives in a block of its own, so it is gone before FromPreferences reads the same
    // preferences below.
    auto prefs = Prefs();
    prefs->SetLauncherTransport(TRANSPORT_HTTP);
    prefs->SetLang(L"de");
    prefs->GetPatchInfoUrls() = {L"http://a/update", L"http://b/update"};
  }
  auto& paths = qx::utils::PathVariables::Instance();
  // Made only after the settings above are stored, because the plain fields checked below are
  // filled here. The last argument comes back unchanged as diffFolder.
  const UpdateContext context = UpdateContext::FromPreferences(preferences.Ref(), Paths(), L"/diff/");

  EXPECT_EQ(context.fetch.transport, TRANSPORT_HTTP);
  // List equality also compares order, so the addresses must keep the order in which the
  // preferences hold them.
  EXPECT_EQ(context.serviceUrls, (std::list<String>{L"http://a/update", L"http://b/update"}));
  EXPECT_EQ(context.chain, (std::vector<String>{L"launcher", L"client", L"content"}));
  EXPECT_EQ(context.diffFolder, L"/diff/");
  EXPECT_EQ(context.patchFolder, String(paths.GetPatchPath()));
  EXPECT_EQ(FetchChain::FilePath(context.patchFolder, L"a.qxpkg.001"), String(paths.GetPatchPath()) + L"/a.qxpkg.001");
  // The context keeps the game folder without a closing slash, so "/x/game/" is expected as
  // "/x/game". The size check leaves a lone "/" as it is, since removing it would give an empty
  // path.
  String game = paths.GetWorkingDirUnc();
  while (game.size() > 1 && game.back() == L'/') game.pop_back();
  EXPECT_EQ(context.gameFolder, game);
  // A folder per part, the language in the folder of each part the description marks so.
  for (const wchar_t* part : {L"launcher", L"client", L"content", L"hdcontent", L"elsewhere"}) {
    SCOPED_TRACE(String(part).ToUtf8());
    // With the language set to "de" above, a part whose description has has_lang gets "_de" and
    // any other part gets nothing. The names go beyond the selected chain, so the rule must also
    // hold for parts this run does not update.
    const String suffix = Chains().GetPart(part).has_lang ? String(L"_de") : String();
    EXPECT_EQ(context.PartFolder(part), String(paths.GetPatchWorkPath()) + L"/" + part + suffix + L"/");
  }
  // Spelled out because the loop takes its suffix from the description: if no part were marked as
  // language dependent, the loop would still pass and this line would fail.
  EXPECT_EQ(context.PartFolder(L"content"), String(paths.GetPatchWorkPath()) + L"/content_de/");
  // The torrent session is the run owner's to give: none comes from the preferences.
  EXPECT_EQ(context.torrents, nullptr);
  // Asking for a session that was not given throws instead of returning null, so a caller never
  // receives a null session here.
  EXPECT_THROW(context.TorrentSession(), qx::Exception);
}

// The record's facts of a part are those the description gives while the run goes.
TEST_F(UpdateContextTest, KnowsThePartsAsTheDescriptionDoes) {
  for (const wchar_t* chain : {L"sd1", L"hd1", L"f0"}) {
    Chains().SelectInitialChain({chain}, L"");
    // A new context for each chain, made after the chain is selected, so that its facts are
    // compared with the description in the same state.
    const UpdateContext context = UpdateContext::FromPreferences(preferences.Ref(), Paths());
    EXPECT_EQ(context.protocolVersion, Prefs()->GetProtocolVersion());
    EXPECT_EQ(context.updaterPublicKey, Prefs()->GetUpdaterPublicKey());
    // The empty name and "elsewhere" are included so that both sides must also agree on names
    // outside the usual parts.
    for (const wchar_t* part : {L"launcher", L"client", L"content", L"locale", L"hdcontent", L"elsewhere", L""}) {
      SCOPED_TRACE(String(chain).ToUtf8() + " " + String(part).ToUtf8());
      EXPECT_EQ(context.IsSystemPart(part), Chains().GetPart(part).system);
      EXPECT_EQ(context.IsStatsPart(part), (part == Chains().GetStatsPart()));
      EXPECT_EQ(context.IsLanguagePart(part), Chains().GetPart(part).has_lang);
    }
  }
}

// The live view answers what the preferences hold at the moment it is asked.
TEST_F(UpdateContextTest, TheLiveViewReadsThePreferencesWhenAsked) {
  Chains().SelectInitialChain({L"sd1", L"hd1"}, L"sd");
  // Made once, before any case runs, and never remade. Settings copied at this point would miss
  // the changes made in the loop, so the checks pass only if Live() goes back to the preferences.
  const UpdateContext context = UpdateContext::FromPreferences(preferences.Ref(), Paths());
  const LiveSettings& live = context.Live();
  // One edit and the question that must reveal it. The seen functions capture by reference and run
  // only when called, so they look at the state after the change.
  struct Case {
    const char* what;
    std::function<void(qx::utils::LauncherInfo&)> change;
    std::function<bool()> seen;
  } const cases[] = {
      {"transport", [](auto& p) { p.SetLauncherTransport(TRANSPORT_TORRENT); },
       [&] { return live.Transport() == TRANSPORT_TORRENT && context.TransportNow() == TRANSPORT_TORRENT; }},
      {"language", [](auto& p) { p.SetLang(L"fr"); }, [&] { return live.Language() == L"fr"; }},
      {"automatic update", [](auto& p) { p.SetAutoUpdateType(qx::utils::AUTO_UPDATE_CHECK); },
       [&] {
         // AutoUpdate gives the type as stored and AutoUpdateType the type in effect; for a type
         // that was chosen, the two are equal.
         return live.AutoUpdate() == qx::utils::AUTO_UPDATE_CHECK && live.AutoUpdateType() == qx::utils::AUTO_UPDATE_CHECK;
       }},
      // As stored, and as in effect.
      {"automatic update never chosen", [](auto& p) { p.SetAutoUpdateType(qx::utils::AUTO_UPDATE_DEFAULT_DISABLED); },
       [&] {
         // Here the two answers differ: DEFAULT_DISABLED stays visible as the stored value, while
         // the type in effect is plain DISABLED.
         return live.AutoUpdate() == qx::utils::AUTO_UPDATE_DEFAULT_DISABLED &&
                live.AutoUpdateType() == qx::utils::AUTO_UPDATE_DISABLED;
       }},
      {"force updaters", [](auto& p) { p.GetOptions().SetFlags(OPTION_FORCE_UPDATERS); },
       [&] { return live.ForceUpdaters(); }},
      {"apply updates", [](auto& p) { p.GetOptions().SetFlags(OPTION_APPLY_UPDATES); },
       [&] { return live.ApplyUpdates(); }},
      {"current part", [](auto& p) { p.GetChainsConfig().SetCurrentPart(L"content"); },
       [&] { return live.CurrentPart() == L"content"; }},
      {"completed", [](auto& p) { p.GetChainsConfig().SetPartCompleted(L"client", true); },
       [&] { return live.IsCompleted(L"client") && !live.IsCompleted(L"content"); }},
      {"version", [](auto& p) { p.SetValue(L"client", L"1.2"); },
       [&] { return live.InstalledVersion(L"client") == L"1.2"; }},
      {"integrity requested", [](auto& p) { p.GetOptions().AddTarget(L"integrity_client"); },
       [&] { return live.IntegrityRequested(L"client") == qx::Content::IsIntegrityRequested(*Prefs(), L"client") &&
                    !live.IntegrityStarted(L"client"); }},
      {"integrity started", [](auto& p) { p.GetOptions().AddTarget(L"integrity_client_started"); },
       [&] { return live.IntegrityStarted(L"client") == qx::Content::IsIntegrityStarted(*Prefs(), L"client") &&
                    live.IntegrityRequested(L"client") == qx::Content::IsIntegrityRequested(*Prefs(), L"client"); }},
      {"integrity recovery offered", [](auto& p) { p.SetDisplayRecovery(DISPLAY_RECOVERY_SHOWN); },
       [&] { return live.IntegrityRecoveryShown(); }},
      {"integrity recovery hidden", [](auto& p) { p.SetDisplayRecovery(DISPLAY_RECOVERY_HIDDEN); },
       [&] { return !live.IntegrityRecoveryShown(); }},
      {"preferred chain", [](auto& p) { p.GetChainsConfig().SetPreferredChain(L"hd1", false, true); },
       [&] { return live.ChainTarget() == qx::Content::GetTargetOfChain(*Prefs()) && live.ChainTarget() == L"hd"; }},
      {"reached app type",
       [](auto& p) {
         // Marks the parts of the sd1 chain as completed, then compares the live answer with what
         // the description computes from the same preferences, not with a fixed result.
         for (const wchar_t* part : {L"launcher", L"client", L"content"}) {
           p.GetChainsConfig().SetPartCompleted(part, true);
         }
       },
       [&] { return live.ReachedAppType() == Chains().HasReachedAppType(*Prefs()); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Every case starts from reset preferences and the same two chains, so a change left by an
    // earlier case cannot make a later one pass.
    ResetPreferences();
    Chains().SelectInitialChain({L"sd1", L"hd1"}, L"sd");
    // The edit goes straight to the preferences; the context is not told about it.
    c.change(*Prefs());
    EXPECT_TRUE(c.seen());
  }
}

TEST_F(UpdateContextTest, UnpackThreadsFollowMaxConcurrencyAndTheProcessors) {
  // The processor count differs between machines, so the expected number is computed with
  // ComputeExtractThreads from the same two inputs. The settings cover a negative value, zero,
  // small limits and one above the usual processor counts.
  const auto processors = static_cast<std::int32_t>(qx::utils::GetProcessorCount());
  for (const std::int32_t maxConcurrency : {-3, 0, 1, 2, 8, 1000}) {
    SCOPED_TRACE(maxConcurrency);
    Prefs()->SetMaxConcurrency(maxConcurrency);
    // unpackThreads is a field filled by FromPreferences, not a live answer, so each setting needs
    // a fresh context.
    EXPECT_EQ(UpdateContext::FromPreferences(preferences.Ref(), Paths()).unpackThreads,
              qx::archive::ComputeExtractThreads(processors, maxConcurrency));
  }
  // The one result that is the same on every machine: a limit of 1 gives a single thread, which
  // also checks the setting without relying on ComputeExtractThreads.
  Prefs()->SetMaxConcurrency(1);
  EXPECT_EQ(UpdateContext::FromPreferences(preferences.Ref(), Paths()).unpackThreads, 1);
}

}  // namespace
