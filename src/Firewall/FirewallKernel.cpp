/*
 * Decides whether a stored entry matches a rule under a mask. Both matchRule overloads lay their
 * entry out as Fields and share Match, so the two firewall variants follow the same tests.
 */
#include "Firewall/FirewallKernel.h"

namespace qx::impl {
// Lower-cases copies, which leaves the callers' texts unchanged.
bool SameProgramPath(const String& a, const String& b) {
  String left(a);
  String right(b);
  return left.MakeLower() == right.MakeLower();
}

namespace {

// The tests in bit order; the fields an entry lacks are given as empty, and the
// tests for them always match.
struct Fields {
  // Name and path must be set, as Match reads them without a null test; the other pointers may be
  // null.
  const String* name;
  const String* path;
  const std::int32_t* protocol;
  const std::int32_t* action;
  const std::int32_t* direction;
  bool enabled;
  const String* grouping;
};

// The first selected field that differs ends the comparison. With mask 0x03 only name and path
// count, so an entry with another action still matches. A mask of 0 matches everything here, which
// is why gatherMatchedAndProcess returns before asking.
bool Match(const FirewallRule& rule, RuleMatchMask mask, const Fields& item) {
  if ((mask & MATCH_NAME) != 0 && *item.name != rule.name) return false;
  if ((mask & MATCH_PATH) != 0 && !SameProgramPath(*item.path, rule.applicationName)) return false;
  // Compared as plain numbers: NET_FW_IP_PROTOCOL_ANY in the rule matches only entries that hold
  // 256 too.
  if ((mask & MATCH_PROTOCOL) != 0 && item.protocol != nullptr && *item.protocol != rule.protocol) return false;
  if ((mask & MATCH_ACTION) != 0 && item.action != nullptr && *item.action != rule.action) return false;
  if ((mask & MATCH_DIRECTION) != 0 && item.direction != nullptr && *item.direction != rule.direction) return false;
  if ((mask & MATCH_ENABLED) != 0 && item.enabled != rule.enabled) return false;
  if ((mask & MATCH_GROUPING) != 0 && item.grouping != nullptr && *item.grouping != rule.grouping) return false;
  return true;
}

}  // namespace

bool matchRule(const FirewallRule& rule, RuleMatchMask mask, const AuthorizedApplication& item) {
  return Match(rule, mask, {&item.name, &item.processImageFileName, nullptr, nullptr, nullptr, item.enabled, nullptr});
}

bool matchRule(const FirewallRule& rule, RuleMatchMask mask, const FirewallRule& item) {
  return Match(rule, mask, {&item.name, &item.applicationName, &item.protocol, &item.action, &item.direction,
                            item.enabled, &item.grouping});
}

}  // namespace qx::impl
