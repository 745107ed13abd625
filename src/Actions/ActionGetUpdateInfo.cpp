/*
 * Asks the update service which patch applies and records the answer for the rest of the update.
 * OnRun is called repeatedly: a call sends a request to the next address, polls the running one or
 * lets a pending failure age before it is shown. An update.xml stored earlier decides first
 * whether the full query is needed or just the dynamic content. A fresh answer is checked, copied
 * into the caller's PatchInfo, stored on disk and registered against the volumes already there.
 * Disk space is checked last, once the query is done.
 */
#include "Actions/ActionGetUpdateInfo.h"

#include <algorithm>
#include <mutex>

#include "Actions/ActionClearUpdates.h"
#include "Actions/LauncherControl.h"
#include "Actions/PageState.h"
#include "Base/qxAlert.h"
#include "Base/qxFileOps.h"
#include "Base/qxFolderOps.h"
#include "Base/qxLog.h"
#include "Base/qxPathVariables.h"
#include "Base/qxSync.h"
#include "Base/qxSystem.h"
#include "Config/qxContent.h"
#include "Config/qxLauncherInfoSingle.h"
#include "Http/qxBodyExcerpt.h"
#include "Http/qxFetchLimits.h"
#include "Http/qxHttpRequestDataHelper.h"
#include "Platform/Errors.h"
#include "Platform/FileSystem.h"
#include "Platform/Paths.h"
#include "Platform/Time.h"
#include "Stats/StatisticsCollector.h"

using qx::Content;
using qx::PatchInfo;
using qx::String;
using Volume = PatchInfo::ArchiveVolumeFile;
using Failure = ActionGetUpdateInfo::QueryFailure;

namespace {

constexpr const wchar_t* kUpdateXml = L"update.xml";
constexpr std::uint32_t kPendingFailureDelayMs = 400;
constexpr std::int32_t kReleaseWaitMs = 100;
constexpr std::uint32_t kDiskFull = 112;

String VolumePath(const String& name) {
  return String::Format(L"%s%s%s", qx::utils::PathVariables::Instance().GetPatchPath(),
                        qx::platform::kPathSeparatorText, name);
}

Content::StringList ChainParts() { return qx::utils::LauncherInfoSingle::GetLocked()->GetChainsConfig().GetChainParts(); }

String ChainText(const String& target) { return Content::GetSelectedChainText(target); }

// The stored update.xml of a part; empty when there is none or it cannot be read.
String ReadStoredAnswer(const String& folder) {
  String text;
  try {
    const String path = String::Format(L"%s%s", folder, kUpdateXml);
    if (qx::utils::SysPathExists(path)) qx::utils::ReadTextFile(path, &text);
  } catch (const qx::Exception&) {
    // A read that fails halfway may have left some text. Clearing it gives the same result as a
    // missing file, which the caller skips.
    text.clear();
  }
  return text;
}

// A patch applies only to the version it starts from: one made for another version
// would rebuild the files from the wrong base. A part at "unknown" takes whole-version
// content, whose from-version is "unknown" too (or a "0.unknown" form of it).
bool StartsAtInstalledVersion(const qx::PatchInfo& answer, const String& installed) {
  return ActionGetUpdateInfo::normalizeVersion(answer.target, answer.version_from) ==
         ActionGetUpdateInfo::normalizeVersion(answer.target, installed);
}

void LogException(const qx::Exception& error) {
  Log(LOG_ERROR, String::Format(L"%s: %s", error.GetName(), error.GetDetail()));
}

}  // namespace

ActionGetUpdateInfo::ActionGetUpdateInfo(PatchInfo* patchInfo, bool postDynamicContent)
    : Action(String()),
      pvt_postDynamicContent(postDynamicContent),
      pvt_patchInfo(patchInfo),
      pvt_startTick(qx::platform::GetTickCount()) {
  const auto& urls = qx::utils::LauncherInfoSingle::GetLocked()->GetPatchInfoUrls();
  pvt_urls.assign(urls.begin(), urls.end());
}

ActionGetUpdateInfo::~ActionGetUpdateInfo() {
  // The query step resets requests that have finished or failed to start, so one still held here
  // has not been processed yet.
  qx::http::http_request_helper::release(std::move(pvt_request), kReleaseWaitMs);
}

