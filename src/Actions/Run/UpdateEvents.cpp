/*
 * Supplies one shared sink that drops each event it gets, built on first use.
 */
#include "Actions/Run/UpdateEvents.h"

namespace {

class SilentUpdateEvents final : public UpdateEvents {
 protected:
  void OnEvent(const UpdateEvent&) override {}
};

}  // namespace

UpdateEvents& UpdateEvents::Silent() {
  static SilentUpdateEvents silent;
  return silent;
}
