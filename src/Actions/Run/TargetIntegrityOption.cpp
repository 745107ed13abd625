/*
 * Hands the change to the writer; a removal answers false even when made.
 */
#include "Actions/Run/TargetIntegrityOption.h"

bool SetTargetIntegrityOption(const PreferencesWriter& writer, const qx::String& part, bool add, bool save) {
  const bool changed = writer.SetIntegrityRequest(part, add, save);
  return add && changed;
}