void ActionGetUpdateInfo::OnRun() {
  if (pvt_pendingFailure) {
    const std::uint32_t elapsed =
        qx::utils::StopWatch::TickDifference(pvt_pendingFailure->created_tick, qx::platform::GetTickCount());
    if (elapsed <= kPendingFailureDelayMs) return;
    pvt_ShowPendingFailure(*pvt_pendingFailure);
    SetFailed();
    SetFinished();
    return;
  }
  bool done = false;
  if (!pvt_QueryStep(done)) {
    SetFailed();
    SetFinished();
    return;
  }
  if (!done) return;
  // After a reused answer every archive is marked unpacked, so the space needed comes to zero and
  // the check passes.
  if (!pvt_CheckDiskSpace()) SetFailed();
  SetFinished();
}

// Returns false only when the action must end now as failed, with the message already shown. True
// with done still false means call again: the request is running, the next address is due or a
// failure is pending.
bool ActionGetUpdateInfo::pvt_QueryStep(bool& done) {
  std::shared_ptr<Failure> failure;
  if (!pvt_request) {
    if (pvt_urls.empty()) {
      Log(LOG_ERROR, L"Update service's URL is not specified in configuration file.");
      pvt_ShowCriticalFailure(ActionText(L"UPDATE_TARGET_SERVICE"), ActionText(L"UPDATE_ERROR_SERVICE"));
      return false;
    }
    try {
      // The first part in chain order that has a stored answer settles the state, and later parts
      // are not looked at.
      for (const String& part : ChainParts()) {
        const String folder = Content::GetPartFolder(part);
        const String text = ReadStoredAnswer(folder);
        if (text.empty()) continue;
        const StoredState state = pvt_CheckStoredAnswer(part, text);
        if (state == STORED_UNUSABLE) {
          Log(LOG_INFO, L"Cleaning up update folder....");
          if (!pvt_CleanPartFolder(folder)) return false;
        } else {
          pvt_storedState = state;
        }
        break;
      }
    } catch (const qx::Exception& error) {
      // Counts as an attempt, so that the addresses run out.
      pvt_urls.pop_front();
      failure = pvt_ExceptionFailure(&error, nullptr);
    }
    if (!failure) {
      Log(LOG_INFO, pvt_storedState == STORED_REUSED ? L"Get dynamic content URL from  update service"
                                                     : L"Get update.xml from update service");
      try {
        pvt_SendRequest();
      } catch (const qx::Exception& error) {
        failure = pvt_ExceptionFailure(&error, nullptr);
      } catch (const std::exception& error) {
        failure = pvt_ExceptionFailure(nullptr, error.what());
      }
      // pvt_SendRequest creates the request object before starting it, so a throw can leave one
      // behind that never ran. Without the reset the next step would poll it instead of sending a
      // new one.
      if (failure) pvt_ReleaseRequest();
    }
  } else if (pvt_request->isIdle()) {
    try {
      failure = pvt_ProcessResponse(done);
    } catch (const qx::Exception& error) {
      failure = pvt_ExceptionFailure(&error, nullptr);
    } catch (const std::exception& error) {
      failure = pvt_ExceptionFailure(nullptr, error.what());
    }
    if (failure) done = false;
    pvt_ReleaseRequest();
  }

  if (!failure) return true;
  if (failure->code == Failure::CODE_STOP) return false;
  // With addresses left, a try-next failure shows nothing and the next call sends to the following
  // address. With three addresses, the first two such failures pass like this; the third becomes
  // pending if retry is set and is shown at once as critical if not. A failure with any code other
  // than stop or try-next becomes pending whatever addresses remain.
  if (failure->code != Failure::CODE_TRY_NEXT || pvt_urls.empty()) {
    if (failure->code != Failure::CODE_TRY_NEXT || failure->retry) {
      pvt_pendingFailure = std::make_shared<Failure>(*failure);
      // Dated back to the start of the action, so a query that has already run for more than 400
      // ms has its failure shown on the next call.
      pvt_pendingFailure->created_tick = pvt_startTick;
      return true;
    }
    pvt_ShowCriticalFailure(failure->title, failure->message);
    return false;
  }
  done = false;
  return true;
}

