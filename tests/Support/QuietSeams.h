#pragma once
// The page and the launcher control as tests stand them in: every call does
// nothing, so a recorder overrides only what it records. A test gives one to the
// run, the activity or the action it makes, as the application gives its own.
#include <cstdint>

#include "Actions/Run/LauncherControl.h"
#include "Actions/Run/PageState.h"

namespace qx::test {

using QuietPage = SilentPage;
using QuietControl = SilentControl;

// A recorder of both: override what the test looks at.
class QuietSeams : public QuietPage, public QuietControl {};

}  // namespace qx::test
