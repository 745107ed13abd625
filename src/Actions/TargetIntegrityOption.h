#pragma once
// The integrity request of one game part: the option word "integrity_<part>" in the
// preferences' option set.
#include "Actions/PreferencesWriter.h"
#include "Base/qxString.h"

// Adds (or removes) the part's integrity request through the writer when the part is
// an integrity part; save writes the preferences file (a failure puts the preferences
// back as they were and is thrown, qx::Exception). An added request is reported to
// the statistics as asked for by the program.
void SetTargetIntegrityOption(const PreferencesWriter& writer, const qx::String& part, bool add, bool save);
