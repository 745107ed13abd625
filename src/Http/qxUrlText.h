#pragma once
// Addresses that carry file names as they are (a volume named "big map.qxpkg.001")
// must still reach the server as valid URLs.
#include <string>
#include <string_view>

namespace qx::http {

// The UTF-8 address with every byte that a URL cannot hold as it stands written as
// %XX (blanks, controls, non-ASCII bytes, "\"<>\\^`{|}", a "%" that starts no escape).
// Reserved characters and existing escapes stay, so an escaped address is unchanged.
std::string EscapeUrlText(const std::string& url);

// False for an address that begins with a scheme other than http or https (in
// any letter case): the program fetches nothing else from what a server hands
// it. An address without a scheme is read as http.
bool HasWebScheme(std::string_view url);

}  // namespace qx::http
