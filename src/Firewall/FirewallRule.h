#pragma once
// One firewall rule as the launcher describes it, and the fields an existing rule
// must match to count as the same.
#include <cstdint>

#include "Base/qxString.h"

inline constexpr std::int32_t NET_FW_IP_PROTOCOL_ANY = 256;
inline constexpr std::int32_t NET_FW_ACTION_BLOCK = 0;
inline constexpr std::int32_t NET_FW_ACTION_ALLOW = 1;
inline constexpr std::int32_t NET_FW_RULE_DIR_IN = 1;
inline constexpr std::int32_t NET_FW_RULE_DIR_OUT = 2;

struct FirewallRule {
  qx::String name;         // rule name (newer firewall) or entry name (older firewall)
  qx::String description;  // newer firewall only
  qx::String applicationName;  // full path of the program the rule is for
  qx::String grouping;         // newer firewall only
  std::int32_t protocol = NET_FW_IP_PROTOCOL_ANY;  // newer firewall only
  std::int32_t action = NET_FW_ACTION_ALLOW;       // newer firewall only
  std::int32_t direction = NET_FW_RULE_DIR_IN;     // newer firewall only
  bool enabled = true;

  bool operator==(const FirewallRule&) const = default;
};

// Which fields an existing rule must match; the tests run in bit order, and a mask
// of 0 selects none.
using RuleMatchMask = std::uint32_t;
inline constexpr RuleMatchMask MATCH_NAME = 0x01;
inline constexpr RuleMatchMask MATCH_PATH = 0x02;
inline constexpr RuleMatchMask MATCH_PROTOCOL = 0x04;
inline constexpr RuleMatchMask MATCH_ACTION = 0x08;
inline constexpr RuleMatchMask MATCH_DIRECTION = 0x10;
inline constexpr RuleMatchMask MATCH_ENABLED = 0x20;
inline constexpr RuleMatchMask MATCH_GROUPING = 0x40;
