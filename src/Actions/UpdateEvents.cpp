/*
 * Hands out one shared silent sink, made on the first call.
 */
#include "Actions/UpdateEvents.h"

#include "Actions/SilentUpdateEvents.h"

UpdateEvents& UpdateEvents::Silent() {
  static SilentUpdateEvents silent;
  return silent;
}
