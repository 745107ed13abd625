#pragma once
// Linux has no firewall with rules per program, so the launcher keeps its rules in a
// file of its own: the older firewall's authorized programs and the newer firewall's
// rules, each list in its own order. Nothing here touches the system's firewall.
//
// The file is UTF-8 text, one entry a line, fields separated by tabs:
//   qx-firewall-rules 1
//   app   <name> <program path> <enabled 0|1>
//   rule  <name> <description> <program path> <group> <protocol> <action> <direction> <enabled 0|1>
// A backslash, tab, line feed, carriage return or zero character inside a text is
// written as \\, \t, \n, \r or \0, so that no text can add a field or a line.
#include <list>
#include <string>

#include "Base/qxHResult.h"
#include "Base/qxString.h"
#include "Firewall/FirewallRule.h"

namespace qx::impl {

// An entry of the older firewall's list of authorized programs.
struct AuthorizedApplication {
  String name;
  String processImageFileName;
  bool enabled = true;

  bool operator==(const AuthorizedApplication&) const = default;
};

class FirewallStore {
 public:
  explicit FirewallStore(std::wstring path);

  // QX_FIREWALL_FILE when set, else "QuorvexNet/firewall.rules" in the user's
  // configuration folder (platform GetUserConfigFolder); empty when the user has none,
  // and an empty path loads and saves nothing (ERROR_PATH_NOT_FOUND).
  static std::wstring DefaultPath();

  const std::wstring& Path() const { return pvt_path; }

  // Replaces both lists with the file's; a missing file is an empty store. A file
  // that is not in the format fails with ERROR_INVALID_DATA and changes nothing; the
  // firewall error reporter is told its first bad line and what is wrong with it.
  HRESULT Load();
  // Replaces the file's content as a whole (a crash leaves the old or the new file),
  // making its folder when missing.
  HRESULT Save() const;

  std::list<AuthorizedApplication>& Applications() { return pvt_applications; }
  std::list<FirewallRule>& Rules() { return pvt_rules; }

 private:
  std::wstring pvt_path;
  std::list<AuthorizedApplication> pvt_applications;
  std::list<FirewallRule> pvt_rules;
};

}  // namespace qx::impl
