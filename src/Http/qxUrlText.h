#pragma once
// Addresses that carry file names as they are (a volume named "big map.qxpkg.001")
// must still reach the server as valid URLs.
#include <string>

namespace qx::http {

// The UTF-8 address with every byte that a URL cannot hold as it stands written as
// %XX (blanks, controls, non-ASCII bytes, "\"<>\\^`{|}", a "%" that starts no escape).
// Reserved characters and existing escapes stay, so an escaped address is unchanged.
std::string EscapeUrlText(const std::string& url);

}  // namespace qx::http
