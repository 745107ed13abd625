#include "Actions/Query/StoredUpdateAnswer.h"

#include "Actions/Query/ActionGetUpdateInfo.h"
#include "Base/qxAlert.h"
#include "Base/qxFileOps.h"
#include "Base/qxFolderOps.h"
#include "Base/qxLog.h"
#include "Base/qxSystem.h"
#include "Platform/FileSystem.h"

using qx::PatchInfo;
using qx::String;

namespace {

// The stored update.xml of a part; empty when there is none or it cannot be read.
// Only a plain file in a real part folder is one: a link or an entry of the wrong
// kind on the way goes first (a link as the link, never its target).
String ReadStoredAnswer(const String& workFolder, const String& folder) {
  String text;
  try {
    const String path = String::Format(L"%s%s", folder, kStoredAnswerFileName);
    qx::utils::ClearWayForOwnEntry(workFolder, path, qx::utils::OwnEntry::File);
    if (qx::platform::LookupEntry(path).kind == qx::platform::EntryKind::File) qx::utils::ReadTextFile(path, &text);
  } catch (const qx::Exception&) {
    text.clear();
  }
  return text;
}

}  // namespace

std::optional<StoredUpdateAnswer::Found> StoredUpdateAnswer::Look(std::shared_ptr<const PatchInfo>& description,
                                                                   VolumeProgress& volumes,
                                                                   std::optional<PatchInfo>& other) const {
  for (const String& part : pvt_context.chain) {
    const String folder = pvt_context.PartFolder(part);
    const String text = ReadStoredAnswer(pvt_context.workFolder, folder);
    if (text.empty()) continue;
    return Found{Check(part, text, description, volumes, other), folder};
  }
  return std::nullopt;
}

StoredUpdateAnswer::State StoredUpdateAnswer::Check(const String& part, const String& text,
                                                    std::shared_ptr<const PatchInfo>& description,
                                                    VolumeProgress& volumes, std::optional<PatchInfo>& other) const {
  if (pvt_context.IsSystemPart(part)) {
    Log(LOG_INFO, L"System update.");
    return State::Unusable;
  }
  if (text.empty()) return State::Unusable;
  auto stored = ActionGetUpdateInfo::parseUpdateInfo(text, true, pvt_context.fetch.transport, pvt_context.chain);
  if (!stored) return State::Unusable;
  Log(LOG_INFO, L"Parsing of local update.xml is finished.");
  // Kept by a run that did not refuse such answers yet: its volumes could never be whole.
  if (const String repeated = stored->GetRepeatedVolumeName(); !repeated.empty()) {
    Log(LOG_WARNING, String::Format(L"The stored update.xml lists the volume \"%s\" twice.", repeated));
    return State::Unusable;
  }
  const String installed = pvt_context.Live().InstalledVersion(part);
  if (stored->version_from == installed) {
    if (stored->IsUpToDate()) {
      Log(LOG_ERROR, L"Target is up to date, but update.xml exist");
      return State::Unusable;
    }
    // An answer the service could no longer give (it would be refused): the run
    // would have nothing to fetch and nothing to finish. The service is asked again.
    if (stored->archives.empty()) {
      Log(LOG_WARNING, L"The stored update.xml lists no package, though not every part is the latest.");
      return State::Unusable;
    }
    auto reused = std::make_shared<const PatchInfo>(std::move(*stored));
    description = reused;
    if (pvt_files.Register(*reused, volumes)) return State::Reused;
    auto emptied = std::make_shared<PatchInfo>(*reused);
    emptied->Clear();
    description = emptied;
    volumes.Clear();
    return State::None;
  }
  other = std::move(stored);
  if (!other->version_to.empty() && other->version_to != installed) {
    Log(LOG_WARNING, String::Format(L"Mismatch of \"%s\" versions: my version_from is \"%s\", got \"%s\"", part,
                                    installed, other->version_from));
  }
  Log(LOG_INFO, L"Old update.xml found. Checking for relevance...");
  return State::Other;
}
