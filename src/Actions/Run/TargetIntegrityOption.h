#pragma once
// The integrity request of one game part: the option word "integrity_<part>" in the
// preferences' option set.
#include "Actions/Run/PreferencesWriter.h"
#include "Base/qxString.h"

// Adds (or removes) the part's integrity request through the writer when the part is
// an integrity part; save writes the preferences file (a failure puts the preferences
// back as they were and is thrown, qx::Exception). True when a request was added: the
// caller reports it to the statistics as asked for by the program.
bool SetTargetIntegrityOption(const PreferencesWriter& writer, const qx::String& part, bool add, bool save);
