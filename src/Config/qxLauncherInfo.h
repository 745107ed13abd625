#pragma once
// The launcher's preferences: the settings of the preferences file (the rows of
// LauncherSettings, and its lists and records), the values that never reach it
// (protocol version, launch counter, retry record) and the
// game description and launch types whose selection the file records. Every
// operation expects the caller to hold the preferences lock
// (LauncherInfoSingle::GetLocked) unless it says otherwise. Reading and writing the
// file and settling the language are done by classes of their own
// (LauncherInfoReader, LauncherInfoWriter, LauncherInfoFile, LanguageSettler).
#include <boost/property_tree/ptree.hpp>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "Base/qxFileOps.h"
#include "Base/qxString.h"
#include "Base/qxSync.h"
#include "Config/qxContent.h"
#include "Config/qxLaunchConfig.h"
#include "Config/qxLauncherSettings.h"
#include "Config/qxRefusedEntries.h"
#include "Config/qxWindowScaling.h"

// Patch-mode flags of the options record; each has one word in the file.
enum PATCH_MODE : std::uint32_t {
  OPTION_DEFAULT = 0,
  OPTION_FORCE_BINDIFFS = 0x1000,
  OPTION_FORCE_UPDATERS = 0x2000,
  OPTION_APPLY_UPDATES = 0x4000,
};

namespace qx::utils {

// The flag of a patch-mode word (exact, case-sensitive); "" and "default" give 0,
// any other word the fallback.
std::uint32_t PatchModeFromText(const String& word, std::uint32_t fallback);
// The word of 0 or of one flag; any other value gives the empty text.
String PatchModeName(std::uint32_t flag);

class LauncherInfo {
 public:
  using StringList = std::list<String>;
  using StringSet = std::set<String>;
  using VersionMap = std::map<String, String>;
  using DelayList = std::vector<std::uint32_t>;

  // Automatic retries of a failed step and the name of what is retried. Never saved.
  struct RetryInfo {
    std::int32_t counter = 0;
    String text;
  };

  // Patch-mode flags and the integrity option words.
  class Options {
   public:
    bool HasFlags(std::uint32_t bits) const { return (pvt_flags.Get() & bits) == bits; }
    void SetFlags(std::uint32_t bits) { pvt_flags.Modify(bits, 0); }
    void ClearFlags(std::uint32_t bits) { pvt_flags.Modify(0, bits); }
    BitFlags& GetFlags() { return pvt_flags; }
    const BitFlags& GetFlags() const { return pvt_flags; }

    void AddTarget(const String& word) { pvt_targets.insert(word); }
    // False when the set did not hold the word.
    bool RemoveTarget(const String& word) { return pvt_targets.erase(word) != 0; }
    bool HasTarget(const String& word) const { return pvt_targets.count(word) != 0; }
    void SetTargets(const StringSet& words) { pvt_targets = words; }
    bool HasTargets() const { return !pvt_targets.empty(); }
    const StringSet& GetTargets() const { return pvt_targets; }
    // ";word" for every word, in set order.
    String TargetsToText() const;

   private:
    BitFlags pvt_flags;
    StringSet pvt_targets;
  };

  LauncherInfo();
  LauncherInfo(const LauncherInfo&) = default;
  LauncherInfo& operator=(const LauncherInfo&) = default;
  virtual ~LauncherInfo() = default;

  // The defaults of the rows (those marked Kept stay as they are), the protocol
  // version, the automatic-update delays, the chain selection, the launch types and
  // the part versions; the lists and records that only files fill stay too.
  void SetDefaults();

  // The settings of the file, one getter and one setter each (see LauncherSettings);
  // text getters return copies: a text must not outlive the lock.
#define QX_SETTING_ACCESSORS(type, key, def, accepts, written, read, getter, setter) \
  type getter() const { return pvt_settings.key; }                                    \
  void setter(type value) { pvt_settings.key = std::move(value); }
  QX_PREFERENCES_FILE(QX_SETTING_ACCESSORS, QX_PREFERENCES_SKIP, QX_PREFERENCES_SKIP)
#undef QX_SETTING_ACCESSORS
  // Normalised: 1 for a stored 0, 4 for anything above 3.
  AUTO_UPDATE_TYPE GetAutoUpdateType() const;

