/*
 * Checks a store of registry keys and values that lives in one text file in the format of a
 * registry export. Most tests work through a fixture with a temporary folder, changing the store
 * through one object and then looking at the result through that object, a second one or the file
 * itself. Failures are told by a false return plus the last error, which is read straight after
 * the call that set it. The final test checks how environment variables choose the file's place.
 */
#include "Platform/RegistryStore.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Errors.h"
#include "Support/PasswordDatabase.h"
#include "Support/TempDir.h"

namespace {

using qx::platform::RegistryStore;
using qx::platform::RegistryValue;
using Names = std::vector<std::wstring>;

// None of this key's parents exist in a new store, so the first write has to make the whole chain.
constexpr const wchar_t* kKey = L"HKEY_CURRENT_USER\\Software\\QuorvexNet\\altv\\Launcher";

class RegistryStoreTest : public ::testing::Test {
 protected:
  // The "cfg" folder is not made by the fixture, so tests can see whether an operation created it.
  std::string StorePath() const { return (dir.Path() / "cfg" / "registry.reg").string(); }
  std::wstring ReadString(const std::wstring& key, const std::wstring& name) const {
    RegistryValue value;
    std::wstring text;
    // EXPECT rather than ASSERT, because the fatal checks can only be used in functions that
    // return nothing.
    EXPECT_TRUE(store.GetValue(key, name, value));
    EXPECT_TRUE(value.ToString(text));
    return text;
  }

