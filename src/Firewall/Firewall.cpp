/*
 * Guards a firewall kernel with a bound flag: the constructor picks the variant, bind opens it,
 * and rule calls pass through only while the flag is set. An unbound call is reported and fails
 * without reaching the kernel. Destruction unbinds.
 */
#include "Firewall/Firewall.h"

#include "Base/qxSystem.h"
#include "Firewall/FirewallErrorReporter.h"
#include "Firewall/FirewallKernel.h"
#include "Firewall/FirewallStore.h"

namespace {

qx::HRESULT NotBound(const wchar_t* text) {
  FirewallErrorReporter::Instance().report(text, qx::E_FAIL);
  return qx::E_FAIL;
}

}  // namespace

FirewallKind CurrentFirewallKind() {
  return qx::utils::IsVistaOrLater() ? FirewallKind::VistaOrLater : FirewallKind::XP;
}

Firewall::Firewall() : Firewall(CurrentFirewallKind(), qx::impl::FirewallStore::DefaultPath()) {}

Firewall::Firewall(FirewallKind kind, std::wstring storePath) {
  if (kind == FirewallKind::VistaOrLater) {
    pvt_kernel = std::make_unique<qx::impl::Firewall_VistaOrLater>(std::move(storePath));
  } else {
    pvt_kernel = std::make_unique<qx::impl::Firewall_XP>(std::move(storePath));
  }
}

// Runs even when bind never succeeded, so a kernel's unbind must accept being called while
// unbound.
Firewall::~Firewall() { unbind(); }

qx::HRESULT Firewall::bind() {
  if (pvt_bound) return qx::S_OK;
  const qx::HRESULT result = pvt_kernel->bind();
  // Any result that is not negative binds. A result of 1 is returned as it is, and a second bind
  // then gives S_OK without asking the kernel.
  if (!qx::Failed(result)) pvt_bound = true;
  return result;
}

void Firewall::unbind() {
  pvt_kernel->unbind();
  pvt_bound = false;
}

qx::HRESULT Firewall::addRule(const FirewallRule& rule) {
  if (!pvt_bound) return NotBound(L"Firewall::addRule failed, instance not bound");
  return pvt_kernel->addRule(rule);
}

qx::HRESULT Firewall::removeRules(const FirewallRule& rule, RuleMatchMask mask) {
  if (!pvt_bound) return NotBound(L"Firewall::removeRules failed, instance not bound");
  return pvt_kernel->removeRules(rule, mask);
}

qx::HRESULT Firewall::setRulesEnabled(const FirewallRule& rule, RuleMatchMask mask, bool enabled) {
  if (!pvt_bound) return NotBound(L"Firewall::setRulesEnabled failed, instance not bound");
  return pvt_kernel->setRulesEnabled(rule, mask, enabled);
}
