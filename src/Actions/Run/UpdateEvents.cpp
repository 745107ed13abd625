#include "Actions/Run/UpdateEvents.h"

#include "Actions/Run/SilentUpdateEvents.h"

UpdateEvents& UpdateEvents::Silent() {
  static SilentUpdateEvents silent;
  return silent;
}
