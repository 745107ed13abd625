/*
 * Builds a run's configuration from the command line and the preferences file. One OptionReader
 * passes through a row of small readers; each takes its option, reports bad values and strikes the
 * name off, so that the last step can report what is left as unknown. Facts about this run go into
 * the returned ConfigurationLoad, settings into the shared preferences behind LauncherInfoSingle.
 * The file is loaded before the options that change settings, so the command line wins over it. A
 * refused option does not stop the load. Tidying files and pruning integrity options are separate
 * calls.
 */
#include "App/LauncherConfiguration.h"

#include <mutex>
#include <regex>
#include <set>

#include "Actions/Query/StoredUpdateAnswer.h"
#include "App/LauncherTakeOver.h"
#include "Base/AutoUpdateType.h"
#include "Base/qxLog.h"
#include "Base/qxPathVariables.h"
#include "Config/qxIntegrityOptions.h"
#include "Config/qxLauncherInfoSingle.h"
#include "Config/qxStaleTemporaries.h"
#include "Config/qxValueBounds.h"
#include "Stats/StatisticsIdentifiers.h"

using qx::String;
using qx::utils::LauncherInfoSingle;

namespace {

// A whole decimal number that fits 32 bits; no sign, no blanks.
bool ParseUnsigned(const String& text, std::uint32_t& number) {
  // Ten digits are enough for any 32-bit number, and the limit keeps the 64-bit sum from
  // overflowing. The final range check is still needed: 4294967295 passes, while 4294967296 also
  // has ten digits and is refused. Leading zeros are accepted, so "01" reads as 1. On failure the
  // caller's number stays as it was.
  if (text.empty() || text.size() > 10) return false;
  std::uint64_t value = 0;
  for (const wchar_t c : text) {
    if (c < L'0' || c > L'9') return false;
    value = value * 10 + static_cast<std::uint64_t>(c - L'0');
  }
  if (value > 0xFFFFFFFFu) return false;
  number = static_cast<std::uint32_t>(value);
  return true;
}

// The options of one command line, each looked at once: what is left are unknown names.
// What is wrong with an option is said where whoever wrote the command line looks, on
// standard error, as well as in the log.
class OptionReader {
 public:
  // Keeps a reference to the command line, which must outlive the reader, but its own copy of the
  // names, from which Done strikes them off.
  explicit OptionReader(const qx::utils::CommandLine& commandLine)
      : pvt_commandLine(commandLine), pvt_remaining(commandLine.GetOptionNames()) {}

  bool Has(const wchar_t* name) const { return pvt_commandLine.HasOption(name); }
  std::size_t Count(const wchar_t* name) const { return pvt_commandLine.GetValueCount(name); }
  String Value(const wchar_t* name, std::size_t index = 0) const { return pvt_commandLine.GetValue(name, index); }

  // Present with a first value that is not empty; an option without one is reported.
  bool HasValue(const wchar_t* name) const {
    if (!Value(name).empty()) return true;
    LogAndSay(LOG_WARNING, String::Format(L"Received empty %s option", name));
    return false;
  }
  // HasValue, for an option whose values are taken as they stand (a path, a name): none
  // of the values used may be longer than any real one, else the option is reported
  // and not taken.
  bool HasFreeValue(const wchar_t* name, std::size_t used = 1) const {
    if (!HasValue(name)) return false;
    // Only values that exist and will be used are measured; an overlong surplus value is left to
    // WarnExcess.
    for (std::size_t i = 0; i < used && i < Count(name); ++i) {
      const String value = Value(name, i);
      if (value.size() <= qx::utils::kLongestValue) continue;
      LogAndSay(LOG_WARNING, String::Format(L"Received too long %s option: its value is %d characters long, at most "
                                            L"%d are taken; the option is ignored",
                                            name, value.size(), qx::utils::kLongestValue));
      return false;
    }
    return true;
  }
  // Warns when more than the used number of values came.
  void WarnExcess(const wchar_t* name, std::size_t used) const {
    if (Count(name) <= used) return;
    LogAndSay(LOG_WARNING, String::Format(L"Received excessive %s option parameters, only %d is used", name, used));
  }

  // Erasing a name that was not given does nothing, so callers may strike off names without asking
  // whether they were present.
  void Done(const String& name) { pvt_remaining.erase(name); }
  const std::set<String>& Remaining() const { return pvt_remaining; }

