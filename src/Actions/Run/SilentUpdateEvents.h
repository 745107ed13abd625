#pragma once
// A sink that hears nothing: where the actions run outside an update tell what
// happened (UpdateEvents::Silent()).
#include "Actions/Run/UpdateEvents.h"

class SilentUpdateEvents : public UpdateEvents {
 protected:
  void OnEvent(const UpdateEvent&) override {}
};
