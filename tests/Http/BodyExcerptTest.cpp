// What of a reply body reaches the log.
#include "Http/qxBodyExcerpt.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using qx::http::BodyExcerpt;
using qx::http::kBodyExcerptBytes;

TEST(BodyExcerptTest, ShowsTheBeginningOfALongBody) {
  const std::string fits(kBodyExcerptBytes, 'a');
  const std::string huge(1024 * 1024, 'b');
  // "é" is two bytes; placed across the cut it must not be split.
  const std::string split = std::string(kBodyExcerptBytes - 1, 'c') + "\xC3\xA9" + "tail";
  const struct {
    const char* name;
    std::string body;
    std::string expected;
  } cases[] = {
      {"empty", "", ""},
      {"short", "<html>maintenance</html>", "<html>maintenance</html>"},
      {"exactly the excerpt", fits, fits},
      {"huge", huge, std::string(kBodyExcerptBytes, 'b') + " ... (1048576 bytes in all)"},
      {"a sequence across the cut", split,
       std::string(kBodyExcerptBytes - 1, 'c') + " ... (" + std::to_string(split.size()) + " bytes in all)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(BodyExcerpt(c.body) == c.expected);
  }
}

}  // namespace
