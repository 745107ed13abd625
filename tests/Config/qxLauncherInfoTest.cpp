// The preferences object, its single instance and lock, and the queries that take the lock.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <thread>

#include "Base/qxRegistry.h"
#include "Config/qxLauncherInfo.h"
#include "Platform/RegistryStore.h"
#include "PreferencesTestSupport.h"
#include "Support/WaitFor.h"

namespace {

using qx::Content;
using qx::String;
using qx::utils::LauncherInfo;
using qx::utils::LauncherInfoSingle;
using NameList = LauncherInfo::StringList;

// The fixture adds nothing of its own; the separate name only groups these tests. Prefs(),
// Chains(), InfoPath(), ResetPreferences() and log are used below without being declared here.
class PreferencesModelTest : public qx::test::PreferencesTest {};

TEST_F(PreferencesModelTest, DefaultsAndWhatTheyLeave) {
  auto prefs = Prefs();
  EXPECT_EQ(prefs->GetLauncherTransport(), TRANSPORT_COMBINED);
  EXPECT_EQ(prefs->GetSeedingMode(), SEEDING_ON);
  EXPECT_EQ(prefs->GetDisplaySeedingMode(), DISPLAY_SEEDING_SHOWN);
  EXPECT_EQ(prefs->GetTorrentPort(), 6881);
  EXPECT_EQ(prefs->GetMaxConcurrency(), 8);
  EXPECT_EQ(prefs->GetProtocolVersion(), 4);
  EXPECT_EQ(prefs->GetAutoUpdate(), qx::utils::AUTO_UPDATE_DEFAULT_DISABLED);
  EXPECT_EQ(prefs->GetDisplayAutoUpdate(), DISPLAY_AUTO_UPDATE_SHOWN);
  EXPECT_EQ(prefs->GetAutoUpdateFirstCheckPeriod(), 450);
  EXPECT_EQ(prefs->GetAutoUpdateCheckPeriod(), 14400);
  EXPECT_EQ(prefs->GetAutoUpdateInstallPeriod(), 14400);
  EXPECT_EQ(prefs->GetAutoClosePeriod(), 7200);
  EXPECT_EQ(prefs->GetAutoClosePeriodBg(), 1800);
  // The extra parentheses keep the commas of the braced list from being read as macro argument
  // separators.
  EXPECT_EQ(prefs->GetAutoUpdateDelays(), (LauncherInfo::DelayList{3600, 7200, 14400, 43200}));
  EXPECT_EQ(prefs->GetLang(), L"unknown");
  EXPECT_EQ(prefs->GetInstallMode(), L"unknown");
  EXPECT_FALSE(prefs->GetInstallModeEnabled());
  EXPECT_EQ(prefs->GetDisplayRecovery(), DISPLAY_RECOVERY_HIDDEN);
  EXPECT_EQ(prefs->GetDisplayScaling(), DISPLAY_SCALING_OFF);
  EXPECT_EQ(prefs->GetWindowScaling(), WINDOW_SCALING_DEFAULT);
  EXPECT_EQ(prefs->GetConnectionsLimit(), 200);
  EXPECT_EQ(prefs->GetDownloadingSpeedLimit(), 0u);
  // A name that is no part at all reads the same as a part without a value, so the text "unknown"
  // cannot tell a caller which of the two it met.
  for (const wchar_t* part : {L"launcher", L"content", L"locale", L"client", L"hdcontent", L"not-a-part"}) {
    EXPECT_EQ(prefs->GetValue(part), L"unknown");
  }
  EXPECT_EQ(prefs->GetChainsConfig().GetSelectedChainName(), L"sd1");

  // A second reset changes nothing and keeps what it does not cover.
  prefs->GetOptions().SetFlags(OPTION_FORCE_UPDATERS);
  prefs->GetPatchInfoUrls().push_back(L"http://u/");
  prefs->GetSupportedLangs().push_back(L"en");
  prefs->SetDownloadingSpeedLimit(2048);
  prefs->SetValue(L"extra", L"1");
  prefs->SetLaunchCount(12);
  prefs->SetRetryInfo({3, L"client"});
  // Everything written just above has to survive the reset: flags, both lists, the speed limit,
  // the extra value, the launch count and the retry record. Code that wants these cleared cannot
  // rely on SetDefaults() for it.
  prefs->SetDefaults();
  prefs->SetDefaults();
  EXPECT_TRUE(prefs->GetOptions().HasFlags(OPTION_FORCE_UPDATERS));
  EXPECT_EQ(prefs->GetPatchInfoUrls(), NameList{L"http://u/"});
  EXPECT_EQ(prefs->GetSupportedLangs(), NameList{L"en"});
  EXPECT_EQ(prefs->GetDownloadingSpeedLimit(), 2048u);
  EXPECT_EQ(prefs->GetValue(L"extra"), L"1");
  EXPECT_EQ(prefs->GetLaunchCount(), 12);
  EXPECT_EQ(prefs->GetRetryInfo().counter, 3);
  EXPECT_EQ(prefs->GetRetryInfo().text, L"client");
}

TEST_F(PreferencesModelTest, AutoUpdateTypeIsNormalisedOnlyByItsGetter) {
  const struct {
    std::int32_t stored;
    // What GetAutoUpdateType() makes of the stored number: 0 becomes 1, 1 to 3 stay, and the
    // numbers outside that range, 7 and -1, become 4.
    std::int32_t normalised;
  } cases[] = {{0, 1}, {1, 1}, {2, 2}, {3, 3}, {7, 4}, {-1, 4}};
  auto prefs = Prefs();
  for (const auto& c : cases) {
    // The cast lets numbers without a meaning through, and the setter keeps them as they are.
    // GetAutoUpdate() then returns -1 for -1, while the other getter turns it into 4.
    prefs->SetAutoUpdateType(static_cast<qx::utils::AUTO_UPDATE_TYPE>(c.stored));
    EXPECT_EQ(prefs->GetAutoUpdateType(), c.normalised) << c.stored;
    EXPECT_EQ(prefs->GetAutoUpdate(), c.stored) << c.stored;
  }
}

TEST_F(PreferencesModelTest, PatchModeWords) {
  const struct {
    const wchar_t* word;
    // 99 is the fallback the loop passes in, so a row with 99 means the word was not recognised.
    // Matching is case sensitive, and an empty word counts as "default".
    std::uint32_t flag;
  } cases[] = {{L"", 0},
               {L"default", 0},
               {L"force_bindiffs", 0x1000},
               {L"force_updaters", 0x2000},
               {L"apply_updates", 0x4000},
               {L"Apply_Updates", 99},
               {L"other", 99}};
  for (const auto& c : cases) EXPECT_EQ(qx::utils::PatchModeFromText(c.word, 99), c.flag) << String(c.word).ToUtf8();
  EXPECT_EQ(qx::utils::PatchModeName(0), L"default");
  EXPECT_EQ(qx::utils::PatchModeName(0x4000), L"apply_updates");
  // 0x5000 is 0x1000 and 0x4000 together. A combination has no single word, so the name comes back
  // empty.
  EXPECT_EQ(qx::utils::PatchModeName(0x5000), L"");
}

TEST_F(PreferencesModelTest, OptionsRecord) {
  LauncherInfo::Options options;
  // An empty mask is satisfied even by options with no flag set.
  EXPECT_TRUE(options.HasFlags(0));
  options.SetFlags(0x1000 | 0x4000);
  EXPECT_TRUE(options.HasFlags(0x4000));
  // Every bit of the mask must be set: the flags are 0x5000 and the mask is 0x6000, so sharing
  // 0x4000 is not enough.
  EXPECT_FALSE(options.HasFlags(0x4000 | 0x2000));
  options.ClearFlags(0x1000);
  EXPECT_EQ(options.GetFlags().Get(), 0x4000u);
  options.AddTarget(L"integrity_hdcontent");
  options.AddTarget(L"integrity_client");
  options.AddTarget(L"integrity_client");
  // Targets are kept sorted and without duplicates, whatever the order of adding. Each name is
  // preceded by a semicolon, so the text starts with one.
  EXPECT_EQ(options.TargetsToText(), L";integrity_client;integrity_hdcontent");
  EXPECT_TRUE(options.RemoveTarget(L"integrity_client"));
  // The return value says whether something was removed. One removal is enough although the name
  // was added twice.
  EXPECT_FALSE(options.RemoveTarget(L"integrity_client"));
  EXPECT_TRUE(options.HasTargets());
  options.SetTargets({});
  EXPECT_FALSE(options.HasTargets());
  EXPECT_EQ(options.TargetsToText(), L"");
}

TEST_F(PreferencesModelTest, KnownInstallMode) {
  auto prefs = Prefs();
  const struct {
    const wchar_t* mode;
    bool known;
  } cases[] = {{L"", false}, {L"unknown", false}, {L"Unknown", true}, {L"starter", true}};
  // Only the exact lower case word and the empty text count as not known, so "Unknown" passes as a
  // real mode.
  for (const auto& c : cases) {
    prefs->SetInstallMode(c.mode);
    EXPECT_EQ(prefs->HasKnownValue(), c.known) << String(c.mode).ToUtf8();
  }
}

TEST_F(PreferencesModelTest, SnapshotRestoresSettingsContentAndLaunchTypes) {
  std::shared_ptr<LauncherInfo> snapshot;
  {
    auto prefs = Prefs();
    prefs->SetConnectionsLimit(33);
    prefs->GetLaunchTypesConfig().SetSupportedTypes({L"safe"});
    prefs->GetChainsConfig().SetPreferredChain(L"sd1", false, false);
    prefs->GetChainsConfig().SetPartCompleted(L"launcher", true);
    // Taken between two rounds of writes: the snapshot must hold 33, "safe" and sd1, and the
    // writes below must not reach it.
    snapshot = prefs->Snapshot();
    prefs->SetConnectionsLimit(44);
    prefs->GetLaunchTypesConfig().SetSupportedTypes({});
    prefs->GetChainsConfig().SelectInitialChain({L"hd1"}, L"");
  }
  // Shows that the live object has really moved to hd1, so the sd1 found further down can only
  // come from CopyFrom().
  EXPECT_EQ(Prefs()->GetChainsConfig().GetSelectedChainName(), L"hd1");
  Prefs()->CopyFrom(snapshot);
  auto prefs = Prefs();
  EXPECT_EQ(prefs->GetConnectionsLimit(), 33);
  // Only "safe" was set above, yet the text also lists "default", in front.
  EXPECT_EQ(prefs->GetLaunchTypesConfig().GetSupportedTypesText(), L"default;safe");
  EXPECT_EQ(prefs->GetChainsConfig().GetSelectedChainName(), L"sd1");
  EXPECT_TRUE(prefs->GetChainsConfig().IsPartCompleted(L"launcher"));
  // The snapshot is a copy of its own.
  EXPECT_EQ(snapshot->GetConnectionsLimit(), 33);
}

TEST_F(PreferencesModelTest, CustomerSupportLink) {
  // The lock is held just for the call, and the result is returned by value, so it can be used
  // after the release.
  const auto link = [](std::int32_t kind) { return LauncherInfoSingle::GetLocked()->GetCustomerSupportLink(kind); };
  for (std::int32_t kind : {0, 1, 2, 3, 4}) EXPECT_FALSE(link(kind)) << kind;  // no address yet

  // Starts each address from fresh preferences and an empty log, so neither an earlier address nor
  // an earlier message counts for the next case. The language is loaded too because the link text
  // is looked up by it.
  const auto load = [this](const wchar_t* url) {
    ResetPreferences();
    log.Clear();
    Prefs()->LoadFromData(InfoPath(), String::Format(L"<info><customer_support_service_url>%s</customer_support_service_url>"
                                                     L"<lang>en</lang></info>",
                                                     url));
  };
  load(L"https://support.example/ask?a=1&amp;b=2");
  // Even with an address loaded, only kinds 1 to 3 yield a link.
  for (std::int32_t kind : {0, 4}) EXPECT_FALSE(link(kind)) << kind;
  for (std::int32_t kind : {1, 2, 3}) {
    ASSERT_TRUE(link(kind)) << kind;
    EXPECT_EQ(*link(kind), String::Format(L"<a class=\"customer_support_link\" href=\"javascript: void(0);\" "
                                          L"onclick=\"cmd_onNavigate('https://support.example/ask?a=1\\u0026b=2')\">%s</a>",
                                          qx::utils::LocalizedResources::Instance().GetText(L"CUSTOMER_SUPPORT_LINK_TEXT",
                                                                                            L"en", L"en")));
  }

  // An address that could leave the quotes is escaped, one that is no web address is refused.
  load(L"http://x/');alert(1);//\"&gt;&lt;b&gt;");
  ASSERT_TRUE(link(1));
  EXPECT_NE(link(1)->find(L"cmd_onNavigate('http://x/\\u0027\\u0029;alert\\u00281\\u0029;//\\u0022\\u003e\\u003cb\\u003e')"),
            std::wstring::npos);
  const struct {
    const wchar_t* url;
    // The scheme is matched without regard to case, but "HTTPS:" alone is not enough.
    bool shown;
  } addresses[] = {{L"javascript:alert(1)", false}, {L"file:///etc/passwd", false}, {L"HTTPS:", false},
                   {L"HTTPS://X/", true}, {L" http://x/ ", true}};  // the reader trims
  for (const auto& a : addresses) {
    load(a.url);
    EXPECT_EQ(link(1).has_value(), a.shown) << String(a.url).ToUtf8();
    // A refused address is logged once per call, and link(1) runs once per round.
    EXPECT_EQ(log.Count(1, L"Customer support link is not an http(s) address"), a.shown ? 0u : 1u);
  }
}

TEST_F(PreferencesModelTest, LockedQueries) {
  {
    auto prefs = Prefs();
    // The preference "hd" picks the supported chain hd1, which the checks below depend on.
    prefs->GetChainsConfig().SelectInitialChain({L"sd1", L"hd1"}, L"hd");
    prefs->SetLang(L"de");
  }
  const String work = qx::utils::PathVariables::Instance().GetPatchWorkPath();
  // A language dependent part gets the language as a suffix, here content plus _de; client has
  // none.
  EXPECT_EQ(Content::GetPartFolder(L"content"), work + L"/content_de/");
  EXPECT_EQ(Content::GetPartFolder(L"client"), work + L"/client/");
  EXPECT_EQ(Content::GetPartFolder(L"locale"), work + L"/locale/");  // not in the selected chain
  EXPECT_TRUE(Content::IsStatsPart(L"client"));
  EXPECT_TRUE(Content::IsSystemPart(L"launcher"));
  EXPECT_TRUE(Content::IsLangDependentPart(L"content"));
  EXPECT_FALSE(Content::IsLangDependentPart(L"locale"));
  // The list still names locale although IsLangDependentPart() has just denied it, so the two are
  // not interchangeable.
  EXPECT_EQ(Content::GetLangDependentParts(), (Content::StringList{L"content", L"locale"}));
  EXPECT_EQ(Content::GetSupportedChainNamesLocked(), (Content::StringList{L"sd1", L"hd1"}));

  String chain = L"hd1";
  // The argument is rewritten in place, from chain name to part name. An unsupported name is left
  // untouched, so the caller gets no other sign of failure.
  Content::GetPartForTarget(chain);
  EXPECT_EQ(chain, L"hdcontent");
  chain = L"sd1";
  Content::GetPartForTarget(chain);
  EXPECT_EQ(chain, L"content");
  chain = L"f0";  // not supported: no target
  Content::GetPartForTarget(chain);
  EXPECT_EQ(chain, L"f0");

  EXPECT_EQ(Content::GetTargetOfChain(), L"hd");
  Chains().SetPreferredChain(L"sd1", false, true);
  // The target follows the preferred chain at once, while the selected chain stays hd1.
  EXPECT_EQ(Content::GetTargetOfChain(), L"sd");
  EXPECT_EQ(Chains().GetSelectedChainName(), L"hd1");
}

// What a caller takes under the lock is its own: kept by reference past the lock, it
// still reads what it read, whatever the next holder writes. A getter that handed out
// a view of the stored text would show the newer text here.
TEST_F(PreferencesModelTest, TextGettersHandOutCopies) {
  {
    auto prefs = Prefs();
    prefs->SetLang(L"ru");
    prefs->SetInstallMode(L"full");
  }
  // The handle is a temporary and releases the lock at the end of this statement. Binding the
  // returned text to a const reference keeps the copy alive until the end of the test.
  const auto& lang = Prefs()->GetLang();
  const auto& installMode = Prefs()->GetInstallMode();
  {
    auto prefs = Prefs();
    prefs->SetLang(L"de");
    // The short text above may be overwritten in place, this one needs new storage. A view of the
    // stored text would go wrong in either case.
    prefs->SetInstallMode(L"something much longer than the old text, so that its storage moves");
  }
  EXPECT_EQ(lang, L"ru");
  EXPECT_EQ(installMode, L"full");
}

class PreferencesLockTest : public qx::test::PreferencesTest {};

TEST_F(PreferencesLockTest, RecursiveForItsHolderExclusiveForOthers) {
  auto outer = LauncherInfoSingle::GetLocked();
  {
    auto inner = LauncherInfoSingle::GetLocked();  // does not block
    // Both handles lead to the same object, not to a copy per lock.
    EXPECT_EQ(&*inner, &*outer);
  }

  // Atomic because both threads touch the flags without holding the lock together.
  std::atomic<bool> trying{false};
  std::atomic<bool> entered{false};
  std::thread other([&] {
    // Set before the lock is requested. It proves that the thread is running, not that it is
    // already waiting.
    trying = true;
    auto handle = LauncherInfoSingle::GetLocked();
    entered = true;
  });
  // Once the other thread is on its way to the lock, it must not get in while we hold it.
  EXPECT_TRUE(qx::test::WaitFor([&] { return trying.load(); }));
  // Expects the wait to run out. A slow thread can only hide a broken lock here, it cannot make a
  // correct one fail.
  EXPECT_FALSE(qx::test::WaitFor([&] { return entered.load(); }, std::chrono::milliseconds(50)));
  { auto moved = std::move(outer); }  // a moved handle releases once
  // Must come after the handle is released: joining while still holding the lock would wait
  // forever for a thread that waits for us.
  other.join();
  EXPECT_TRUE(entered);
}

class LaunchCountTest : public qx::test::PreferencesTest {};

TEST_F(LaunchCountTest, RegistryValueIsCappedAndOtherwiseOne) {
  const qx::platform::RegistryStore store;
  // The store takes a path that includes the root key, whereas RegistryKey::Open() below is given
  // the same key without it.
  const std::wstring key = std::wstring(L"HKEY_CURRENT_USER\\") + qx::utils::kLaunchCountKey;
  const struct {
    const char* name;
    // An empty optional stands for a value that is absent from the registry.
    std::optional<qx::platform::RegistryValue> value;
    // Counts above 10000 are cut to 10000, also 0x80000000, which would be negative as a signed
    // number. A stored 0 stays 0, but a missing or five byte value gives 1. Four bytes of another
    // type are read with the lowest byte first: 7 + 1 * 256 = 263.
    std::int32_t count;
  } cases[] = {
      {"25", qx::platform::RegistryValue::FromDword(25), 25},
      {"10000", qx::platform::RegistryValue::FromDword(10000), 10000},
      {"10001", qx::platform::RegistryValue::FromDword(10001), 10000},
      {"0x80000000", qx::platform::RegistryValue::FromDword(0x80000000u), 10000},
      {"0xFFFFFFFF", qx::platform::RegistryValue::FromDword(0xFFFFFFFFu), 10000},
      {"0", qx::platform::RegistryValue::FromDword(0), 0},
      {"missing", std::nullopt, 1},
      {"four bytes of another type", qx::platform::RegistryValue{qx::platform::kRegBinary, {7, 1, 0, 0}}, 263},
      {"too long", qx::platform::RegistryValue{qx::platform::kRegBinary, {7, 0, 0, 0, 0}}, 1},
  };
  for (const auto& c : cases) {
    // Removes what the previous row wrote; otherwise the "missing" row would read an old count.
    store.DeleteValue(key, qx::utils::kLaunchCountValue);
    if (c.value) {
      ASSERT_TRUE(store.SetValue(key, qx::utils::kLaunchCountValue, *c.value)) << c.name;
    }
    EXPECT_EQ(qx::utils::ReadLaunchCount(), c.count) << c.name;
  }
}

TEST_F(LaunchCountTest, SaveWritesTheCounter) {
  Prefs()->SetLaunchCount(17);
  // Saving to the file also writes the counter to the registry, which is where the rest of the
  // test looks for it.
  Prefs()->Save(InfoPath());
  qx::utils::RegistryKey key;
  std::uint32_t count = 0;
  // Zero means success. The assertion stops the test because the queries below need an open key.
  ASSERT_EQ(qx::utils::RegistryKey::Open(qx::utils::kLaunchCountKey, key), 0u);
  ASSERT_EQ(key.QueryDword(qx::utils::kLaunchCountValue, count), 0u);
  EXPECT_EQ(count, 17u);
  qx::platform::RegistryValue value;
  // The raw value is read as well to pin down the stored type, since reading the count back would
  // accept four bytes of another type too.
  ASSERT_EQ(key.QueryValue(qx::utils::kLaunchCountValue, value), 0u);
  EXPECT_EQ(value.type, qx::platform::kRegDword);
}

}  // namespace