 private:
  const qx::utils::CommandLine& pvt_commandLine;
  std::set<String> pvt_remaining;
};

// The per-part integrity requests among the options; the names handled leave the reader.
void ReadIntegrityOptions(OptionReader& options, ConfigurationLoad& load) {
  // A copy, because Done erases from the reader's own set while this loop runs. Names that are no
  // integrity options stay in the reader for the steps that follow.
  const std::set<String> names = options.Remaining();
  for (const String& name : names) {
    String word = name;
    word.TrimLeft(L"-");
    if (!qx::utils::IsIntegrityOption(word)) continue;
    String error;
    String startedError;
    // Either form of the option will do; the second check runs only when the first one refuses.
    // The word is validated as it was given, and only then is an alias replaced by the name that
    // is stored.
    if (qx::utils::ValidateIntegrityOption(word, error, false) ||
        qx::utils::ValidateIntegrityStartedOption(word, startedError, false)) {
      qx::utils::MapIntegrityOptionAlias(word);
      LauncherInfoSingle::GetLocked()->GetOptions().AddTarget(word);
      load.integrityRequested = true;
      if (options.Count(name.c_str()) > 0) {
        LogAndSay(LOG_WARNING, String::Format(L"Received excessive %s option parameters, none used", name));
      }
    } else {
      LogAndSay(LOG_WARNING,
                String::Format(L"Received invalid integrity option: %s", error.empty() ? startedError : error));
    }
    options.Done(name);
  }
}

void ReadProtocol(OptionReader& options, ConfigurationLoad& load) {
  if (!options.Has(L"-protocol")) return;
  if (options.HasValue(L"-protocol")) {
    const String value = options.Value(L"-protocol");
    std::uint32_t number = 0;
    // Set only when a value came. Without the option, or with an empty value, the field keeps its
    // initial state, so the caller can tell "not given" from "refused". A value of 1 gives true; 2
    // or "abc" gives false.
    load.protocolAccepted = ParseUnsigned(value, number) && number == 1;
    options.WarnExcess(L"-protocol", 1);
    if (!*load.protocolAccepted) {
      LogAndSay(LOG_ERROR, String::Format(L"Received invalid -protocol option (%s) ", qx::utils::QuotedValue(value)));
    }
  }
  options.Done(L"-protocol");
}

void ReadSessionId(OptionReader& options, ConfigurationLoad& load) {
  // A new identifier is made up front and stays in force unless a valid one is given, so the run
  // gets a session id in every case.
  std::string sessionId = stats::NewGuidString();
  if (options.Has(L"-session_id")) {
    if (options.HasValue(L"-session_id")) {
      String value = options.Value(L"-session_id");
      // Raised to upper case before the match, so lower-case digits are accepted and the id is
      // kept in one spelling. Exactly 32 hexadecimal digits are wanted; a GUID written with dashes
      // is refused.
      value.MakeUpper();
      static const std::wregex kSessionId(L"^[0-9A-F]{32}$");
      if (std::regex_match(value, kSessionId)) {
        sessionId = value.ToUtf8();
      } else {
        LogAndSay(LOG_ERROR,
                  String::Format(L"Received invalid -session_id option (%s) ", qx::utils::QuotedValue(value)));
      }
      options.WarnExcess(L"-session_id", 1);
    }
    options.Done(L"-session_id");
  }
  load.sessionId = sessionId;
}

// The chains file named by "-chains", empty for the embedded one.
String ReadChainsPath(OptionReader& options, ConfigurationLoad& load) {
  String chainsPath;
  if (!options.Has(L"-chains")) return chainsPath;
  if (options.HasFreeValue(L"-chains")) {
    load.changed = true;
    chainsPath = options.Value(L"-chains");
    options.WarnExcess(L"-chains", 1);
  }
  options.Done(L"-chains");
  return chainsPath;
}

// The game description, the launch types, the defaults, then the preferences file;
// false only when the file exists and cannot be read.
bool LoadPreferences(const String& chainsPath, ConfigurationLoad& load) {
  const String infoPath = qx::utils::PathVariables::Instance().GetLauncherInfoFilePath();
  // Held to the end of the function, so that other users of the locked preferences do not meet
  // them half loaded. The defaults go in before the file is read, which leaves a usable set when
  // the file is missing or invalid.
  auto prefs = LauncherInfoSingle::GetLocked();
  prefs->GetChainsConfig().LoadChainsConfig(chainsPath);
  prefs->GetLaunchTypesConfig().Load(String());
  prefs->SetDefaults();

  Log(LOG_INFO, String::Format(L"Process configuration file: '%s'", infoPath));
  String text;
  String error;
  std::int32_t found = 0;
  // Here 0 means failure, for ReadFile and for LoadFromData below. There are three ways out: text
  // was read, even if it turns out to be no valid document; there is no file, which is normal and
  // runs on the defaults; or the file is there but could not be read, the one case that answers
  // false.
  if (qx::utils::LauncherInfo::ReadFile(infoPath, text, &found, &error) != 0) {
    if (prefs->LoadFromData(infoPath, text) == 0) {
      // The result is still true, because the run can go on with the defaults. The flag records
      // separately that the file's content was not usable.
      load.unreadable = true;
      Log(LOG_WARNING, L"Using configuration defaults");
      // What is missing later (no update service address, to begin with) comes from here.
      LogAndSay(LOG_WARNING, String::Format(L"The preferences file %s cannot be read (it is no valid preferences "
                                            L"document): the defaults are used instead of all its settings, its update "
                                            L"service addresses among them",
                                            infoPath));
    } else {
      // Saving unchanged preferences then writes nothing.
      prefs->LoadWrittenTree(text);
    }
  } else if (found == 0) {
    Log(LOG_WARNING, L"Missing file. Using configuration defaults");
  } else {
    Log(LOG_ERROR, String::Format(L"Configuration file loading failed. '%s'", error));
    return false;
  }
  return true;
}

void ReadResources(OptionReader& options) {
  if (!options.Has(L"-resources")) return;
  // Two values are used, the install mode and then the language, so both are checked for length
  // before either is stored. Unlike the chain options, this one does not mark the load as changed.
  if (options.HasFreeValue(L"-resources", 2)) {
    auto prefs = LauncherInfoSingle::GetLocked();
    prefs->SetInstallMode(options.Value(L"-resources"));
    prefs->SetInstallModeEnabled(true);
    prefs->SetLang(options.Value(L"-resources", 1));
    options.WarnExcess(L"-resources", 2);
  }
  options.Done(L"-resources");
}

void ReadSwitchTo(OptionReader& options, ConfigurationLoad& load) {
  if (!options.Has(L"-switch_to")) return;
  if (options.HasFreeValue(L"-switch_to")) {
    String chain = options.Value(L"-switch_to");
    Log(LOG_INFO, String::Format(L"Applying -switch_to %s option", chain));
    // Rewrites the word in place: what was given may name a content, and the preferred chain is
    // set from the mapped result.
    qx::utils::MapContentToChain(chain);
    LauncherInfoSingle::GetLocked()->GetChainsConfig().SetPreferredChain(chain, false, false);
    load.changed = true;
    options.WarnExcess(L"-switch_to", 1);
  }
  options.Done(L"-switch_to");
}

void ReadSelectTarget(OptionReader& options, ConfigurationLoad& load) {
  if (!options.Has(L"-select_target")) return;
  if (options.HasFreeValue(L"-select_target")) {
    const String target = options.Value(L"-select_target");
    Log(LOG_INFO, String::Format(L"Applying -select_target %s option", target));
    options.WarnExcess(L"-select_target", 1);
    auto prefs = LauncherInfoSingle::GetLocked();
    // The reference points into the locked preferences, so prefs has to stay in scope for as long
    // as content is used.
    qx::Content& content = prefs->GetChainsConfig();
    const String chain = content.GetChainForTarget(target);
    // An unknown target changes nothing and leaves the load unmarked. This reader runs after the
    // one for "-switch_to", so when both options are given a target that suits a chain decides.
    if (content.HasChain(chain)) {
      content.SetPreferredChain(chain, false, false);
      load.changed = true;
    } else {
      LogAndSay(LOG_WARNING, String::Format(L"Target value '%s' does not suit any supported chain", target));
    }
  }
  options.Done(L"-select_target");
}

void ReadSelectAutoUpdate(OptionReader& options) {
  if (!options.Has(L"-select_auto_update")) return;
  if (options.HasValue(L"-select_auto_update")) {
    options.WarnExcess(L"-select_auto_update", 1);
    const String value = options.Value(L"-select_auto_update");
    std::uint32_t type = 0;
    // The range is checked before the cast, so only 0 to 3 can reach the enumeration. "4", "-1"
    // and "abc" are all reported, and the type from the preferences stays.
    if (ParseUnsigned(value, type) && type < 4) {
      Log(LOG_INFO, String::Format(L"Applying -select_auto_update %s option", AutoUpdateTypeToString(type)));
      LauncherInfoSingle::GetLocked()->SetAutoUpdateType(static_cast<qx::utils::AUTO_UPDATE_TYPE>(type));
    } else {
      LogAndSay(LOG_WARNING,
                String::Format(L"Received invalid -select_auto_update option (%s)", qx::utils::QuotedValue(value)));
    }
  }
  options.Done(L"-select_auto_update");
}

// "-commit" is checked here and applied by the start-up; the options other parts
// of the start-up read are taken as known; what is left is reported.
void FinishOptions(OptionReader& options) {
  if (options.Has(L"-commit")) {
    // An empty word is no version either.
    if (options.Value(L"-commit").empty()) LogAndSay(LOG_WARNING, L"Received empty -commit option");
    options.WarnExcess(L"-commit", 1);
    options.Done(L"-commit");
  }
  for (const wchar_t* handledElsewhere :
       {L"-restart", L"-postinstall", L"-check_updates", L"-openports", L"-background", kLauncherUpdateFailedSwitch}) {
    options.Done(handledElsewhere);
  }
  // Complete only because this step comes last: a name that an earlier reader failed to strike off
  // would be listed here as unknown. A new option therefore needs its own Done call, or a place in
  // the list above.
  if (!options.Remaining().empty()) {
    String line = L"Unknown command line options: ";
    for (const String& name : options.Remaining()) line += name + L"; ";
    LogAndSay(LOG_WARNING, line);
  }
}

}  // namespace

