/*
 * Runs a table of URL lists and seed counts through ExpandWebSeeds and compares the UTF-8 results,
 * order included, with the expected lists.
 */
#include "Torrent/WebSeedUrls.h"

#include <gtest/gtest.h>

namespace {

using qx::String;

// A count of 2 or more numbers the copies from seed=1, joined with & where the URL already has a
// query. A count of 9 gives five copies, while 1, 0 and -4 leave the URL bare. Empty URLs are
// dropped.
TEST(WebSeedUrlsTest, NumberedCopiesPerSeedCount) {
  const struct {
    std::vector<String> urls;
    std::int32_t seedCount;
    std::vector<std::string> expected;
  } cases[] = {
      {{L"http://h/v.001"}, 3, {"http://h/v.001?seed=1", "http://h/v.001?seed=2", "http://h/v.001?seed=3"}},
      {{L"http://h/v.001?k=v"}, 2, {"http://h/v.001?k=v&seed=1", "http://h/v.001?k=v&seed=2"}},
      {{L"http://h/v.001"}, 1, {"http://h/v.001"}},
      {{L"http://h/v.001"}, 0, {"http://h/v.001"}},
      {{L"http://h/v.001"}, -4, {"http://h/v.001"}},
      {{L"http://h/v"},
       9,
       {"http://h/v?seed=1", "http://h/v?seed=2", "http://h/v?seed=3", "http://h/v?seed=4", "http://h/v?seed=5"}},
      {{L"", L"http://a/v", L"", L"http://b/v"}, 1, {"http://a/v", "http://b/v"}},
      {{L"http://a/v", L"http://b/v"}, 2, {"http://a/v?seed=1", "http://a/v?seed=2", "http://b/v?seed=1", "http://b/v?seed=2"}},
      {{L"http://h/\u00e4.001"}, 1, {"http://h/\xc3\xa4.001"}},
      {{}, 3, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(qx::ptp::ExpandWebSeeds(c.urls, c.seedCount), c.expected) << c.seedCount;
  }
}

}  // namespace
