#include "Base/LogLineQueue.h"

LogLineQueue& LogLineQueue::Instance() {
  // Built on first use, so lines logged during static initialisation are kept too.
  static LogLineQueue queue;
  return queue;
}