// The order matters. The chains path must be known before the preferences are loaded, since the
// chains are loaded there first, and the readers that change settings must follow, or the load
// would come after them. When the file cannot be read, the remaining options are still gone
// through, so their faults are reported too; the caller has to look at the read field.
ConfigurationLoad LoadLauncherConfiguration(const qx::utils::CommandLine& commandLine) {
  Log(LOG_INFO, L"Loading configuration...");
  OptionReader options(commandLine);
  ConfigurationLoad load;
  ReadProtocol(options, load);
  ReadSessionId(options, load);
  const String chainsPath = ReadChainsPath(options, load);
  load.read = LoadPreferences(chainsPath, load);
  ReadIntegrityOptions(options, load);
  ReadResources(options);
  ReadSwitchTo(options, load);
  ReadSelectTarget(options, load);
  ReadSelectAutoUpdate(options);
  FinishOptions(options);
  return load;
}

void TidyLauncherFiles(bool keepUnreadableInfo) {
  const qx::utils::PathVariables& paths = qx::utils::PathVariables::Instance();
  const String infoPath = paths.GetLauncherInfoFilePath();
  // Done before the clean-up, while the unreadable file is still in its place.
  if (keepUnreadableInfo) qx::utils::KeepUnreadableInfoFile(infoPath);
  const String staged = L".update";
  // These are the saved files themselves, not the leftovers; the names tell the clean-up whose
  // temporaries to look for. A newly introduced file that is saved through a temporary has to be
  // added here for its leftovers to be found.
  std::vector<String> saved = {infoPath,
                               infoPath + staged,
                               qx::utils::JoinPath(paths.GetWorkingDirUnc(), qx::utils::kAppTypeFileName),
                               paths.GetZipDllFilePath(),
                               String(paths.GetZipDllFilePath()) + staged,
                               paths.GetLauncherTrayFilePath(),
                               String(paths.GetLauncherTrayFilePath()) + staged};
  for (String& answer : qx::utils::FilesInSubfolders(paths.GetPatchWorkPath(), kStoredAnswerFileName)) {
    saved.push_back(std::move(answer));
  }
  qx::utils::RemoveStaleTemporaries(saved);
  qx::utils::RemoveStaleRegistryTemporary();
}

void PruneStaleIntegrityOptions() {
  auto prefs = LauncherInfoSingle::GetLocked();
  // A copy of the names, since RemoveTarget changes the stored set while the loop runs.
  const auto names = prefs->GetOptions().GetTargets();
  for (const String& name : names) {
    // Targets of other kinds are not judged here and stay. An integrity option stays if either
    // check accepts it; the error text is not used, so removals go unlogged here.
    if (!qx::utils::IsIntegrityOption(name) && !qx::utils::IsIntegrityStartedOption(name)) continue;
    String error;
    if (qx::utils::ValidateIntegrityOption(name, error, true) ||
        qx::utils::ValidateIntegrityStartedOption(name, error, true)) {
      continue;
    }
    prefs->GetOptions().RemoveTarget(name);
  }
}