void ActionGetUpdateInfo::pvt_SendRequest() {
  const String base = pvt_urls.front();
  // Taking the address off the list before the request is made keeps a failing one from being
  // tried again.
  pvt_urls.pop_front();
  if (pvt_storedState != STORED_REUSED) {
    StatisticsCollector::Report([&](StatisticsCollector& c) { c.SetEventsUrl(base.ToUtf8()); });
  }
  const String url = makeRequestUrl(base);
  Log(LOG_INFO, String::Format(L"Send http request. url: \"%s\"", url));
  PageState& posts = PageState::Current();
  posts.SetProgressBar(0, L"", L"");
  posts.SetStatusMsg(ActionText(L"UPDATE_TARGET_STATE_GET_INFO"), STATUS_TYPE_DOWNLOADING, 0);
  pvt_request = std::make_unique<qx::http::http_request_data_helper>();
  const qx::http::fetch_limits limits = qx::http::limits_of(qx::http::fetch_kind::answer);
  if (!pvt_request->Start(url.ToUtf8(), qx::http::get, limits.deadline, limits.max_body))
    QX_THROW_USR(L"the update query could not be started");
  if (pvt_storedState != STORED_REUSED) {
    StatisticsCollector::Report([](StatisticsCollector& c) { c.OnUpdateRequest(); });
  }
}

void ActionGetUpdateInfo::pvt_ReleaseRequest() { pvt_request.reset(); }

std::shared_ptr<Failure> ActionGetUpdateInfo::pvt_ProcessResponse(bool& done) {
  // A read without a buffer returns the length of the body, and the second read fetches it. The
  // conversion through a C string ends the text at the first NUL byte.
  const std::size_t length = pvt_request->read(nullptr, 0, 0);
  std::string bytes(length, '\0');
  if (length != 0) pvt_request->read(bytes.data(), length, 0);
  const String body(bytes.c_str());

  // The patch is already known from the stored file, so this answer serves only for its dynamic
  // content. An HTTP error or an unreadable body is passed over, and the query still counts as
  // done.
  if (pvt_storedState == STORED_REUSED) {
    if (const auto answer = parseUpdateInfo(body, false)) pvt_PostDynamicContent(*answer);
    done = true;
    Log(LOG_INFO, L"Http request completed");
    return nullptr;
  }
  if (pvt_request->getError()) return pvt_HttpFailure();
  auto failure = pvt_HandleAnswer(body);
  if (failure) return failure;
  Log(LOG_INFO, L"Http request completed");
  RegisterUpdate();
  done = true;
  return nullptr;
}

std::shared_ptr<Failure> ActionGetUpdateInfo::pvt_HttpFailure() {
  auto failure = std::make_shared<Failure>();
  failure->message = ActionText(L"UPDATE_ERROR_SERVICE");
  failure->title = ActionText(L"UPDATE_TARGET_SERVICE");
  std::int32_t code = 0;
  pvt_request->getResponseCode(code);
  if (code == 400) {
    failure->message = ActionText(L"UPDATE_ERROR_PATCH_INFO");
  } else if (code == 503) {
    failure->message = ActionText(L"UPDATE_ERROR_SERVICE_UNAVAILABLE");
    failure->status_type = STATUS_TYPE_WARNING;
  }
  const auto error = pvt_request->getError();
  const String line = String::Format(L"http request failed. what: %s, msg: %s", error->GetName(), error->GetDetail());
  // While other addresses remain the failure is logged as a warning. After the last one it is an
  // error, with an excerpt of the body if there is one.
  if (pvt_urls.empty()) {
    Log(LOG_ERROR, line);
    const std::size_t length = pvt_request->read(nullptr, 0, 0);
    if (length != 0) {
      std::string bytes(length, '\0');
      pvt_request->read(bytes.data(), length, 0);
      Log(LOG_ERROR, String(qx::http::BodyExcerpt(bytes.c_str()).c_str()));
    }
  } else {
    Log(LOG_WARNING, line);
  }
  return failure;
}

