#pragma once
// Shows a download's progress on the page from its meter: once bytes have come,
// the bar with the amounts and the speed and the status text; before that, the bar
// with the time left of a bound, counted down since the meter was reset, and no speed.
#include <cstdint>

#include "Base/qxString.h"
#include "Torrent/ProgressMeter.h"

void PostFetchProgress(const ProgressMeter& meter, bool bytesCame, const qx::String& statusText,
                       std::int32_t boundSeconds);
