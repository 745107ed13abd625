#pragma once
// The integrity request of one game part: the option word "integrity_<part>" in the
// preferences' option set.
#include "Base/qxString.h"

// Adds (or removes) the part's integrity request when the part is an integrity part;
// save writes the preferences file (a failure is thrown, qx::Exception). An added
// request is reported to the statistics as asked for by the program.
void SetTargetIntegrityOption(const qx::String& part, bool add, bool save);