// Checks the answer, then stores it; null means success. The checks come before anything is
// cleaned or written, so a refused answer leaves pvt_patchInfo and the stored update.xml as they
// were. Dynamic content is posted ahead of the checks and reaches the page even if the patch is
// refused.
std::shared_ptr<Failure> ActionGetUpdateInfo::pvt_HandleAnswer(const String& body) {
  auto failure = std::make_shared<Failure>();
  failure->message = ActionText(L"UPDATE_ERROR_PATCH_INFO");
  failure->title = ActionText(L"UPDATE_PROCESS");
  const auto answer = parseUpdateInfo(body, false);
  if (!answer) return failure;
  pvt_PostDynamicContent(*answer);

  const Content::StringList chain = ChainParts();
  if (std::find(chain.begin(), chain.end(), answer->target) == chain.end()) {
    Log(LOG_ERROR,
        String::Format(L"Unsupported update target (target = %s) received from update service", answer->target));
    return failure;
  }
  // Such an answer contradicts itself: the part is outdated, yet there is nothing to install.
  // Clearing retry makes the last address end in a critical message instead of a retry timer.
  if (!answer->IsUpToDate() && answer->archives.empty()) {
    Log(LOG_ERROR, String::Format(L"Invalid data received from update service: %s but %s.", L"not all parts updated",
                                  L"no update exists"));
    failure->retry = false;
    failure->title = ChainText(answer->target);
    return failure;
  }
  if (!answer->archives.empty()) {
    // A part without a recorded version is at "unknown", as the query said.
    const String installed = qx::utils::LauncherInfoSingle::GetLocked()->GetValue(answer->target);
    if (!StartsAtInstalledVersion(*answer, installed)) {
      Log(LOG_ERROR, String::Format(L"Invalid data received from update service: %s but %s.",
                                    String::Format(L"the update of \"%s\" starts at version \"%s\"", answer->target,
                                                   answer->version_from),
                                    String::Format(L"the installed version is \"%s\"", installed)));
      failure->retry = false;
      failure->title = ChainText(answer->target);
      return failure;
    }
  }
  // The folder left by an earlier run is kept only if the service still describes the same patch.
  // Otherwise the folder of the stored answer's part is emptied, which need not be the part the
  // new answer is for.
  if (pvt_storedState == STORED_OTHER) {
    if (!pvt_storedPatchInfo || *answer != *pvt_storedPatchInfo) {
      Log(LOG_INFO, L"Old update.xml is not relevant anymore, cleaning up update folder...");
      const String storedTarget = pvt_storedPatchInfo ? pvt_storedPatchInfo->target : answer->target;
      if (!pvt_CleanPartFolder(Content::GetPartFolder(storedTarget))) {
        failure->code = Failure::CODE_STOP;
        return failure;
      }
    }
    pvt_storedState = STORED_NONE;
  }
  *pvt_patchInfo = *answer;
  if (pvt_patchInfo->IsUpToDate()) return nullptr;

  const String folder = Content::GetPartFolder(answer->target);
  if (!pvt_PreparePartFolder(folder)) {
    failure->code = Failure::CODE_STOP;
    return failure;
  }
  const String path = String::Format(L"%s%s", folder, kUpdateXml);
  // Only system errors are handled here, with a text of its own for a full disk. Other exceptions
  // go up to pvt_QueryStep.
  try {
    // Stored as UTF-8 without a byte-order mark, and read back as UTF-8.
    const std::string bytes = body.ToUtf8();
    qx::utils::WriteFileSafe(path, bytes.data(), static_cast<unsigned long>(bytes.size()));
  } catch (const qx::SysException& error) {
    LogException(error);
    failure->retry = false;
    failure->title = ChainText(pvt_patchInfo->target);
    failure->message = error.GetCode() == kDiskFull
                           ? String::Format(ActionText(L"APP_ERROR_DISK_FULL1"), qx::utils::GetDriveRoot(path))
                           : ActionText(L"APP_ERROR_FILE_IO");
    return failure;
  }
  return nullptr;
}

// Callers pass either an exception of the launcher's own or the text of a standard one, and null
// for the other. Casting a null pointer gives null, so a standard exception is reported as a
// service error and only a SysException as a file error.
std::shared_ptr<Failure> ActionGetUpdateInfo::pvt_ExceptionFailure(const qx::Exception* error, const char* what) {
  if (error != nullptr) {
    LogException(*error);
  } else {
    Log(LOG_ERROR, String::Format(L"update query failed: %s", String(what)));
  }
  auto failure = std::make_shared<Failure>();
  const bool fileError = dynamic_cast<const qx::SysException*>(error) != nullptr;
  failure->message = ActionText(fileError ? L"APP_ERROR_FILE_IO" : L"UPDATE_ERROR_SERVICE");
  const String target = pvt_patchInfo->GetTarget();
  failure->title = target.empty() ? ActionText(L"UPDATE_PROCESS") : ChainText(target);
  return failure;
}

