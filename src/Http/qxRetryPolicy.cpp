/*
 * Sorts a failure by its runtime type; classes derived from SysException count as local too.
 */
#include "Http/qxRetryPolicy.h"

#include "Base/qxAlert.h"

namespace qx::http {

failure_cause cause_of(const Alert& error) {
  return dynamic_cast<const SysException*>(&error) != nullptr ? failure_cause::local : failure_cause::transfer;
}

}  // namespace qx::http
