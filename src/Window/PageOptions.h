#pragma once
// The values of the page's options dialog (the options command), each read
// from its field and checked. A field that is missing, or whose text is not a
// value the setting can take, stays empty and is logged; the options command
// changes only the settings whose values are here.
#include <cstdint>
#include <functional>
#include <optional>

#include "Base/qxString.h"

namespace qx::http {
struct PostCmd;
}

struct PageOptions {
  // The largest typed limit the dialog accepts: 999999 KB/s.
  static constexpr std::uint32_t kMaxSpeedLimit = 999999u * 1024u;

  std::optional<std::uint32_t> downloadingSpeedLimit;  // bytes per second, 0 for none
  std::optional<std::int32_t> windowScaling;           // zoom step 0 to 5
  std::optional<std::int32_t> seedingMode;             // 1 "ENABLE", 0 otherwise
  std::optional<std::int32_t> autoUpdateType;          // 2 "ENABLE" (install), 1 otherwise
  std::optional<std::int32_t> torrentPort;             // 1 to 65535
  std::optional<qx::String> lang;                      // a language the launcher has
  std::optional<qx::String> content;                   // present and not "undefined"

  // isLanguage tells whether a code names a language of the launcher.
  static PageOptions Read(const qx::http::PostCmd& command,
                          const std::function<bool(const qx::String& code)>& isLanguage);
};
