// Addresses that carry file names as they are.
#include "Http/qxUrlText.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A '%' followed by two hex digits is taken as an escape and kept; any other '%' becomes %25, as
// in "100%" and "%zz". Escapes it adds have upper-case digits.
TEST(UrlTextTest, EscapesOnlyWhatAUrlCannotHold) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"http://h/big map.qxpkg.001", "http://h/big%20map.qxpkg.001"},
      {"http://h/a%20b?x=1&y=2#f", "http://h/a%20b?x=1&y=2#f"},  // escapes and reserved characters stay
      {"http://h/100%", "http://h/100%25"},
      {"http://h/%zz", "http://h/%25zz"},
      {"http://h/d\\e\"<>^`{|}", "http://h/d%5Ce%22%3C%3E%5E%60%7B%7C%7D"},
      {"http://h/\xC3\xA9t\xC3\xA9", "http://h/%C3%A9t%C3%A9"},
      {"http://h/a\tb\x7F", "http://h/a%09b%7F"},
      {"", ""},
  };
  for (const auto& [url, expected] : cases) {
    EXPECT_EQ(qx::http::EscapeUrlText(url), expected) << url;
    // Escaping twice changes nothing more: "100%25" already holds a valid escape and stays so.
    EXPECT_EQ(qx::http::EscapeUrlText(expected), expected) << expected;
  }
}

// The whole scheme name counts, in any letter case, so "https+x" is refused. A colon makes a
// scheme even without slashes, which is why "localhost:8080/a" and a drive letter are refused too.
TEST(UrlTextTest, OnlyHttpAndHttpsSchemesAreWeb) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"http://h/a", true},
      {"HTTPS://h/a", true},
      {"hTtP://h/a", true},
      {"relative/t.torrent", true},  // no scheme: read as http
      {"t", true},
      {"/absolute/path", true},
      {"", true},
      {"gopher://127.0.0.1:6379/_SET%20owned", false},
      {"file:///etc/passwd", false},
      {"FILE:///etc/passwd", false},
      {"ftp://h/a", false},
      {"dict://h:11211/stat", false},
      {"https+x://h/a", false},
      {"localhost:8080/a", false},  // a scheme to libtorrent and to the eye
      {"C:\\Windows\\a", false},
  };
  for (const auto& [url, web] : cases) EXPECT_EQ(qx::http::HasWebScheme(url), web) << url;
}

}  // namespace