void ActionGetUpdateInfo::pvt_PostDynamicContent(const PatchInfo& answer) {
  if (answer.dynamic_content.empty() || !pvt_postDynamicContent) return;
  // Clearing the flag limits the action to one post, even if this answer is then refused and
  // another address is asked.
  pvt_postDynamicContent = false;
  pvt_dynamicContentPosted = true;
  PageState::Current().SetDynCont(answer.dynamic_content);
}

// Decides what a stored update.xml is worth. Unusable makes the caller empty the part folder,
// reused takes the patch from the file, none asks afresh and leaves the folder alone, and other
// asks afresh and has pvt_HandleAnswer compare the two answers.
ActionGetUpdateInfo::StoredState ActionGetUpdateInfo::pvt_CheckStoredAnswer(const String& part, const String& text) {
  if (Content::IsSystemPart(part)) {
    Log(LOG_INFO, L"System update.");
    return STORED_UNUSABLE;
  }
  if (text.empty()) return STORED_UNUSABLE;
  auto stored = parseUpdateInfo(text, true);
  if (!stored) return STORED_UNUSABLE;
  Log(LOG_INFO, L"Parsing of local update.xml is finished.");
  const String installed = qx::utils::LauncherInfoSingle::GetLocked()->GetValue(part);
  if (stored->version_from == installed) {
    if (stored->IsUpToDate()) {
      Log(LOG_ERROR, L"Target is up to date, but update.xml exist");
      return STORED_UNUSABLE;
    }
    *pvt_patchInfo = *stored;
    // The stored patch can stand in for a new answer only if every archive is already unpacked.
    // Otherwise the object is cleared again, so that nothing of the old patch remains in it if the
    // query fails.
    if (RegisterUpdate()) return STORED_REUSED;
    pvt_patchInfo->Clear();
    return STORED_NONE;
  }
  pvt_storedPatchInfo = std::move(stored);
  // A version_to equal to the installed version means the patch's result is already in place. With
  // 1.2 installed, a file from 1.1 to 1.2 passes quietly, while one from 1.3 to 1.4 fits at
  // neither end and is logged.
  if (!pvt_storedPatchInfo->version_to.empty() && pvt_storedPatchInfo->version_to != installed) {
    Log(LOG_WARNING, String::Format(L"Mismatch of \"%s\" versions: my version_from is \"%s\", got \"%s\"", part,
                                    installed, pvt_storedPatchInfo->version_from));
  }
  Log(LOG_INFO, L"Old update.xml found. Checking for relevance...");
  return STORED_OTHER;
}

