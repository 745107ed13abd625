#pragma once
// The firewall as one of its two variants sees it: the older one keeps a list of
// authorized programs, the newer one a list of rules. Both live in the launcher's rule
// store (FirewallStore.h). Every operation returns an HRESULT (negative: failure)
// and reports each failure once, where it happens, through the error reporter.
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "Base/qxHResult.h"
#include "Firewall/FirewallErrorReporter.h"
#include "Firewall/FirewallRule.h"
#include "Firewall/FirewallStore.h"

namespace qx::impl {

// Program paths are compared lower-cased, as the firewall compares them.
bool SameProgramPath(const String& a, const String& b);

// Whether an entry matches the rule on every field the mask selects. The older
// firewall's entries have no protocol, action, direction or group: those tests
// always match. Paths are compared lower-cased, names and groups exactly.
bool matchRule(const FirewallRule& rule, RuleMatchMask mask, const AuthorizedApplication& item);
bool matchRule(const FirewallRule& rule, RuleMatchMask mask, const FirewallRule& item);

class FirewallKernel {
 public:
  virtual ~FirewallKernel() = default;

  // Opens the rule store; unbind lets it go.
  virtual HRESULT bind() = 0;
  virtual void unbind() = 0;
  virtual HRESULT addRule(const FirewallRule& rule) = 0;
  // A mask of 0 finds without looking.
  virtual HRESULT hasRule(const FirewallRule& rule, RuleMatchMask mask, bool& found) = 0;
  virtual HRESULT removeRules(const FirewallRule& rule, RuleMatchMask mask) = 0;
  virtual HRESULT setRulesEnabled(const FirewallRule& rule, RuleMatchMask mask, bool enabled) = 0;

 protected:
  // Collects every matching item first, then hands each to the processor in list
  // order; the first failure is returned and the items after it stay untouched.
  // Finding none is no failure, and nothing is reported for it: the reporter says
  // errors only. A mask of 0 does nothing.
  template <class Item, class Processor>
  static HRESULT gatherMatchedAndProcess(std::list<Item>& items, const FirewallRule& rule, RuleMatchMask mask,
                                         Processor&& processor) {
    if (mask == 0) return S_OK;
    std::vector<typename std::list<Item>::iterator> matched;
    for (auto it = items.begin(); it != items.end(); ++it) {
      if (matchRule(rule, mask, *it)) matched.push_back(it);
    }
    for (const auto& it : matched) {
      const HRESULT result = processor(it);
      if (Failed(result)) return result;
    }
    return S_OK;
  }

  template <class Item>
  static bool findMatch(const std::list<Item>& items, const FirewallRule& rule, RuleMatchMask mask) {
    for (const Item& item : items) {
      if (matchRule(rule, mask, item)) return true;
    }
    return false;
  }
};

// The older firewall: authorized programs, keyed by their path (adding a program
// that is listed replaces its entry). Uses the rule's name, path and enabled state.
class Firewall_XP : public FirewallKernel {
 public:
  explicit Firewall_XP(std::wstring storePath);
  ~Firewall_XP() override;

  HRESULT bind() override;
  void unbind() override;
  HRESULT addRule(const FirewallRule& rule) override;
  HRESULT hasRule(const FirewallRule& rule, RuleMatchMask mask, bool& found) override;
  HRESULT removeRules(const FirewallRule& rule, RuleMatchMask mask) override;
  HRESULT setRulesEnabled(const FirewallRule& rule, RuleMatchMask mask, bool enabled) override;

 private:
  // The current list of authorized programs, read afresh from the store.
  HRESULT pvt_GetAuthorizedApplications();

  std::wstring pvt_storePath;
  std::unique_ptr<FirewallStore> pvt_profile;
};

// The newer firewall: a list of rules, several of which may share a name.
class Firewall_VistaOrLater : public FirewallKernel {
 public:
  explicit Firewall_VistaOrLater(std::wstring storePath);
  ~Firewall_VistaOrLater() override;

  HRESULT bind() override;
  void unbind() override;
  HRESULT addRule(const FirewallRule& rule) override;
  HRESULT hasRule(const FirewallRule& rule, RuleMatchMask mask, bool& found) override;
  HRESULT removeRules(const FirewallRule& rule, RuleMatchMask mask) override;
  HRESULT setRulesEnabled(const FirewallRule& rule, RuleMatchMask mask, bool enabled) override;

 private:
  // The rule list as the store holds it now, for a walk over it.
  HRESULT pvt_GetRulesForWalk();

  std::wstring pvt_storePath;
  std::unique_ptr<FirewallStore> pvt_policy;
};

}  // namespace qx::impl
