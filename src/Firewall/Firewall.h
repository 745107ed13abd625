#pragma once
// The firewall as callers use it: construct, bind, add, disable or remove rules,
// destroy. It picks the firewall variant of the running system and refuses work
// while it is not bound. It belongs to the thread that made it.
#include <memory>
#include <string>

#include "Base/qxHResult.h"
#include "Firewall/FirewallRule.h"

namespace qx::impl {
class FirewallKernel;
}

// The two firewalls the launcher knows: the older one keeps authorized programs,
// the newer one rules with a direction and an action.
enum class FirewallKind { XP, VistaOrLater };

// The kind of the running system (qx::utils::IsVistaOrLater).
FirewallKind CurrentFirewallKind();

class Firewall {
 public:
  // The running system's kind over the launcher's rule store.
  Firewall();
  Firewall(FirewallKind kind, std::wstring storePath);
  ~Firewall();
  Firewall(const Firewall&) = delete;
  Firewall& operator=(const Firewall&) = delete;

  // Already bound: 0 at once. Else the kernel's bind, which binds when not negative.
  qx::HRESULT bind();
  void unbind();
  bool isBound() const { return pvt_bound; }

  // Unbound, each reports "Firewall::<name> failed, instance not bound" and returns E_FAIL.
  qx::HRESULT addRule(const FirewallRule& rule);
  qx::HRESULT removeRules(const FirewallRule& rule, RuleMatchMask mask);
  qx::HRESULT setRulesEnabled(const FirewallRule& rule, RuleMatchMask mask, bool enabled);

 private:
  bool pvt_bound = false;
  std::unique_ptr<qx::impl::FirewallKernel> pvt_kernel;
};
