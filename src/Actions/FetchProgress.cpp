/*
 * Sends the meter's figures to the current page in one of two forms, depending on whether bytes
 * have come.
 */
#include "Actions/FetchProgress.h"

#include "Actions/PageState.h"

void PostFetchProgress(const ProgressMeter& meter, bool bytesCame, const qx::String& statusText,
                       std::int32_t boundSeconds) {
  PageState& page = PageState::Current();
  if (bytesCame) {
    page.SetProgressBar(meter.GetPercent(), meter.FormatStats(), meter.FormatSpeed());
    page.SetStatusMsg(statusText, STATUS_TYPE_DOWNLOADING, SUPPORT_LINK_NONE);
  } else {
    // The status message is left as it was here.
    page.SetProgressBar(meter.GetPercent(), meter.FormatTimeLeft(boundSeconds), nullptr);
  }
}