  // Must stay above the store: members are initialized in the order of their declaration, and
  // StorePath() needs the folder's path.
  qx::test::TempDir dir;
  RegistryStore store{StorePath()};
};

TEST_F(RegistryStoreTest, ValuesKeepTheirTypeAndBytes) {
  ASSERT_TRUE(store.SetValue(kKey, L"launch_count", RegistryValue::FromDword(25)));
  ASSERT_TRUE(store.SetValue(kKey, L"installation_id", RegistryValue::FromString(L"ABC")));
  RegistryValue value;
  ASSERT_TRUE(store.GetValue(kKey, L"launch_count", value));
  EXPECT_EQ(value.type, qx::platform::kRegDword);
  // A number is kept as four bytes, lowest first, so 25 is 25, 0, 0, 0.
  EXPECT_EQ(value.data, (std::vector<std::uint8_t>{25, 0, 0, 0}));
  ASSERT_TRUE(store.GetValue(kKey, L"installation_id", value));
  EXPECT_EQ(value.type, qx::platform::kRegString);
  // Text is kept as UTF-16, low byte first, with its closing zero: three letters and the zero make
  // 8 bytes.
  EXPECT_EQ(value.data, (std::vector<std::uint8_t>{'A', 0, 'B', 0, 'C', 0, 0, 0}));
}

TEST_F(RegistryStoreTest, MissingKeysAndValues) {
  RegistryValue value;
  EXPECT_FALSE(store.KeyExists(kKey));
  EXPECT_EQ(qx::platform::GetLastError(), qx::platform::ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(store.GetValue(kKey, L"x", value));
  EXPECT_EQ(qx::platform::GetLastError(), qx::platform::ERROR_FILE_NOT_FOUND);
  // Reading never makes the store or its folder.
  EXPECT_FALSE(std::filesystem::exists(dir.Path() / "cfg"));

  // With the key present and the value still absent, the error is the same as for a missing key.
  ASSERT_TRUE(store.CreateKey(kKey));
  EXPECT_TRUE(store.KeyExists(kKey));
  EXPECT_FALSE(store.GetValue(kKey, L"x", value));
  EXPECT_EQ(qx::platform::GetLastError(), qx::platform::ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(store.DeleteValue(kKey, L"x"));
  // Once its backslashes are dropped this path has no name left, so it is an invalid parameter and
  // not a key that was not found.
  EXPECT_FALSE(store.KeyExists(L"\\\\"));
  EXPECT_EQ(qx::platform::GetLastError(), qx::platform::ERROR_INVALID_PARAMETER);
}

TEST_F(RegistryStoreTest, NamesIgnoreLetterCaseAndSurplusBackslashes) {
  ASSERT_TRUE(store.SetValue(kKey, L"Launch_Count", RegistryValue::FromDword(1)));
  // Every part of the key differs in letter case and a backslash trails it, yet this must change
  // the value above and not add a second one.
  ASSERT_TRUE(store.SetValue(L"hkey_current_user\\SOFTWARE\\quorvexnet\\ALTV\\launcher\\", L"LAUNCH_COUNT",
                             RegistryValue::FromDword(2)));
  RegistryValue value;
  ASSERT_TRUE(store.GetValue(L"\\HKEY_CURRENT_USER\\\\Software\\QuorvexNet\\altv\\Launcher", L"launch_count", value));
  // The lowest byte comes first, so data[0] alone tells 2 from 1.
  EXPECT_EQ(value.data[0], 2);
  Names names;
  ASSERT_TRUE(store.ListValues(kKey, names));
  EXPECT_EQ(names, Names{L"Launch_Count"});  // the first spelling stays
}

TEST_F(RegistryStoreTest, KeysAreMadeWithTheirParentsAndDeletedWithTheirChildren) {
  ASSERT_TRUE(store.CreateKey(L"HKEY_CURRENT_USER\\Software\\QuorvexNet\\altv\\Launcher"));
  ASSERT_TRUE(store.CreateKey(L"HKEY_CURRENT_USER\\Software\\QuorvexNet\\other\\Launcher\\Deep"));
  ASSERT_TRUE(store.SetValue(L"HKEY_CURRENT_USER\\Software\\QuorvexNet\\Launcher", L"installation_id",
                             RegistryValue::FromString(L"id")));
  Names names;
  ASSERT_TRUE(store.ListSubkeys(L"HKEY_CURRENT_USER\\Software\\QuorvexNet", names));
  // Only direct children are listed, in the order they were made, not by alphabet. "other" is
  // among them although only a key further down was asked for.
  EXPECT_EQ(names, (Names{L"altv", L"other", L"Launcher"}));
  EXPECT_TRUE(store.KeyExists(L"HKEY_CURRENT_USER\\Software\\QuorvexNet\\other"));

  // The capital O matches the key made as "other", and the keys below it go too.
  ASSERT_TRUE(store.DeleteKey(L"HKEY_CURRENT_USER\\Software\\QuorvexNet\\Other"));
  EXPECT_FALSE(store.KeyExists(L"HKEY_CURRENT_USER\\Software\\QuorvexNet\\other\\Launcher\\Deep"));
  ASSERT_TRUE(store.ListSubkeys(L"HKEY_CURRENT_USER\\Software\\QuorvexNet", names));
  EXPECT_EQ(names, (Names{L"altv", L"Launcher"}));
  // A second deletion fails because the key is already gone.
  EXPECT_FALSE(store.DeleteKey(L"HKEY_CURRENT_USER\\Software\\QuorvexNet\\other"));
}

TEST_F(RegistryStoreTest, FileIsARegistryExport) {
  ASSERT_TRUE(store.SetValue(kKey, L"launch_count", RegistryValue::FromDword(0x19)));
  ASSERT_TRUE(store.SetValue(L"HKEY_CURRENT_USER\\Software\\QuorvexNet\\Launcher\\Apps\\altv", L"0A1B",
                             RegistryValue::FromString(L"/games/a \"b\" \\c")));
  // The empty name is the key's default value, which the file writes as @. This goes back to the
  // first key after another one was written, so it also shows that a new value joins its key's
  // section and not the end of the file.
  ASSERT_TRUE(store.SetValue(kKey, L"", RegistryValue::FromString(L"default")));
  // Each parent gets a section of its own even without values. Numbers are written as eight hex
  // digits, 0x19 as 00000019, and quotes and backslashes in text get a backslash in front.
  EXPECT_EQ(dir.ReadFile("cfg/registry.reg"),
            "Windows Registry Editor Version 5.00\n"
            "\n[HKEY_CURRENT_USER]\n"
            "\n[HKEY_CURRENT_USER\\Software]\n"
            "\n[HKEY_CURRENT_USER\\Software\\QuorvexNet]\n"
            "\n[HKEY_CURRENT_USER\\Software\\QuorvexNet\\altv]\n"
            "\n[HKEY_CURRENT_USER\\Software\\QuorvexNet\\altv\\Launcher]\n"
            "\"launch_count\"=dword:00000019\n"
            "@=\"default\"\n"
            "\n[HKEY_CURRENT_USER\\Software\\QuorvexNet\\Launcher]\n"
            "\n[HKEY_CURRENT_USER\\Software\\QuorvexNet\\Launcher\\Apps]\n"
            "\n[HKEY_CURRENT_USER\\Software\\QuorvexNet\\Launcher\\Apps\\altv]\n"
            "\"0A1B\"=\"/games/a \\\"b\\\" \\\\c\"\n");
  // No temporary file is left behind.
  EXPECT_FALSE(std::filesystem::exists(dir.Path() / "cfg" / "registry.reg.tmp"));
}

TEST_F(RegistryStoreTest, EveryValueSurvivesAReread) {
  // The values most likely to be bent by a text file: characters it must escape, line breaks, no
  // bytes at all, a type number without a name here, and a number of two bytes, which must not be
  // padded to four.
  const struct {
    const char* name;
    RegistryValue value;
  } cases[] = {
      {"plain text", RegistryValue::FromString(L"text")},
      {"quotes and backslashes", RegistryValue::FromString(L"a\\\"b\"\\")},
      {"non-ASCII", RegistryValue::FromString(L"Игра \u2603 \U0001F600")},
      {"line break", RegistryValue::FromString(L"two\nlines\r\n")},
      {"empty text", RegistryValue::FromString(L"")},
      {"number", RegistryValue::FromDword(0xFFFFFFFFu)},
      {"bytes", RegistryValue{qx::platform::kRegBinary, {0, 1, 0xFE}}},
      {"no bytes", RegistryValue{qx::platform::kRegBinary, {}}},
      {"other type", RegistryValue{11, {1, 2, 3, 4, 5, 6, 7, 8}}},
      {"short number", RegistryValue{qx::platform::kRegDword, {7, 0}}},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(store.SetValue(kKey, L"v", c.value)) << c.name;
    RegistryValue back;
    // A new object has to take the value from the file, so nothing remembered by the first one can
    // hide a loss in writing.
    ASSERT_TRUE(RegistryStore(StorePath()).GetValue(kKey, L"V", back)) << c.name;
    EXPECT_EQ(back.type, c.value.type) << c.name;
    EXPECT_EQ(back.data, c.value.data) << c.name;
  }
}

TEST_F(RegistryStoreTest, UnreadableLinesAreSkipped) {
  // Each bad line costs only itself. "[]" still ends key A without opening another, so "orphan"
  // belongs to no key and must not appear among A's values, and reading picks up again at key B.
  dir.WriteFile("cfg/registry.reg",
                "Windows Registry Editor Version 5.00\r\n"
                "\r\n[HKEY_CURRENT_USER\\A]\r\n"
                "\"good\"=dword:00000005\r\n"
                "\"bad number\"=dword:xyz\r\n"
                "\"unclosed=\"x\"\r\n"
                "garbage\r\n"
                "\"bad hex\"=hex:1,zz\r\n"
                "[]\r\n"
                "\"orphan\"=\"lost\"\r\n"
                "[HKEY_CURRENT_USER\\B]\r\n"
                "\"text\"=\"t\"\r\n");
  Names names;
  ASSERT_TRUE(store.ListValues(L"HKEY_CURRENT_USER\\A", names));
  EXPECT_EQ(names, Names{L"good"});
  EXPECT_EQ(ReadString(L"HKEY_CURRENT_USER\\B", L"text"), L"t");
}

// Every change rewrites a file that holds all values, so two writers that both started from the
// same old content would drop one of the changes.
TEST_F(RegistryStoreTest, ThreadsChangingTheStoreLoseNothing) {
  constexpr int kThreads = 4;
  constexpr int kValues = 25;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([this, t] {
      // Each thread has its own store object, as separate processes would.
      const RegistryStore own(StorePath());
      for (int i = 0; i < kValues; ++i) {
        // Thread and counter make each name unique, so 4 threads with 25 values each must leave
        // exactly 100. The result of the call is not checked here; a lost write shows in that
        // count.
        own.SetValue(kKey, L"v" + std::to_wstring(t) + L"_" + std::to_wstring(i), RegistryValue::FromDword(i));
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  Names names;
  // The fixture's own object made none of these changes, so it must see what the others wrote.
  ASSERT_TRUE(store.ListValues(kKey, names));
  EXPECT_EQ(names.size(), static_cast<std::size_t>(kThreads * kValues));
}

TEST_F(RegistryStoreTest, ALeftoverTemporaryIsRemovedButNeverALink) {
  namespace fs = std::filesystem;
  EXPECT_EQ(store.RemoveStaleTemporary(), "");
  EXPECT_FALSE(fs::exists(dir.Path() / "cfg"));  // no folder made for a store never written
  // A real write makes the folder, which the temporary files below need.
  ASSERT_TRUE(store.SetValue(kKey, L"V", RegistryValue::FromDword(7)));
  const std::string temp = StorePath() + ".tmp";
  // The order matters: the first case leaves nothing behind for the second, and the link comes
  // last because it is expected to stay.
  const struct {
    const char* name;
    bool link;
    std::string removed;
  } cases[] = {{"plain file", false, temp}, {"nothing there", false, ""}, {"a link", true, ""}};
  const std::wstring target = dir.WriteFile("target", "kept");
  for (const auto& c : cases) {
    if (c.link) fs::create_symlink(target, temp);
    if (!c.link && !c.removed.empty()) dir.WriteFile("cfg/registry.reg.tmp", "torn");
    EXPECT_EQ(store.RemoveStaleTemporary(), c.removed) << c.name;
    // symlink_status looks at the link itself, where a plain exists would follow it to the target.
    EXPECT_EQ(fs::exists(fs::symlink_status(temp)), c.link) << c.name;
  }
  // The link's target must not have been emptied or deleted through the link either.
  EXPECT_EQ(dir.ReadFile("target"), "kept");
}

TEST(RegistryStoreLocationTest, EnvironmentChoosesTheFile) {
  const char* names[] = {"QX_REGISTRY_FILE", "XDG_CONFIG_HOME", "HOME"};
  // An optional keeps a variable that was not set apart from one that was set to an empty text, so
  // both can be put back as they were.
  std::vector<std::optional<std::string>> saved;
  for (const char* name : names) {
    const char* value = std::getenv(name);
    // The text is copied because the pointer from getenv may not outlive the changes made below.
    saved.push_back(value ? std::optional<std::string>(value) : std::nullopt);
  }
  // A null value removes the variable, which is a case of its own next to the empty text.
  const auto set = [](const char* name, const char* value) {
    if (value) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  };
  // The first usable entry wins: the file named outright, then an absolute configuration folder,
  // then .config under HOME, then .config under the home in the password database. An empty text
  // counts as not set.
  const struct {
    const char* file;
    const char* config;
    const char* home;
    std::string path;
  } cases[] = {
      {"/x/store.reg", "/cfg", "/home/u", "/x/store.reg"},
      {nullptr, "/cfg", "/home/u", "/cfg/QuorvexNet/registry.reg"},
      {"", "/cfg", "/home/u", "/cfg/QuorvexNet/registry.reg"},
      {nullptr, nullptr, "/home/u", "/home/u/.config/QuorvexNet/registry.reg"},
      // A relative XDG_CONFIG_HOME is ignored, as the base directory rules say.
      {nullptr, "relative", "/home/u", "/home/u/.config/QuorvexNet/registry.reg"},
      // Without a usable HOME the password database tells the home, never a shared folder.
      {nullptr, nullptr, nullptr, qx::test::PasswordDatabaseHome() + "/.config/QuorvexNet/registry.reg"},
      {nullptr, "", "", qx::test::PasswordDatabaseHome() + "/.config/QuorvexNet/registry.reg"},
      {nullptr, nullptr, "relative", qx::test::PasswordDatabaseHome() + "/.config/QuorvexNet/registry.reg"},
  };
  for (const auto& c : cases) {
    set("QX_REGISTRY_FILE", c.file);
    set("XDG_CONFIG_HOME", c.config);
    set("HOME", c.home);
    EXPECT_EQ(RegistryStore::DefaultPath(), c.path);
  }
  // The environment belongs to the whole process, so later tests would see these values. The loop
  // above uses EXPECT, so a failed case does not skip this step.
  for (std::size_t i = 0; i < saved.size(); ++i) set(names[i], saved[i] ? saved[i]->c_str() : nullptr);
}

}  // namespace
