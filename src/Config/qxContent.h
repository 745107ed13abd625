#pragma once
// The game-content object: the game description read from chains.xml, the
// chains the preferences allow, the selected chain with its parts and the
// progress through them. It lives inside the preferences object and has no
// lock of its own: callers hold the preferences lock. The reading of chains.xml,
// the chain selection, app_type.xml, the app-type progress and the content list
// and texts are done by classes of their own, to which its members hand over.
#include <boost/property_tree/ptree_fwd.hpp>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "Base/qxString.h"

namespace qx {
namespace utils {
class LauncherInfo;
}

// Members that take a LauncherInfo read what the app-type logic needs of the
// preferences that hold this content (the install mode, the integrity requests,
// the recorded versions) from it; their forms without one read the process's
// preferences under their lock.
class Content {
 public:
  using StringList = std::vector<String>;
  using StringSet = std::set<String>;

  struct CHAIN_PART_INFO;
  struct CHAIN_INFO;

  // A part declaration; exists only while chains.xml is read.
  struct DECL_INFO {
    String name;
    bool stats = false;
    bool integrity = false;
    bool has_lang = false;
    bool system = false;

    // Copies the name and the flags by meaning (the two records order them differently).
    void ApplyTo(CHAIN_PART_INFO& part) const;
  };

  // A target or an app type declaration; exists only while chains.xml is read.
  struct TARGET_INFO {
    String name;  // for a target: the app type it refers to
    bool win64 = false;
    bool logo = false;

    void ApplyTo(CHAIN_INFO& chain) const;
    void AssignTo(TARGET_INFO& other) const;
    void AssignAppTypeTo(CHAIN_PART_INFO& part) const;
    void AssignInstallModeAppTypeTo(CHAIN_PART_INFO& part) const;
  };

  // One part as one chain uses it.
  struct CHAIN_PART_INFO {
    String name;
    bool system = false;
    bool has_lang = false;
    bool stats = false;
    bool integrity = false;
    String app_type;               // saved when the part is completed; empty for none
    String install_mode_app_type;  // saved in its place in install mode

    String GetName() const { return name; }
    bool GetSystem() const { return system; }
    bool GetHasLang() const { return has_lang; }
    bool GetStats() const { return stats; }
    bool GetIntegrity() const { return integrity; }
    void SetName(const String& v) { name = v; }
    void SetSystem(bool v) { system = v; }
    void SetHasLang(bool v) { has_lang = v; }
    void SetStats(bool v) { stats = v; }
    void SetIntegrity(bool v) { integrity = v; }
    void SetAppType(const String& v) { app_type = v; }
    void SetInstallModeAppType(const String& v) { install_mode_app_type = v; }

    // The app type in effect: install_mode_app_type in install mode, else
    // app_type. Reads the preferences under their lock.
    String GetAppType() const;
    String GetAppType(bool installMode) const { return installMode ? install_mode_app_type : app_type; }
    // Not empty and not the initial app type: the part moves the game's state on.
    bool HasOwnAppType() const;
    bool HasOwnAppType(bool installMode, const String& initialAppType) const;
  };

  struct CHAIN_INFO {
    String name;
    String target;
    bool win64 = false;
    bool logo = false;
    StringList parts;  // in processing order; a name listed twice stands twice

    String GetName() const { return name; }
    String GetTarget() const { return target; }
    bool GetWin64() const { return win64; }
    bool GetLogo() const { return logo; }
    StringList GetParts() const { return parts; }
    void SetName(const String& v) { name = v; }
    void SetTarget(const String& v) { target = v; }
    void SetWin64(bool v) { win64 = v; }
    void SetLogo(bool v) { logo = v; }
    void AddPart(const String& v) { parts.push_back(v); }
  };

  using PartMap = std::map<String, CHAIN_PART_INFO>;
  using ChainPartsMap = std::map<String, PartMap>;
  using ChainMap = std::map<String, CHAIN_INFO>;

  // chains.xml as read.
  struct CHAINS_PROTOCOL {
    StringList declaredParts;  // document order, duplicates kept
    StringList chainOrder;     // document order, duplicates kept
    ChainPartsMap chainParts;
    ChainMap chains;
    String defaultChain;
    String initialAppType;
    StringSet langParts;
  };

  // The description narrowed to the chains the preferences allow.
  struct SUPPORTED_CHAINS {
    StringList keptParts;   // declared parts used by a supported chain, declaration order
    StringList chainNames;  // supported chains, chains.xml order
    ChainMap chains;
    ChainPartsMap chainParts;
  };

  // What app_type.xml records: the app type reached and the one being switched to.
  struct APP_TYPE_STATE {
    String activeAppType;
    String switchToAppType;
  };

