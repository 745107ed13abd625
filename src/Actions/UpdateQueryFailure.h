#pragma once
// How a failed attempt of the update query is to be shown.
#include <cstdint>

#include "Actions/PageState.h"
#include "Base/qxString.h"

struct UpdateQueryFailure {
  enum : std::int32_t { CODE_TRY_NEXT = 0, CODE_STOP = 1 };
  std::int32_t code = CODE_TRY_NEXT;  // CODE_STOP: already shown, stop at once
  qx::String message;                 // the status line, or the critical box's text
  qx::String title;
  STATUS_TYPE status_type = STATUS_TYPE_ERROR;
  bool retry = true;  // a status line and the retry timer rather than a critical box
  std::uint32_t created_tick = 0;
};
