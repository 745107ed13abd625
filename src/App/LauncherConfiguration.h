#pragma once
// The command-line options the application reads and the loading of the
// preferences: the game description, the launch types and the defaults, then the
// preferences file, then the options that change them ("-resources", "-switch_to",
// "-select_target", "-select_auto_update", the per-part integrity requests).
// Options that cannot be used are logged and left out. Loading only reads: what it
// found to put right in the game folder waits until the run holds the folder.
#include <optional>
#include <string>

#include "Config/qxCommandLine.h"

// What loading found besides the preferences themselves.
struct ConfigurationLoad {
  // False only when the preferences file exists and cannot be read.
  bool read = true;
  // Set when "-protocol" came with a value: whether that value is 1.
  std::optional<bool> protocolAccepted;
  // The chain selection or the chains file changed: app_type.xml is written.
  bool changed = false;
  // The preferences file exists but is no document: the defaults replace it.
  bool unreadable = false;
  // The run's statistics session id: the "-session_id" value when it is valid, else
  // a new GUID text.
  std::string sessionId;
  // A per-part integrity request came among the options: the integrity check is the
  // player's.
  bool integrityRequested = false;
};

ConfigurationLoad LoadLauncherConfiguration(const qx::utils::CommandLine& commandLine);
// What a run that holds the game folder's lock puts right before it works there:
// an unreadable preferences file is kept beside as "<file>.bad" before the defaults
// replace it, and the temporary copies that runs killed while saving left behind
// go (those of the preferences, their staged copy, app_type.xml, the program files
// staged by an update, every part's stored update answer, and the registry store's).
void TidyLauncherFiles(bool keepUnreadableInfo);
// Removes stored integrity options that no longer validate.
void PruneStaleIntegrityOptions();