  struct ProcessingState {
    std::int32_t currentIndex = -1;
    std::map<String, bool> completion;
    bool chainStarted = false;
    String selectedChain;
    String preferredChain;
  };
  using ProcessingStatePtr = std::shared_ptr<ProcessingState>;

  // Saves the processing state of a Content and puts it back when it goes.
  class ProcessingStateGuard {
   public:
    explicit ProcessingStateGuard(Content& content);
    ~ProcessingStateGuard();
    ProcessingStateGuard(const ProcessingStateGuard&) = delete;
    ProcessingStateGuard& operator=(const ProcessingStateGuard&) = delete;

   private:
    ProcessingStatePtr pvt_state;
    Content* pvt_content;
  };

  // True for a name the set given at construction does not hold.
  class NotInPartSet {
   public:
    explicit NotInPartSet(const StringSet& set) : pvt_set(&set) {}
    bool operator()(const String& name) const { return pvt_set->count(name) == 0; }

   private:
    const StringSet* pvt_set;
  };

  // One entry of the page's content list.
  struct CONTENT_TYPE_INFO {
    String key;     // a chain name or a sub-chain key
    String target;  // names the texts: the chain's target or the part's app type
    bool sys_check = false;
    bool selectable = false;
    bool ready = false;
  };

  // Reads app_type.xml from the current folder (the launcher's folder).
  Content();

  // chains.xml: the file at the path, else (empty path or a failed file) the built-in copy.
  void LoadChainsConfig(const String& path);
  void ParseChainsXml(const String& path);
  static void LoadChainsResource(const String& name, boost::property_tree::wptree& tree);

  // Chain selection: narrows the description to the requested chains and selects one.
  void SelectInitialChain(const StringSet& requestedChains, const String& requestedTarget);

  // The app-type state; app_type.xml's reader fills it.
  const APP_TYPE_STATE& GetAppTypeState() const { return pvt_appTypeState; }
  void SetAppTypeState(const APP_TYPE_STATE& state) { pvt_appTypeState = state; }

  bool IsChainStarted() const { return pvt_chainStarted; }
  bool Is64BitSystem() const { return pvt_is64BitSystem; }
  std::int32_t GetCurrentIndex() const { return pvt_currentIndex; }
  std::int32_t GetPartCount() const { return static_cast<std::int32_t>(pvt_selectedPartNames.size()); }
  bool HasChain(const String& name) const;
  String GetInitialAppType() const { return pvt_protocol.initialAppType; }
  String GetActiveAppType() const { return pvt_appTypeState.activeAppType; }
  String GetDefaultChain() const { return pvt_protocol.defaultChain; }
  String GetStatsPart() const { return pvt_statsPart; }
  String GetSystemPart() const { return pvt_systemPart; }
  bool HasLangDeclared(const String& part) const { return pvt_protocol.langParts.count(part) != 0; }
  String GetPartName(std::int32_t index) const;
  String GetCurrentPart() const { return GetPartName(pvt_currentIndex); }
  std::int32_t GetPartIndex(const String& part) const;
  CHAIN_PART_INFO GetPart(const String& part) const;
  CHAIN_PART_INFO GetPartAt(std::int32_t index) const { return GetPart(GetPartName(index)); }
  bool IsPartCompleted(const String& part) const;
  StringList GetChainParts() const { return pvt_selectedPartNames; }
  StringList GetKeptParts() const { return pvt_supported.keptParts; }
  StringList GetAllParts() const { return pvt_protocol.declaredParts; }
  StringList GetSupportedChainNames() const { return pvt_supported.chainNames; }
  CHAIN_INFO GetChainInfo(const String& chain) const;
  CHAIN_INFO GetCurrentChainInfo(bool selectedOnly) const;
  String GetSelectedChainName() const { return GetCurrentChainInfo(true).name; }
  std::vector<CHAIN_INFO> GetSupportedChains() const;
  String GetChainForTarget(const String& target) const;

  // The description as read and as narrowed (read-only views).
  const CHAINS_PROTOCOL& GetProtocol() const { return pvt_protocol; }
  const SUPPORTED_CHAINS& GetSupported() const { return pvt_supported; }

  bool SetCurrentIndex(std::int32_t index);
  bool SetCurrentPart(const String& part);
  void SetPartCompleted(const String& part, bool completed);
  void ResetProcessing();

  void SelectChain(const String& chain);
  void FindStatsAndSystemParts();
  bool SetPreferredChain(const String& chain, bool checkOnly, bool keepAsPreferred);

  ProcessingStatePtr SaveProcessingState() const;
  void RestoreProcessingState(const ProcessingStatePtr& state);

