#pragma once
// A reply body shown in the log: its beginning only, so that a huge or endless
// answer cannot fill the log.
#include <cstddef>
#include <string>
#include <string_view>

namespace qx::http {

// Bytes of a body the log shows at most.
constexpr std::size_t kBodyExcerptBytes = 2048;

// The body when it is short; otherwise its first kBodyExcerptBytes (never ending
// inside a UTF-8 sequence) followed by " ... (N bytes in all)".
std::string BodyExcerpt(std::string_view body);

// An error page as one log line: its first kBodyExcerptBytes up to a zero byte,
// each "\r\n" written as " | ".
std::string ErrorBodyLine(std::string_view body);

}  // namespace qx::http
