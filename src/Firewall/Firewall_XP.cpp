/*
 * Serves the rule operations from a list of authorized programs held in a FirewallStore. bind has
 * to succeed first; without a profile, an operation that needs the list fails with E_FAIL. Each
 * such operation reloads the file, works on the fresh list and saves after every change. An entry
 * holds only a name, a path and the enabled state, so a rule's protocol, action, direction,
 * description and grouping are not kept.
 */
#include "Firewall/FirewallKernel.h"

namespace qx::impl {
namespace {

void ReportXpFailure(const wchar_t* text, HRESULT code) { FirewallErrorReporter::Instance().report(text, code); }

}  // namespace

Firewall_XP::Firewall_XP(std::wstring storePath) : pvt_storePath(std::move(storePath)) {}

Firewall_XP::~Firewall_XP() { unbind(); }

HRESULT Firewall_XP::bind() {
  // The store is loaded in a local first, so a failed bind leaves an earlier profile in place,
  // where Firewall_VistaOrLater::bind drops it.
  auto profile = std::make_unique<FirewallStore>(pvt_storePath);
  const HRESULT result = profile->Load();
  if (Failed(result)) {
    ReportXpFailure(L"INetFwPolicy::get_CurrentProfile failed", result);
    return result;
  }
  pvt_profile = std::move(profile);
  return result;
}

void Firewall_XP::unbind() { pvt_profile.reset(); }

HRESULT Firewall_XP::pvt_GetAuthorizedApplications() {
  const HRESULT result = pvt_profile ? pvt_profile->Load() : E_FAIL;
  if (Failed(result)) ReportXpFailure(L"INetFwProfile::get_AuthorizedApplications failed", result);
  return result;
}

HRESULT Firewall_XP::addRule(const FirewallRule& rule) {
  HRESULT result = pvt_GetAuthorizedApplications();
  if (Failed(result)) return result;
  std::list<AuthorizedApplication>& applications = pvt_profile->Applications();
  const AuthorizedApplication entry{rule.name, rule.applicationName, rule.enabled};
  // The path identifies a program: the first entry with the same path is overwritten where it
  // stands, name and enabled state included. Adding a program twice therefore leaves one entry.
  auto listed = applications.begin();
  while (listed != applications.end() && !SameProgramPath(listed->processImageFileName, rule.applicationName)) ++listed;
  if (listed != applications.end()) {
    *listed = entry;
  } else {
    applications.push_back(entry);
  }
  // Save writes both of the store's lists, so the newer firewall's rules, loaded just before, stay
  // in the file.
  result = pvt_profile->Save();
  if (Failed(result)) ReportXpFailure(L"NetFwAuthorizedApplications::Add failed", result);
  return result;
}

HRESULT Firewall_XP::hasRule(const FirewallRule& rule, RuleMatchMask mask, bool& found) {
  found = false;
  // An empty mask matches anything, and the store is not even read.
  if (mask == 0) {
    found = true;
    return S_OK;
  }
  const HRESULT result = pvt_GetAuthorizedApplications();
  if (Failed(result)) return result;
  found = findMatch(pvt_profile->Applications(), rule, mask);
  return S_OK;
}

HRESULT Firewall_XP::removeRules(const FirewallRule& rule, RuleMatchMask mask) {
  if (mask == 0) return S_OK;
  const HRESULT result = pvt_GetAuthorizedApplications();
  if (Failed(result)) return result;
  std::list<AuthorizedApplication>& applications = pvt_profile->Applications();
  return gatherMatchedAndProcess(applications, rule, mask, [&](std::list<AuthorizedApplication>::iterator item) {
    // No renaming is needed before the erase, since the entry is removed by its iterator; those to
    // other entries stay valid.
    applications.erase(item);
    const HRESULT removed = pvt_profile->Save();
    if (Failed(removed)) ReportXpFailure(L"INetFwAuthorizedApplications::Remove failed", removed);
    return removed;
  });
}

HRESULT Firewall_XP::setRulesEnabled(const FirewallRule& rule, RuleMatchMask mask, bool enabled) {
  if (mask == 0) return S_OK;
  const HRESULT result = pvt_GetAuthorizedApplications();
  if (Failed(result)) return result;
  return gatherMatchedAndProcess(pvt_profile->Applications(), rule, mask,
                                 [&](std::list<AuthorizedApplication>::iterator item) {
                                   item->enabled = enabled;
                                   // Entries saved before a failure stay changed in the file.
                                   const HRESULT saved = pvt_profile->Save();
                                   if (Failed(saved)) ReportXpFailure(L"INetFwAuthorizedApplication::put_Enabled failed", saved);
                                   return saved;
                                 });
}

}  // namespace qx::impl
