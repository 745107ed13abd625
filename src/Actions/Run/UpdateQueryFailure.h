#pragma once
// A failed attempt of the update query, kept until it is shown.
#include <cstdint>

#include "Actions/Run/UpdateEvent.h"
#include "Base/qxString.h"

struct UpdateQueryFailure {
  // What the query does next: try the next address, or stop at once (the failure
  // has been shown already).
  enum class Next { TryNext, Stop };
  Next next = Next::TryNext;
  UpdateFailure failure;
  qx::String part;    // the part the failure is about; none for the update as a whole
  bool retry = true;  // a status line and the retry timer rather than a critical box
  std::uint32_t created_tick = 0;
};
