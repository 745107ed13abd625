#include "Actions/Run/qxAlertFamilies.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "Http/qxHttpException.h"
#include "Platform/Errors.h"

namespace {

using namespace qx;

TEST(AlertFamiliesTest, NamesAndDetails) {
  const boost::system::error_code diskFull(112, boost::system::system_category());
  struct Row {
    std::function<std::unique_ptr<Alert>()> make;
    const wchar_t* name;
    const wchar_t* detail;
    int category;
  };
  const Row rows[] = {
      {[] { return std::make_unique<file_create_error>(1, L"/g/a.pkg", 5u); }, L"create file error",
       L"name=\"/g/a.pkg\" sys_error=\"5\"", 1},
      {[] { return std::make_unique<http_request_send_error>(1, L"http://h/u", http::INET_VERB_POST); },
       L"http request send error", L"verb=\"POST\" url=\"http://h/u\"", 1},
      {[] { return std::make_unique<http_request_timeout>(1, L"http://h/u", http::INET_VERB_HEAD); },
       L"http request timed out", L"verb=\"HEAD\" url=\"http://h/u\"", 1},
      {[] { return std::make_unique<http_request_timeout>(1, L"http://h/u", http::INET_VERB_GET); },
       L"http request timed out", L"verb=\"GET\" url=\"http://h/u\"", 1},
      {[] { return std::make_unique<http_request_timeout>(1, L"u", static_cast<http::INET_VERB>(7)); },
       L"http request timed out", L"verb=\"GET\" url=\"u\"", 1},
      {[] { return std::make_unique<http_request_complete_alert>(1, L"u", http::INET_VERB_GET, L"127.0.0.1:80", 3, 10u); },
       L"http request has completed", L"verb=\"GET\" url=\"u\"", 4},
      {[] { return std::make_unique<http_request_error>(1, L"u", http::INET_VERB_GET, 22, L"HTTP error", 404); },
       L"http request error", L"verb=\"GET\" url=\"u\" status_code=\"404\" error=(22)\"HTTP error\"", 1},
      {[] { return std::make_unique<install_patch_bindiff_started_alert>(); }, L"applying bin-diffs has started",
       L"name=\"\"", 4},
      {[] { return std::make_unique<install_patch_bindiff_complete_alert>(); }, L"applying bin-diffs has completed",
       L"name=\"\"", 4},
      {[] { return std::make_unique<install_patch_updaters_started_alert>(); }, L"applying updaters has started",
       L"name=\"\"", 4},
      {[] { return std::make_unique<install_patch_bindiff_not_enough_space_error>(1, L"f", L"Disk full"); },
       L"Disk full", L"name=\"f\"", 1},
      {[] { return std::make_unique<install_patch_bindiff_init_error>(1, L"cannot load"); },
       L"bin-diff library initialization error", L"cannot load", 1},
      {[] { return std::make_unique<install_patch_bindiff_format_error>(1, L"f"); }, L"invalid file name format.",
       L"name=\"f\"", 1},
      {[] { return std::make_unique<install_patch_bindiff_checksum_error>(1, L"f"); }, L"invalid file check sum.",
       L"name=\"f\"", 1},
      {[] { return std::make_unique<install_patch_bindiff_apply_error>(1, L"f", L"Unknown error"); },
       L"Unknown error", L"name=\"f\"", 1},
      {[] { return std::make_unique<install_patch_bindiff_apply_error_noskip>(1, L"f", L"bad"); }, L"bad",
       L"name=\"f\"", 1},
      {[] { return std::make_unique<install_patch_bindiff_mark_integrity_error>(1, L"client"); },
       L"bindiff applying failed, can not mark content for integrity", L"client", 1},
      {[] { return std::make_unique<ptp_complete_alert>(1, L"t", 10, 2); }, L"torrent has completed", L"name=\"t\"", 4},
      {[] { return std::make_unique<ptp_renamed_alert>(1, L"t"); }, L"torrent has been renamed", L"name=\"t\"", 4},
      {[] { return std::make_unique<ptp_moved_alert>(1, L"t"); }, L"torrent has moved", L"name=\"t\"", 4},
      {[&] { return std::make_unique<ptp_error>(1, L"session", L"start failed", diskFull); }, L"torrent error",
       L"what=\"session\" msg=\"start failed\"", 1},
      {[&] { return std::make_unique<ptp_move_error>(1, L"a", L"b", diskFull); }, L"move torrent error",
       L"what=\"a\" msg=\"b\"", 1},
      {[&] { return std::make_unique<ptp_rename_error>(1, L"a", L"b", diskFull); }, L"move torrent error",
       L"what=\"a\" msg=\"b\"", 1},
      {[] { return std::make_unique<unpack_complete_alert>(1, L"p.qxpkg"); }, L"install has completed",
       L"name=\"p.qxpkg\"", 4},
      {[] { return std::make_unique<unpack_extractor_error>(3, 1, L"p.qxpkg"); }, L"open patch error",
       L"name=\"p.qxpkg\"", 1},
      {[] { return std::make_unique<unpack_file_extract_error>(3, 1, L"p", L"a.bin", L"/g/a.bin", L"CRC failed"); },
       L"extract file error: CRC failed", L"name=\"p\" file=\"a.bin\" to=\"/g/a.bin\"", 1},
      {[] { return std::make_unique<updater_complete_alert>(1, L"u"); }, L"updater has finished", L"name=\"u\"", 4},
      {[] { return std::make_unique<updater_load_error>(1, L"u"); }, L"load updater error", L"name=\"u\"", 1},
      {[] { return std::make_unique<updater_inner_error>(1, L"u", L"what", L"msg"); }, L"updater's inner error",
       L"name=\"u\" (what : msg)", 1},
      {[] { return std::make_unique<http::http_exception>(L"bad answer"); }, L"http request error", L"bad answer", 1},
  };
  for (const Row& row : rows) {
    const std::unique_ptr<Alert> alert = row.make();
    const std::unique_ptr<Alert> clone = alert->Clone();
    EXPECT_STREQ(alert->GetName(), row.name);
    EXPECT_EQ(alert->GetDetail(), row.detail) << row.name;
    EXPECT_EQ(alert->GetCategory(), row.category) << row.name;
    // A clone is of the same class and prints the same.
    const Alert& original = *alert;
    const Alert& copy = *clone;
    EXPECT_EQ(typeid(copy), typeid(original)) << row.name;
    EXPECT_STREQ(clone->GetName(), row.name);
    EXPECT_EQ(clone->GetDetail(), row.detail);
  }
}

TEST(AlertFamiliesTest, TorrentErrorsKeepTheLibraryErrorAndTheirClass) {
  const ptp_rename_error rename(1, L"a", L"b", boost::system::error_code(112, boost::system::system_category()));
  const std::unique_ptr<Alert> clone = rename.Clone();
  EXPECT_NE(dynamic_cast<ptp_rename_error*>(clone.get()), nullptr);
  EXPECT_EQ(dynamic_cast<ptp_move_error*>(clone.get()), nullptr);
  const auto* error = dynamic_cast<ptp_error*>(clone.get());
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->GetErrorValue(), 112);
  EXPECT_EQ(error->GetErrorCategory(), &boost::system::system_category());
  EXPECT_EQ(ptp_error(0, L"", L"", boost::system::error_code()).GetErrorCategory(), nullptr);
}

TEST(AlertFamiliesTest, DiskFullIsASystemError) {
  const file_disk_full_error full(112);
  const std::unique_ptr<Alert> clone = full.Clone();
  EXPECT_NE(dynamic_cast<file_disk_full_error*>(clone.get()), nullptr);
  EXPECT_STREQ(clone->GetName(), L"system error");
  EXPECT_EQ(clone->GetCategory(), 1);
  EXPECT_EQ(full.GetDetail(), String::Format(L"(0x70)\"%s\"", full.GetMessage()));
  EXPECT_FALSE(full.GetMessage().empty());
  EXPECT_FALSE(file_disk_full_error(0x80070070).GetMessage().empty());
}

}  // namespace
