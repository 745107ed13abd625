// The text for a disk without room: the amount in KB below 1 MiB, in MB below 1 GiB,
// in GB from there, always the whole amount, with two decimals; and the failures
// that say the disk is full.
#include "Actions/Run/DiskSpaceText.h"

#include <gtest/gtest.h>

#include <memory>

#include "Actions/Run/PageState.h"
#include "Actions/Run/qxAlertFamilies.h"
#include "Config/PreferencesTestSupport.h"
#include "Platform/Errors.h"
#include "Platform/Text.h"

namespace {

using qx::String;

class DiskSpaceTextTest : public qx::test::LauncherFolderTest {};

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

// A file's error and a torrent's say a full disk by its system number (a file size
// limit reached counts too); other numbers, other categories and other failures do not.
TEST(DiskFullFailureTest, OnlyTheDiskFullNumbersOfTheSystemSayIt) {
  namespace platform = qx::platform;
  const auto system = [](std::uint32_t code) {
    return boost::system::error_code(static_cast<int>(code), boost::system::system_category());
  };
  const struct {
    const char* name;
    std::unique_ptr<qx::Alert> failure;
    bool diskFull;
  } cases[] = {
      {"file: disk full", std::make_unique<qx::SysException>(platform::ERROR_DISK_FULL, nullptr, 0, nullptr), true},
      {"file: size limit", std::make_unique<qx::SysException>(platform::ERROR_HANDLE_DISK_FULL, nullptr, 0, nullptr),
       true},
      {"file: access denied", std::make_unique<qx::SysException>(platform::ERROR_ACCESS_DENIED, nullptr, 0, nullptr),
       false},
      {"torrent: disk full", std::make_unique<qx::ptp_error>(1, L"file_error", L"", system(platform::ERROR_DISK_FULL)),
       true},
      {"torrent: another number",
       std::make_unique<qx::ptp_error>(1, L"file_error", L"", system(platform::ERROR_ACCESS_DENIED)), false},
      {"torrent: another category",
       std::make_unique<qx::ptp_error>(
           1, L"file_error", L"",
           boost::system::error_code(static_cast<int>(platform::ERROR_DISK_FULL), boost::system::generic_category())),
       false},
      {"torrent: no number", std::make_unique<qx::ptp_error>(1, L"file_error", L"", boost::system::error_code()), false},
      {"request timed out", std::make_unique<qx::http_request_timeout>(1, L"http://127.0.0.1/f", qx::http::INET_VERB_GET),
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(qx::actions::IsDiskFullFailure(*c.failure), c.diskFull);
  }
}

}  // namespace
