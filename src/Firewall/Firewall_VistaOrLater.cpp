/*
 * Adds, finds, removes and switches firewall rules held in a FirewallStore. bind has to succeed
 * first: without a store, an operation that needs the list fails with E_FAIL. Each such operation
 * loads the file again, works on the fresh list and saves after every change, so it also sees what
 * was written to the file in between. Failures go to the shared FirewallErrorReporter as well as
 * to the caller.
 */
#include "Base/qxUniqueNames.h"
#include "Firewall/FirewallKernel.h"

namespace qx::impl {
namespace {

void Report(const wchar_t* text, HRESULT code) { FirewallErrorReporter::Instance().report(text, code); }

}  // namespace

Firewall_VistaOrLater::Firewall_VistaOrLater(std::wstring storePath) : pvt_storePath(std::move(storePath)) {}

Firewall_VistaOrLater::~Firewall_VistaOrLater() { unbind(); }

HRESULT Firewall_VistaOrLater::bind() {
  pvt_policy = std::make_unique<FirewallStore>(pvt_storePath);
  const HRESULT result = pvt_policy->Load();
  if (Failed(result)) {
    Report(L"NetFwPolicy2::get_Rules failed", result);
    // A store that did not load is dropped, so a failed bind also ends an earlier binding.
    unbind();
    return result;
  }
  return S_OK;
}

void Firewall_VistaOrLater::unbind() { pvt_policy.reset(); }

// Load replaces the list, so references and iterators to rules taken before this call must not be
// used after it.
HRESULT Firewall_VistaOrLater::pvt_GetRulesForWalk() {
  const HRESULT result = pvt_policy ? pvt_policy->Load() : E_FAIL;
  if (Failed(result)) Report(L"for_each_com_item get__NewEnum failed", result);
  return result;
}

HRESULT Firewall_VistaOrLater::addRule(const FirewallRule& rule) {
  HRESULT result = pvt_policy ? pvt_policy->Load() : E_FAIL;
  if (!Failed(result)) {
    // The rule is appended without a look for an equal one. To avoid duplicates, remove the
    // matches first, as RunOpenPortsOperation does.
    pvt_policy->Rules().push_back(rule);
    result = pvt_policy->Save();
  }
  if (Failed(result)) Report(L"INetFwRules::Add failed", result);
  return result;
}

HRESULT Firewall_VistaOrLater::hasRule(const FirewallRule& rule, RuleMatchMask mask, bool& found) {
  found = false;
  // An empty mask compares nothing, so the answer is yes even without a store. removeRules and
  // setRulesEnabled do nothing for it.
  if (mask == 0) {
    found = true;
    return S_OK;
  }
  const HRESULT result = pvt_GetRulesForWalk();
  if (Failed(result)) return result;
  found = findMatch(pvt_policy->Rules(), rule, mask);
  return S_OK;
}

HRESULT Firewall_VistaOrLater::removeRules(const FirewallRule& rule, RuleMatchMask mask) {
  if (mask == 0) return S_OK;
  const HRESULT result = pvt_GetRulesForWalk();
  if (Failed(result)) return result;
  std::list<FirewallRule>& rules = pvt_policy->Rules();
  return gatherMatchedAndProcess(rules, rule, mask, [&](std::list<FirewallRule>::iterator item) {
    // Rules are removed by name, and names need not be unique: the rule gets one of
    // its own first.
    const String name = String::Format(L"qx%s", qx::utils::MakeKillmeName());
    item->name = name;
    HRESULT step = pvt_policy->Save();
    if (Failed(step)) {
      Report(L"INetFwRule::put_Name failed", step);
      return step;
    }
    // Erasing from a std::list leaves the iterators to other rules valid. If the save after it
    // fails, the file may still hold the rule under its new name.
    rules.erase(item);
    step = pvt_policy->Save();
    if (Failed(step)) Report(L"INetFwRules::Remove failed", step);
    return step;
  });
}

HRESULT Firewall_VistaOrLater::setRulesEnabled(const FirewallRule& rule, RuleMatchMask mask, bool enabled) {
  if (mask == 0) return S_OK;
  const HRESULT result = pvt_GetRulesForWalk();
  if (Failed(result)) return result;
  return gatherMatchedAndProcess(pvt_policy->Rules(), rule, mask, [&](std::list<FirewallRule>::iterator item) {
    item->enabled = enabled;
    // One save per rule: rules saved before a failure stay changed in the file.
    const HRESULT saved = pvt_policy->Save();
    if (Failed(saved)) Report(L"INetFwRule::put_Enabled failed", saved);
    return saved;
  });
}

}  // namespace qx::impl
