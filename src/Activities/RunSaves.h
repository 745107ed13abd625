#pragma once
// The saves of an update run's settings files, made through the run's writer: each
// is true when the file was saved, and false when it could not be, with the failure
// emitted to the run's presenter (which names the file).
struct UpdateRun;

bool SavePreferences(UpdateRun& run);
bool SaveAppTypeFile(UpdateRun& run);
bool UpdateAppTypeFile(UpdateRun& run);