// Brings the PatchInfo in line with what is on disk and passes the findings to the statistics.
// True means there is nothing left to unpack: the part is up to date or all its archives have
// markers. What it throws is caught in pvt_QueryStep.
bool ActionGetUpdateInfo::RegisterUpdate() {
  PatchInfo& info = *pvt_patchInfo;
  if (info.IsUpToDate()) {
    Log(LOG_INFO, String::Format(L"Target (%s)  is up to date", info.target));
    return true;
  }

  std::size_t total = 0;
  std::size_t complete = 0;
  for (const PatchInfo::ArchivePtr& archive : info.GetArchives()) {
    for (const PatchInfo::VolumePtr& volume : archive->GetVolumes()) {
      ++total;
      bool isFolder = false;
      std::uint64_t size = 0;
      if (qx::utils::SysPathExists(VolumePath(volume->name), &isFolder, &size)) {
        // A file no longer than the volume counts as progress, and one of exactly its size as
        // complete. For a volume of 1000 bytes, a file of 400 gives a downloaded_size of 400, one
        // of 1000 completes it and one of 1200 counts as 0.
        const bool usable = !isFolder && size <= volume->size;
        volume->downloaded_size = usable ? static_cast<std::uint32_t>(size) : 0;
        if (!isFolder && size == volume->size) {
          volume->unpacked = true;
          volume->state = Volume::STATE_NONE;
        }
      }
      if (volume->state == Volume::STATE_NONE) ++complete;
    }
  }

  bool begun = false;
  // Finds out whether a download was begun but not completed. With 2 of 5 volumes complete it was;
  // with 0 of 5 it takes a ".download" file shorter than its volume; with 5 of 5 there is nothing
  // to resume.
  if (complete == 0 || complete != total) {
    begun = complete > 0;
    for (const PatchInfo::ArchivePtr& archive : info.GetArchives()) {
      for (const PatchInfo::VolumePtr& volume : archive->GetVolumes()) {
        bool isFolder = false;
        std::uint64_t size = 0;
        const String partial = String::Format(L"%s%s", VolumePath(volume->name), L".download");
        if (qx::utils::SysPathExists(partial, &isFolder, &size) && !isFolder && size < volume->size) begun = true;
      }
    }
  }
  if (begun) {
    StatisticsCollector::Report(
        [](StatisticsCollector& c) { c.MarkPartInterrupted(StatisticsCollector::PHASE_DOWNLOAD); });
  }

  Log(LOG_INFO, String::Format(L"Patch for part %s is available. version_from: %s, version_to: %s", info.target,
                               info.version_from, info.version_to));

  String lang;
  String statsVersion;
  {
    auto prefs = qx::utils::LauncherInfoSingle::GetLocked();
    lang = prefs->GetLang();
    statsVersion = prefs->GetValue(prefs->GetChainsConfig().GetStatsPart());
  }
  // The stats part reports its own two versions. A system part changes nothing, and any other part
  // reports the recorded version of the stats part with no target version.
  if (Content::IsStatsPart(info.target)) {
    StatisticsCollector::Report(
        [&](StatisticsCollector& c) { c.SetReportVersions(lang, info.version_from, info.version_to); });
  } else if (!Content::IsSystemPart(info.target)) {
    StatisticsCollector::Report([&](StatisticsCollector& c) { c.SetReportVersions(lang, statsVersion, String()); });
  }

  bool unpacked = true;
  for (const PatchInfo::ArchivePtr& archive : info.GetArchives()) {
    for (const PatchInfo::VolumePtr& volume : archive->GetVolumes()) {
      ActionClearUpdates::ProtectFile(volume->name);
      Log(LOG_INFO, String::Format(L"file name: \"%s\", size: %.0f%s ", volume->name, static_cast<double>(volume->size),
                                   volume->state == Volume::STATE_NONE ? L", has been already downloaded" : L""));
    }
    // The marker counts for more than the volumes: its archive is set as unpacked and its volumes
    // as done even if their files are gone. One archive without a marker makes the result false,
    // but the loop goes on, so the volumes of the remaining archives are still passed to
    // ProtectFile.
    const String marker = archive->GetUnpackMarkerPath(info.target);
    bool isFolder = false;
    if (!qx::utils::SysPathExists(marker, &isFolder)) {
      unpacked = false;
      continue;
    }
    if (isFolder) {
      Log(LOG_ERROR, String::Format(L"%s is exist but not a file", marker));
      QX_THROW_SYS_FO(qx::platform::ERROR_DIRECTORY, qx::utils::SYS_FO_READ_FILE, marker.c_str(), L"");
    }
    Log(LOG_INFO, String::Format(L"%s is already unpacked", archive->GetName()));
    archive->SetUnpacked(true);
    archive->SetVolumesState(Volume::STATE_NONE);
    StatisticsCollector::Report(
        [](StatisticsCollector& c) { c.MarkPartInterrupted(StatisticsCollector::PHASE_INSTALL); });
  }
  return unpacked;
}

// A failure is shown to the user here, which is why the caller answers with CODE_STOP and adds no
// message of its own.
bool ActionGetUpdateInfo::pvt_PreparePartFolder(const String& folder) {
  try {
    Log(LOG_INFO, String::Format(L"Create update work folder: path=\"%s\"", folder));
    qx::utils::SysCreateComplexFolder(folder, nullptr);
    Log(LOG_INFO, String::Format(L"Try access patch work folder: path=\"%s\"", folder));
    qx::utils::SysTestFolder(folder);
  } catch (const qx::Exception& error) {
    LogException(error);
    pvt_ShowFileError();
    return false;
  }
  return true;
}

bool ActionGetUpdateInfo::pvt_CleanPartFolder(const String& folder) {
  try {
    qx::utils::CleanupComplexFolderSafe(folder, nullptr);
  } catch (const qx::Exception& error) {
    LogException(error);
    pvt_ShowFileError();
    return false;
  }
  return true;
}

