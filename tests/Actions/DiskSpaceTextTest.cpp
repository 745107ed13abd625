// The text for a disk without room: the amount in KB below 1 MiB, in MB below 1 GiB,
// in GB from there, always the whole amount, with two decimals.
#include "Actions/DiskSpaceText.h"

#include <gtest/gtest.h>

#include "Actions/PageState.h"
#include "Config/PreferencesTestSupport.h"
#include "Platform/Text.h"

namespace {

using qx::String;

class DiskSpaceTextTest : public qx::test::PreferencesTest {};

TEST_F(DiskSpaceTextTest, TheAmountTakesTheLargestUnitItReaches) {
  const struct {
    std::uint64_t needed;
    const wchar_t* amount;
  } cases[] = {
      {150, L"0.15 KB required."},
      {1048575, L"1024.00 KB required."},
      {1048576, L"1.00 MB required."},
      {1073741823, L"1024.00 MB required."},
      {1073741824, L"1.00 GB required."},
      {1610612736, L"1.50 GB required."},
  };
  const String disk = L"/srv/";
  const String head = String::Format(ActionText(L"APP_ERROR_DISK_FULL1").c_str(), disk);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.needed);
    EXPECT_EQ(qx::platform::ToUtf8(qx::actions::NotEnoughSpaceText(disk, c.needed)),
              qx::platform::ToUtf8(head + L"<BR>" + c.amount));
  }
}

}  // namespace
