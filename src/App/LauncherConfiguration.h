#pragma once
// The command-line options the application reads and the loading of the
// preferences: the game description, the launch types and the defaults, then the
// preferences file, then the options that change them ("-resources", "-switch_to",
// "-select_target", "-select_auto_update", the per-part integrity requests).
// Options that cannot be used are logged and left out.
#include <optional>

#include "Config/qxCommandLine.h"

// What loading found besides the preferences themselves.
struct ConfigurationLoad {
  // False only when the preferences file exists and cannot be read.
  bool read = true;
  // Set when "-protocol" came with a value: whether that value is 1.
  std::optional<bool> protocolAccepted;
  // The chain selection or the chains file changed: app_type.xml is written.
  bool changed = false;
};

ConfigurationLoad LoadLauncherConfiguration(const qx::utils::CommandLine& commandLine);
// Removes stored integrity options that no longer validate.
void PruneStaleIntegrityOptions();