  // Queries on the preferences' content that take the preferences lock themselves.
  static String GetTargetOfChain();
  static String GetTargetOfChain(const utils::LauncherInfo& preferences);
  static bool IsStatsPart(const String& name);
  static bool IsSystemPart(const String& part);
  static bool IsLangDependentPart(const String& part);
  static StringList GetSupportedChainNamesLocked();
  static StringList GetLangDependentParts();
  // "sd" chains become "content", "hd" chains "hdcontent"; others stay.
  static void GetPartForTarget(String& chain);
  // The patch work folder of the part, with the language for a language-dependent
  // one; ends with a separator.
  static String GetPartFolder(const String& part);

  // Integrity: the flag of the selected chain's record, and the requests kept in
  // the preferences' options.
  bool HasIntegrityFlag(const String& part) const;
  static bool IsIntegrityPart(const String& part);
  bool IsIntegrityPartInSupportedChains(const String& part) const;
  static bool IsIntegrityStarted(const String& part);
  static bool IsIntegrityStarted(const utils::LauncherInfo& preferences, const String& part);
  static bool IsIntegrityRequested(const String& part);
  static bool IsIntegrityRequested(const utils::LauncherInfo& preferences, const String& part);
  static bool HasIntegrityPart();
  static bool HasIntegrityPart(const utils::LauncherInfo& preferences);

  // app_type.xml and the progress through the app types.
  void ReadAppTypeFileSafe();
  void ReadAppTypeFile();
  static bool IsCompletedUpTo(const String& part);
  bool IsChainCompleted() const;
  bool IsChainCompleted(const utils::LauncherInfo& preferences) const;
  String GetReachedPart() const;
  String GetReachedPart(const utils::LauncherInfo& preferences) const;
  bool HasReachedAppType() const;
  bool HasReachedAppType(const utils::LauncherInfo& preferences) const;
  String GetAppTypeToSave() const;
  String GetAppTypeToSave(const utils::LauncherInfo& preferences) const;
  String GetPartForAppType(const String& appType) const;
  String GetPartForAppType(const String& appType, const utils::LauncherInfo& preferences) const;
  static std::int32_t CountAppTypeParts();
  static bool PartLowersAppType(const String& part);
  static bool IsTargetOfSavedAppType(const String& chain);
  bool RestoreFromAppType();
  bool RestoreFromAppType(const utils::LauncherInfo& preferences);
  // Throws what the file operations throw.
  void WriteAppTypeFile();
  void WriteAppTypeFile(const utils::LauncherInfo& preferences);
  // WriteAppTypeFile; a failure becomes qx::UsrException "Save IPC config file" with the path.
  void SaveAppType();
  void SaveAppType(const utils::LauncherInfo& preferences);
  // Rewrites the file when the recorded versions no longer support its app type
  // or the target changed.
  void UpdateAppTypeFile();
  void UpdateAppTypeFile(const utils::LauncherInfo& preferences);

  // The content list for the page (compact JSON) and its parts.
  String BuildContentList() const;
  std::vector<CONTENT_TYPE_INFO> BuildContentTypes(const SUPPORTED_CHAINS& supported) const;
  String GetActiveContentType() const;
  String GetSwitchToContentType() const;
  // The most specific text id "<prefix>_<A>[_<B>[_<C>]]" (parts upper-cased) that
  // the texts hold in the current language or in "en"; empty when none.
  static String FindTextKey(const wchar_t* prefix, const std::vector<String>& parts);
  // Localized names (owned by the localized resources); null when no id exists.
  static const wchar_t* GetChainTargetText(const String& chain);
  static const wchar_t* GetPartText(const String& part);
  // The caption of a part, else of the target of a supported chain, for the titles
  // of error boxes; empty when neither has a text.
  static String GetSelectedChainText(const String& name);

  static void ConvertLegacyChainSet(StringSet& chains);
  static String SubchainKey(const String& chain, const String& part);
  // Whether the process runs on a 64-bit system.
  static bool IsWow64();

 private:
  CHAINS_PROTOCOL pvt_protocol;
  SUPPORTED_CHAINS pvt_supported;
  APP_TYPE_STATE pvt_appTypeState;
  String pvt_selectedChain;
  String pvt_preferredChain;
  PartMap pvt_selectedParts;
  StringList pvt_selectedPartNames;
  std::int32_t pvt_currentIndex = -1;
  String pvt_statsPart;
  String pvt_systemPart;
  bool pvt_is64BitSystem = false;
  bool pvt_chainStarted = false;
  std::map<String, bool> pvt_completion;
};

namespace utils {

// The name of app_type.xml, the file through which the game client learns what is installed.
inline constexpr const wchar_t* kAppTypeFileName = L"app_type.xml";

// Part names that older configurations used for chains: "content" and
// "client" mean "sd1", "hdcontent" means "hd1"; other names stay.
void MapContentToChain(String& name);

}  // namespace utils
}  // namespace qx
