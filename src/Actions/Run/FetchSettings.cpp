#include "Actions/Run/FetchSettings.h"

#include "Base/qxLog.h"

std::int32_t FetchSettings::FailureLevel(bool final) const { return FallsBack(final) ? LOG_WARNING : LOG_ERROR; }
