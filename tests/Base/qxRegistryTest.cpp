/*
 * Runs registry keys against a file in a temporary folder, which the fixture names in an
 * environment variable before each test. Two key objects opened on the same path show that what
 * one writes the other reads. The steps build on each other: the lists near the end expect exactly
 * the values and subkeys made before.
 */
#include "Base/qxRegistry.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "Platform/Errors.h"
#include "Support/TempDir.h"

namespace {

using qx::String;
using qx::utils::RegistryKey;
namespace platform = qx::platform;

class RegistryKeyTest : public ::testing::Test {
 protected:
  void SetUp() override { ::setenv("QX_REGISTRY_FILE", (dir.Path() / "registry.reg").c_str(), 1); }
  // The variable would otherwise outlive the folder it points into.
  void TearDown() override { ::unsetenv("QX_REGISTRY_FILE"); }
  qx::test::TempDir dir;
};

TEST_F(RegistryKeyTest, OpenCreateAndValues) {
  RegistryKey key;
  // Nothing has been written yet, so Open reports a missing key and leaves the object unopened,
  // which the next check relies on.
  EXPECT_EQ(RegistryKey::Open(L"Software\\QuorvexNet\\Launcher", key), platform::ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(key.SetString(L"x", L"y"), platform::ERROR_INVALID_HANDLE);  // not opened
  ASSERT_EQ(RegistryKey::Create(L"Software\\QuorvexNet\\Launcher", key), 0u);
  EXPECT_EQ(key.GetPath(), L"HKEY_CURRENT_USER\\Software\\QuorvexNet\\Launcher");
  RegistryKey again;
  // A backslash at the end leads to the same key.
  EXPECT_EQ(RegistryKey::Open(L"Software\\QuorvexNet\\Launcher\\", again), 0u);

  EXPECT_EQ(key.SetString(L"installation_id", L"ABC"), 0u);
  EXPECT_EQ(key.SetDword(L"count", 5), 0u);
  String text;
  std::uint32_t number = 0;
  EXPECT_EQ(again.QueryString(L"installation_id", text), 0u);
  EXPECT_EQ(text, L"ABC");
  // The value exists but was stored as a number, so reading it as text fails by its type.
  EXPECT_EQ(again.QueryString(L"count", text), platform::ERROR_INVALID_DATA);
  EXPECT_EQ(again.QueryDword(L"count", number), 0u);
  EXPECT_EQ(number, 5u);
  // A four-byte buffer takes the first bytes of a short value and refuses a long one.
  EXPECT_EQ(again.SetString(L"short", L"a"), 0u);   // 'a', 0, 0, 0
  EXPECT_EQ(again.QueryDword(L"short", number), 0u);
  EXPECT_EQ(number, 0x61u);
  // ABC with its closing zero takes four units of two bytes, and eight bytes do not fit into four.
  EXPECT_EQ(again.QueryDword(L"installation_id", number), platform::ERROR_MORE_DATA);
  EXPECT_EQ(again.QueryDword(L"missing", number), platform::ERROR_FILE_NOT_FOUND);

  std::vector<String> names;
  EXPECT_EQ(again.ListValues(names), 0u);
  // The names come in the order they were written, not sorted: count would otherwise stand first.
  EXPECT_EQ(names, (std::vector<String>{L"installation_id", L"count", L"short"}));
  EXPECT_EQ(again.DeleteValue(L"count"), 0u);
  EXPECT_EQ(again.DeleteValue(L"count"), platform::ERROR_FILE_NOT_FOUND);

  RegistryKey parent;
  ASSERT_EQ(RegistryKey::Open(L"Software\\QuorvexNet", parent), 0u);
  EXPECT_EQ(parent.ListSubkeys(names), 0u);
  EXPECT_EQ(names, std::vector<String>{L"Launcher"});
}

}  // namespace
