#pragma once
// The saves of an update run's settings files, made through the run's writer: each
// gives nothing when the file was saved, and the run's failure (of the category
// given, naming the file) when it could not be, reported with what the page shows
// of the chain and the launch button after such a failure.
#include <optional>

#include "Actions/Run/UpdateError.h"
#include "Activities/UpdateStep.h"

struct UpdateRun;

[[nodiscard]] std::optional<StepFailure> SavePreferences(UpdateRun& run, UpdateErrorCategory category);
[[nodiscard]] std::optional<StepFailure> SaveAppTypeFile(UpdateRun& run, UpdateErrorCategory category);
[[nodiscard]] std::optional<StepFailure> UpdateAppTypeFile(UpdateRun& run, UpdateErrorCategory category);