  std::int32_t GetProtocolVersion() const { return pvt_protocolVersion; }
  void SetProtocolVersion(std::int32_t v) { pvt_protocolVersion = v; }
  std::int32_t GetLaunchCount() const { return pvt_launchCount; }
  void SetLaunchCount(std::int32_t v) { pvt_launchCount = v; }
  RetryInfo GetRetryInfo() const { return pvt_retryInfo; }
  void SetRetryInfo(const RetryInfo& v) { pvt_retryInfo = v; }
  DelayList GetAutoUpdateDelays() const { return pvt_autoUpdateDelays; }
  // Timing keys that some load took from a file; the writer writes only these.
  const StringSet& GetReadTimingKeys() const { return pvt_readTimingKeys; }
  // Elements of the loaded files that were too large to take; the writer puts them back.
  const RefusedEntries& GetRefusedEntries() const { return pvt_refusedEntries; }

  // The lists and records themselves; change them only while holding the lock.
  StringList& GetPatchInfoUrls() { return pvt_patchInfoUrls; }
  const StringList& GetPatchInfoUrls() const { return pvt_patchInfoUrls; }
  StringList& GetSupportedLangs() { return pvt_supportedLangs; }
  const StringList& GetSupportedLangs() const { return pvt_supportedLangs; }
  Options& GetOptions() { return pvt_options; }
  const Options& GetOptions() const { return pvt_options; }
  Content& GetChainsConfig() { return pvt_content; }
  const Content& GetChainsConfig() const { return pvt_content; }
  LaunchConfig& GetLaunchTypesConfig() { return pvt_launchConfig; }
  const LaunchConfig& GetLaunchTypesConfig() const { return pvt_launchConfig; }

  // The recorded version of a part; "unknown" when none is recorded.
  String GetValue(const String& part) const;
  void SetValue(const String& part, const String& version);
  const VersionMap& GetVersions() const { return pvt_versions; }
  // install_mode is neither empty nor "unknown".
  bool HasKnownValue() const;

  // A heap copy of everything but the last-written tree, and its way back.
  std::shared_ptr<LauncherInfo> Snapshot() const;
  void CopyFrom(std::shared_ptr<LauncherInfo> snapshot);

  // The link for messages of kind 1 to 3, escaped for the page; nothing for
  // other kinds, an empty URL or a URL that is not http(s). Takes the lock itself.
  std::optional<String> GetCustomerSupportLink(std::int32_t kind) const;

  // Writes the launch counter to the registry and the preferences file from the
  // current settings. Throws qx::UsrException "Save config file" with the path.
  void Save(const String& path);
  // Writes the tree as the whole file, atomically and under the file lock.
  virtual void Write(const String& path, const boost::property_tree::wptree& tree);

  // Overlays the settings of the file's text; 1 when the text was a document.
  std::int32_t LoadFromData(const String& path, const String& data);
  // Reads the file under the file lock; never throws. found tells a missing file
  // (0) from one that exists (1).
  static std::int32_t ReadFile(const String& path, String& text, std::int32_t* found, String* error);
  // ReadFile, then LoadFromData; 0 when the file could not be read.
  std::int32_t Load(const String& path);
  // Settles lang against the supported languages and the user's locale.
  void FilterLangs(const String& path);
  bool IsListedLang(const wchar_t* code) const;
  // SysRenameFile under the file lock.
  static bool LockedRename(const wchar_t* source, const wchar_t* destination, const SYS_FILE_CALLBACK& callback);

 private:
  // They walk the rows: the reader assigns what it reads straight into the
  // settings, as the file's nodes come; the writer writes them as they are.
  friend class LauncherInfoReader;
  friend class LauncherInfoWriter;

  VersionMap pvt_versions;
  StringSet pvt_readTimingKeys;
  Content pvt_content;
  LaunchConfig pvt_launchConfig;
  LauncherSettings pvt_settings;
  std::int32_t pvt_protocolVersion = 0;
  std::int32_t pvt_launchCount = 1;
  RetryInfo pvt_retryInfo;
  StringList pvt_patchInfoUrls;
  StringList pvt_supportedLangs;
  Options pvt_options;
  DelayList pvt_autoUpdateDelays;
  RefusedEntries pvt_refusedEntries;
};

// Renames the preferences file onto itself under the file lock, with retries; a
// failure that survives them is swallowed.
void RenameInfoFileSafe(const String& path);
// Copies a preferences file that could not be read to "<path>.bad", replacing an
// older copy, so that the defaults saved over it do not take the player's settings
// with them; logs where it went. False (logged) when it could not be copied.
bool KeepUnreadableInfoFile(const String& path);

}  // namespace qx::utils
