// app_type.xml, through which the game client learns what is installed, and the
// progress through the app types of the selected chain.
#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>
#include <sstream>

#include "Base/qxAlert.h"
#include "Base/qxFileOps.h"
#include "Base/qxLog.h"
#include "Base/qxPathVariables.h"
#include "Config/qxContent.h"
#include "Config/qxInfoFileLock.h"
#include "Config/qxLauncherInfoSingle.h"
#include "Config/qxXmlTree.h"

namespace qx {
namespace {

using boost::property_tree::wptree;
using utils::LauncherInfoSingle;

constexpr const wchar_t* kAppTypeFile = utils::kAppTypeFileName;

String AppTypeFilePath() { return utils::JoinPath(utils::PathVariables::Instance().GetWorkingDirUnc(), kAppTypeFile); }

// The document with CR LF line ends, as a text-mode file gets them.
std::string AppTypeDocument(const String& appType, const String& switchTo) {
  wptree tree;
  wptree& protocol = tree.add_child(L"protocol", wptree());
  protocol.add(L"<xmlattr>.name", L"app_type");
  protocol.add(L"<xmlattr>.version", L"3.0");
  protocol.push_back({L"app_type", wptree(appType)});
  protocol.push_back({L"switch_to_type", wptree(switchTo)});
  std::wostringstream stream;
  boost::property_tree::write_xml(stream, tree,
                                  boost::property_tree::xml_writer_make_settings<std::wstring>(L' ', 4, L"utf-8"));
  if (!stream) throw std::runtime_error("Cannot write the app type document");
  String text;
  for (wchar_t c : stream.str()) {
    // The stream holds bare line feeds, so each gets its carriage return here, before the text is
    // encoded.
    if (c == L'\n') text.push_back(L'\r');
    text.push_back(c);
  }
  return text.ToUtf8();
}

}  // namespace

// Looks up the install mode on each call, so the same part can answer with a different app type
// once the mode changes.
String Content::CHAIN_PART_INFO::GetAppType() const {
  return LauncherInfoSingle::GetLocked()->GetInstallModeEnabled() ? install_mode_app_type : app_type;
}

// Locks the preferences twice in turn, and callers such as CountAppTypeParts already hold that
// lock, so it must allow re-entry by the same thread.
bool Content::CHAIN_PART_INFO::HasOwnAppType() const {
  const String appType = GetAppType();
  return !appType.empty() && appType != LauncherInfoSingle::GetLocked()->GetChainsConfig().GetInitialAppType();
}

// Turns any read failure into a warning. A file that cannot be parsed leaves the earlier state in
// place, while a document without "protocol" leaves it empty, because the state is cleared between
// the two steps.
void Content::ReadAppTypeFileSafe() {
  try {
    ReadAppTypeFile();
  } catch (...) {
    Log(LOG_WARNING, String::Format(L"Error during reading of \"%s\".", kAppTypeFile));
  }
}

void Content::ReadAppTypeFile() {
  wptree tree;
  utils::ReadXmlFile(kAppTypeFile, tree);
  // Cleared only after parsing succeeded; an element absent from the new document thus leaves an
  // empty value and not the old one.
  pvt_appTypeState = APP_TYPE_STATE();
  for (const auto& [tag, node] : tree.get_child(L"protocol")) {
    if (tag == L"app_type") {
      pvt_appTypeState.activeAppType = String(node.data());
      // An empty app type is stored all the same; the log entry is the only difference.
      if (node.data().empty()) {
        Log(LOG_WARNING, String::Format(L"Empty value of app_type found in %s", kAppTypeFile));
      }
    } else if (tag == L"switch_to_type") {
      pvt_appTypeState.switchToAppType = String(node.data());
    }
  }
}

// Judges the chain held by the shared preferences, under their lock for the whole walk, and not
// that of a particular Content object. A part outside that chain gives false; a pending integrity
// request on any earlier part does too.
bool Content::IsCompletedUpTo(const String& part) {
  auto prefs = LauncherInfoSingle::GetLocked();
  const Content& content = prefs->GetChainsConfig();
  const std::int32_t index = content.GetPartIndex(part);
  if (index < 0) return false;
  for (std::int32_t i = 0; i <= index; ++i) {
    const String name = content.GetPartName(i);
    if (!content.IsPartCompleted(name) || IsIntegrityRequested(name)) return false;
  }
  return true;
}

bool Content::IsChainCompleted() const {
  return !pvt_selectedPartNames.empty() && IsCompletedUpTo(pvt_selectedPartNames.back());
}

// Stops at the first part that is open or awaits an integrity check, so a completed part behind a
// gap does not count. Parts without their own app type are passed over and leave the last result
// standing.
String Content::GetReachedPart() const {
  String reached;
  for (const String& part : pvt_selectedPartNames) {
    if (!IsPartCompleted(part) || IsIntegrityRequested(part)) break;
    if (GetPart(part).HasOwnAppType()) reached = part;
  }
  return reached;
}

bool Content::HasReachedAppType() const { return !GetReachedPart().empty(); }

// With no part reached, the initial app type is the answer, so a fresh chain still yields
// something to save.
String Content::GetAppTypeToSave() const {
  const String reached = GetReachedPart();
  const String appType = reached.empty() ? String() : GetPart(reached).GetAppType();
  return appType.empty() ? GetInitialAppType() : appType;
}

// The first match wins when several parts share an app type, unlike the search in
// UpdateAppTypeFile, which starts at the end.
String Content::GetPartForAppType(const String& appType) const {
  for (const String& part : pvt_selectedPartNames) {
    if (GetPart(part).GetAppType() == appType) return part;
  }
  return String();
}

std::int32_t Content::CountAppTypeParts() {
  auto prefs = LauncherInfoSingle::GetLocked();
  const Content& content = prefs->GetChainsConfig();
  std::int32_t count = 0;
  for (const String& part : content.pvt_selectedPartNames) {
    if (content.GetPart(part).HasOwnAppType()) ++count;
  }
  return count;
}

// Equal or empty app types lower nothing, and the initial one is below all others. Between the
// rest, chain order decides: if the active type is first saved by part 2, part 1 gives 1 < 2 and
// true, and part 3 gives false.
bool Content::PartLowersAppType(const String& part) {
  auto prefs = LauncherInfoSingle::GetLocked();
  const Content& content = prefs->GetChainsConfig();
  const String appType = content.GetPart(part).GetAppType();
  if (appType.empty() || appType == content.GetActiveAppType()) return false;
  if (appType == content.GetInitialAppType()) return true;
  return content.GetPartIndex(part) < content.GetPartIndex(content.GetPartForAppType(content.GetActiveAppType()));
}

// Compares the chain's target with the app type the completed parts would save now, not with the
// one last read from the file.
bool Content::IsTargetOfSavedAppType(const String& chain) {
  auto prefs = LauncherInfoSingle::GetLocked();
  const Content& content = prefs->GetChainsConfig();
  return content.GetChainInfo(chain).target == content.GetAppTypeToSave();
}

// Rebuilds the completion marks from the app type recorded in the file. The processing state is
// reset even when the result is false, so a caller cannot count on earlier progress surviving a
// failed restore.
bool Content::RestoreFromAppType() {
  const String part = GetPartForAppType(pvt_appTypeState.activeAppType);
  ResetProcessing();
  if (!GetPart(part).HasOwnAppType()) return false;
  const std::int32_t index = GetPartIndex(part);
  SetCurrentIndex(index);
  // Reaching an app type implies the parts before it: if part 2 matches, parts 0, 1 and 2 are
  // marked, which is also what lets GetReachedPart walk up to it.
  for (std::int32_t i = 0; i <= index; ++i) SetPartCompleted(GetPartName(i), true);
  pvt_chainStarted = true;
  return true;
}

void Content::WriteAppTypeFile() {
  if (pvt_selectedPartNames.empty()) {
    Log(LOG_WARNING, L"Trying to save apptype in uninitialized state.");
    return;
  }
  const String saved = GetAppTypeToSave();
  const String appType = saved.empty() ? GetInitialAppType() : saved;
  // The document is built in memory before the file lock is taken, so a failure while building it
  // leaves the file untouched.
  const std::string bytes = AppTypeDocument(appType, GetTargetOfChain());
  {
    // The file is replaced whole (never deleted first), so a reader or a crash
    // meets the old or the new file. No retry runs here: its waits would keep the
    // preferences lock, which the caller holds, for seconds.
    const utils::InfoFileLock fileLock;
    utils::WriteFileSafe(AppTypeFilePath(), bytes.data(), static_cast<unsigned long>(bytes.size()));
  }
  pvt_appTypeState.switchToAppType = GetPartAt(GetPartCount() - 1).GetAppType();
  // The state in memory changes only after the file was replaced. If writing throws, it still
  // holds the earlier app types, so the next UpdateAppTypeFile compares against those.
  pvt_appTypeState.activeAppType = appType;
}

// Replaces whatever exception the write raised with a UsrException that carries the file path; the
// original error's details do not travel on.
void Content::SaveAppType() {
  try {
    WriteAppTypeFile();
  } catch (...) {
    const String path = AppTypeFilePath();
    Log(LOG_ERROR, String::Format(L"Save IPC config file: path=\"%s\"", path));
    throw UsrException(L"Save IPC config file", path, 0, nullptr);
  }
}

// Lowers the recorded app type when the part versions no longer support it, and rewrites the file
// when that or the target differs. It finds the part behind the active app type, checks how far
// the parts up to it hold, then saves from a trial completion state.
void Content::UpdateAppTypeFile() {
  const String target = GetTargetOfChain();
  const String& active = pvt_appTypeState.activeAppType;
  // The initial app type cannot be lowered further, so with a matching target there is nothing to
  // check or write.
  if (active == GetInitialAppType() && pvt_appTypeState.switchToAppType == target) return;

  std::int32_t position = -1;
  // Searched from the end, so if several parts share the active app type, the last one sets how
  // far the check goes.
  for (std::int32_t i = GetPartCount() - 1; i >= 0; --i) {
    const CHAIN_PART_INFO part = GetPartAt(i);
    if (part.HasOwnAppType() && part.GetAppType() == active) {
      position = i;
      break;
    }
  }
  std::int32_t verified = -1;
  for (std::int32_t i = 0; i <= position; ++i) {
    const String name = GetPartName(i);
    // A part awaiting an integrity check or recorded as "unknown" ends the walk. If the active
    // type belongs to part 2 and part 1 is "unknown", only part 0 can still be verified.
    if (IsIntegrityRequested(name) || LauncherInfoSingle::GetLocked()->GetValue(name) == L"unknown") break;
    if (GetPart(name).HasOwnAppType()) verified = i;
  }

  // Lives until the return, so it also spans SaveAppType, which works out the app type from the
  // trial marks.
  const ProcessingStateGuard guard(*this);
  // The trial state holds exactly the verified parts as completed: marks left by
  // an earlier restore would otherwise carry the old app type into the file.
  pvt_completion.clear();
  // With nothing verified the loop marks no part, and the save then falls back to the initial app
  // type.
  for (std::int32_t i = 0; i <= verified; ++i) SetPartCompleted(GetPartName(i), true);
  String supported = verified >= 0 ? GetPartAt(verified).GetAppType() : String();
  if (supported.empty()) supported = GetInitialAppType();
  // Neither value would change, so the file is not rewritten.
  if (active == supported && pvt_appTypeState.switchToAppType == target) return;
  SaveAppType();
}

}  // namespace qx