bool ActionGetUpdateInfo::pvt_CheckDiskSpace() {
  const String patchPath = qx::utils::PathVariables::Instance().GetPatchPath();
  std::uint64_t available = 0;
  // If the free space cannot be determined, the update goes on.
  if (!qx::platform::GetAvailableBytes(patchPath, available)) return true;

  std::uint64_t needed = 0;
  for (const PatchInfo::ArchivePtr& archive : pvt_patchInfo->GetArchives()) {
    if (archive->IsUnpacked()) continue;
    needed += archive->GetSize();
    for (const PatchInfo::VolumePtr& volume : archive->GetVolumes()) {
      std::uint64_t there = volume->downloaded_size;
      // For a volume waiting for the torrent, the size of its partial file on disk replaces the
      // recorded one.
      if (volume->state == Volume::STATE_TORRENT_PENDING) {
        bool isFolder = false;
        std::uint64_t size = 0;
        const String partial = String::Format(L"%s%s%s%s", patchPath, qx::platform::kPathSeparatorText,
                                              volume->name, L".download");
        if (qx::utils::SysPathExists(partial, &isFolder, &size) && !isFolder) there = size;
      }
      // The cap keeps an oversized file from taking off more than its volume: with 1200 bytes on
      // disk for a volume of 1000, only 1000 are subtracted.
      needed -= std::min(there, volume->size);
    }
  }
  if (available >= needed) return true;

  PageState& posts = PageState::Current();
  posts.SetProgressBar(0, L"", L"");
  posts.SetApplicationIcon(APPLICATION_ICON_FAILED);
  SetFailed();
  posts.SetStatusMsg(ActionText(L"UPDATE_STATE_CANCELED"), STATUS_TYPE_ERROR, 1);
  constexpr double kKiB = 1024.0;
  const double amount = static_cast<double>(needed);
  const wchar_t* amountText = L"APP_ERROR_DISK_FULL2_KB";
  double unit = kKiB;
  // Picks the largest unit that the amount fills at least once. 1610612736 bytes exceed
  // 1073741824, so the GB text is used with 1.5, while 524288 bytes stay in KB as 512.
  if (amount >= kKiB * kKiB * kKiB) {
    amountText = L"APP_ERROR_DISK_FULL2_GB";
    unit = kKiB * kKiB * kKiB;
  } else if (amount >= kKiB * kKiB) {
    amountText = L"APP_ERROR_DISK_FULL2_MB";
    unit = kKiB * kKiB;
  }
  const String root = qx::utils::GetDriveRoot(patchPath);
  // The message is formatted twice. The first pass joins the two localized texts with their
  // placeholders intact, and the second fills in the drive root and the amount, so the joined text
  // must take a string and then a floating-point number.
  const String format =
      String::Format(L"%s<BR>%s", ActionText(L"APP_ERROR_DISK_FULL1"), ActionText(amountText));
  posts.CriticalError(ChainText(pvt_patchInfo->target), String::Format(format, root, amount / unit), 0);
  Log(LOG_ERROR, String::Format(L"Not enough space on disk \"%s\".", root));
  StatisticsCollector::ReportInterrupted();
  return false;
}

void ActionGetUpdateInfo::pvt_ShowCriticalFailure(const String& title, const String& message) {
  PageState& posts = PageState::Current();
  posts.SetApplicationIcon(APPLICATION_ICON_FAILED);
  posts.SetProgressBar(0, L"", L"");
  posts.SetStatusMsg(ActionText(L"UPDATE_STATE_CANCELED"), STATUS_TYPE_ERROR, 1);
  posts.CriticalError(title, message, 1);
}

void ActionGetUpdateInfo::pvt_ShowFileError() {
  const String target = pvt_patchInfo->GetTarget();
  pvt_ShowCriticalFailure(target.empty() ? ActionText(L"UPDATE_PROCESS") : ChainText(target),
                          ActionText(L"APP_ERROR_FILE_IO"));
}

void ActionGetUpdateInfo::pvt_ShowPendingFailure(const Failure& failure) {
  PageState& posts = PageState::Current();
  posts.SetApplicationIcon(APPLICATION_ICON_FAILED);
  posts.SetProgressBar(0, L"", L"");
  posts.SetStatusMsg(failure.message, failure.status_type, 1);
  if (!failure.retry) return;
  {
    auto prefs = qx::utils::LauncherInfoSingle::GetLocked();
    auto retry = prefs->GetRetryInfo();
    // A retry text set earlier is kept. The enclosing block gives up the preferences lock before
    // the timers are touched.
    if (retry.text.empty()) {
      retry.text = pvt_patchInfo->GetTarget();
      prefs->SetRetryInfo(retry);
    }
  }
  LauncherControl& control = LauncherControl::Current();
  control.RestartRetryTimer();
  control.ModifyShutdownTimer(SHUTDOWN_TIMER_START_IF_STOPPED);
}
