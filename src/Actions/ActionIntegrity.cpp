/*
 * Drives the integrity check as a state machine: Start clears the old state and records the begun
 * check in the saved preferences, then each OnRun call does one slice of the current step and
 * picks the next. The update information yields a repository address, from which the check list's
 * address is built; the parsed list fills pvt_files, the set the later steps work on. Step methods
 * mostly return false for failure and set a done flag when the step may be left. The two request
 * steps share one sub-action slot, so each empties it before the next step begins.
 */
#include "Actions/ActionIntegrity.h"

#include <array>
#include <charconv>
#include <functional>
#include <unordered_map>
#include <mutex>

#include "Actions/ActionGetUpdateInfo.h"
#include "Actions/ActionHttpDataRequests.h"
#include "Actions/ActionIntegrityShared.h"
#include "Actions/PageState.h"
#include "Actions/qxAlertFamilies.h"
#include "Base/qxLog.h"
#include "Base/qxPathVariables.h"
#include "Base/qxSafePath.h"
#include "Base/qxTextHelpers.h"
#include "Config/qxContent.h"
#include "Config/qxLauncherInfoSingle.h"
#include "Http/qxBodyExcerpt.h"
#include "Http/qxUrlText.h"
#include "Platform/Paths.h"
#include "Stats/StatisticsCollector.h"

using qx::String;

namespace integrity {

void LogAlertException(std::int32_t level, const qx::Exception& error) {
  Log(level, String::Format(L"%s: %s", error.GetName(), error.GetDetail()));
}

String StatusText(const wchar_t* stateId) {
  return String::Format(L"%s %s", ActionText(L"INTEGRITY_TARGET_CLIENT"), ActionText(stateId));
}

String InstalledVersion(const String& part) { return qx::utils::LauncherInfoSingle::GetLocked()->GetValue(part); }

}  // namespace integrity


// --- the action ----------------------------------------------------------------

ActionIntegrity::ActionIntegrity(const String& part, const CancelFlag* cancelFlag, const String& diffFolder)
    : Action(part), pvt_cancelFlag(cancelFlag), pvt_diffFolder(diffFolder) {}

ActionIntegrity::~ActionIntegrity() { pvt_Reset(); }

bool ActionIntegrity::Start() {
  Log(LOG_INFO, String::Format(L"Start verify integrity process for target %s", GetName()));
  pvt_Reset();
  // Cleared here because pvt_Reset leaves the reports alone and pvt_ParseInfo appends: a second
  // Start would otherwise fetch the lists of the earlier run too.
  pvt_reports.clear();
  {
    const auto& urls = qx::utils::LauncherInfoSingle::GetLocked()->GetPatchInfoUrls();
    pvt_patchInfoUrls.assign(urls.begin(), urls.end());
  }
  // Has to follow pvt_Reset, which puts the step back to idle; OnRun finishes the action at once
  // when it finds that step.
  pvt_step = INTEGRITY_STEP_GET_INFO;
  StatisticsCollector::Report([](StatisticsCollector& c) { c.OnIntegrityRequest(); });

  auto prefs = qx::utils::LauncherInfoSingle::GetLocked();
  // Taken before the targets change, so that a failed save can put the preferences in memory back
  // as they were. The target names below use the current part from the chains configuration, not
  // this action's own name.
  const auto snapshot = prefs->Snapshot();
  const String part = prefs->GetChainsConfig().GetCurrentPart();
  try {
    prefs->GetOptions().RemoveTarget(String::Format(L"integrity_%s", part));
    prefs->GetOptions().AddTarget(String::Format(L"integrity_%s_started", part));
    prefs->Save(qx::utils::PathVariables::Instance().GetLauncherInfoFilePath());
    return true;
  } catch (const qx::Exception& error) {
    prefs->CopyFrom(snapshot);
    pvt_ReportSaveFailure(error);
    return false;
  }
}

void ActionIntegrity::Stop() {
  Log(LOG_INFO, L"Stop verify integrity process");
  pvt_Reset();
}

// Shared by Start, Stop and the destructor. The sub-actions go first, then the files together with
// the containers that hold plain pointers to them; these must be emptied in the same pass, since
// pvt_files owns the objects. pvt_checkListReceived is left as it is, so the owner can still ask
// for it after a stop.
void ActionIntegrity::pvt_Reset() {
  pvt_DeleteSubAction();
  pvt_files.clear();
  pvt_filesByInfoHash.clear();
  pvt_pendingRequests.clear();
  pvt_pendingInfoHashes.clear();
  pvt_fetchQueue.clear();
  pvt_totalBytes.Set(0);
  pvt_partialBytes.Set(0);
  pvt_validBytes.Set(0);
  pvt_validBytesAtHttpStart.Set(0);
  pvt_resumedBytes.Set(0);
  pvt_step = INTEGRITY_STEP_IDLE;
  pvt_progress.Reset();
}

// Clearing the started flag along with the owners matters: the request steps build their requests
// only while it is false, and otherwise use pvt_subAction without a null test.
void ActionIntegrity::pvt_DeleteSubAction() {
  pvt_subAction.reset();
  pvt_torrentFetch.reset();
  pvt_httpFetch.reset();
  pvt_subActionStarted = false;
}

void ActionIntegrity::pvt_ReportError(const wchar_t* textId) { pvt_ReportErrorText(ActionText(textId)); }

void ActionIntegrity::pvt_ReportErrorText(const String& text) {
  // After ClearQuietErrors a failure in the first two steps leaves here before SetFailed, so it
  // neither marks the action as failed nor shows anything in the window. The test reads pvt_step,
  // so a caller must report an error before it moves on to another step.
  if (!pvt_reportInfoErrors && (pvt_step == INTEGRITY_STEP_GET_INFO || pvt_step == INTEGRITY_STEP_GET_CHECK_LISTS))
    return;
  SetFailed();
  PageState& posts = PageState::Current();
  posts.FailedState(ActionText(L"INTEGRITY_STATE_CANCELED"));
  posts.CriticalError(ActionText(L"INTEGRITY_TARGET_CLIENT"), text, 0);
}

void ActionIntegrity::pvt_ReportSaveFailure(const qx::Exception& error) {
  PageState& posts = PageState::Current();
  posts.CriticalError(ActionText(L"ALTV_APP_TITLE"),
                      String::Format(ActionText(L"APP_ERROR_SAVE_CONFIG_FILE"), qx::utils::WrapDialogPath(error.GetFile())),
                      0);
  posts.FailedState(ActionText(L"INTEGRITY_STATE_CANCELED"));
}

void ActionIntegrity::pvt_PostStartStatus(const wchar_t* stateId) {
  PageState& posts = PageState::Current();
  posts.SetProgressBar(0, L"", L"");
  posts.SetProgressButton(PROGRESS_BUTTON_CANCEL, false);
  posts.SetStatusMsg(integrity::StatusText(stateId), STATUS_TYPE_DOWNLOADING, 0);
}

// Does one slice of the current step. For the information and list steps, false ends the action,
// done moves it on, and neither means the same step goes on at the next call. Those two report
// their own errors, so only SetFinished is called for them here; the comparison and download steps
// leave the report to this method.
void ActionIntegrity::OnRun() {
  bool done = false;
  switch (pvt_step) {
    case INTEGRITY_STEP_GET_INFO:
      if (!pvt_GetInfo(done)) {
        SetFinished();
      } else if (done) {
        pvt_step = INTEGRITY_STEP_GET_CHECK_LISTS;
      }
      return;
    case INTEGRITY_STEP_GET_CHECK_LISTS:
      if (!pvt_GetCheckLists(done)) {
        SetFinished();
      } else if (done) {
        pvt_checkListReceived = true;
        pvt_step = INTEGRITY_STEP_COMPARE;
      }
      return;
    case INTEGRITY_STEP_COMPARE: {
      bool corruptMissing = false;
      if (!pvt_CompareFiles(done, corruptMissing)) {
        pvt_ReportError(L"INTEGRITY_ERROR_CHECK");
        SetFinished();
        return;
      }
      if (!done) return;
      // This test comes before pvt_DecideAfterCompare, so damaged files of this kind lead straight
      // to the reset step and no sources are looked for.
      if (corruptMissing) {
        Log(LOG_WARNING, L"Intentionally missing files on CDN are corrupted. Reset part version to unknown.");
        pvt_step = INTEGRITY_STEP_FINISH_RESET;
        return;
      }
      pvt_DecideAfterCompare();
      return;
    }
    case INTEGRITY_STEP_PREPARE_SOURCES: {
      // The result outranks the done flag: 2 ends the action with an error, 1 drops the sub-action
      // and goes to the reset step, and only for another value does done lead on to BitTorrent.
      const std::int32_t result = pvt_PrepareSources(done);
      if (result == 2) {
        pvt_ReportError(L"INTEGRITY_ERROR_PTP_DOWNLOAD");
        SetFinished();
      } else if (result == 1) {
        pvt_DeleteSubAction();
        pvt_step = INTEGRITY_STEP_FINISH_RESET;
      } else if (done) {
        pvt_step = INTEGRITY_STEP_PTP;
      }
      return;
    }
    case INTEGRITY_STEP_PTP:
      if (!pvt_DownloadByTorrent(done)) {
        pvt_ReportError(L"INTEGRITY_ERROR_PTP_DOWNLOAD");
        SetFinished();
      } else if (done) {
        pvt_step = INTEGRITY_STEP_MOVE_ORIGINALS;
      }
      return;
    case INTEGRITY_STEP_MOVE_ORIGINALS:
      if (pvt_MoveOriginals()) {
        pvt_step = INTEGRITY_STEP_HTTP;
      } else {
        pvt_ReportError(L"INTEGRITY_ERROR_PTP_DOWNLOAD");
        SetFinished();
      }
      return;
    case INTEGRITY_STEP_HTTP:
      // Here 3 is a failure, 2 leads to the version reset and 0 means the downloads have ended;
      // with another value the step stays and runs again at the next call.
      switch (pvt_DownloadByHttp()) {
        case 3:
          pvt_ReportError(L"INTEGRITY_ERROR_HTTP_DOWNLOAD");
          SetFinished();
          return;
        case 2:
          pvt_step = INTEGRITY_STEP_FINISH_RESET;
          return;
        case 0:
          // A file no source could give stays damaged: that is no complete check.
          if (const wchar_t* failure = pvt_UnrepairedFailure()) {
            pvt_ReportError(failure);
            SetFinished();
            return;
          }
          pvt_step = INTEGRITY_STEP_FINISH;
          return;
        default:
          return;
      }
    case INTEGRITY_STEP_FINISH_RESET:
      // A finishing step that fails still ends the action, only marked as failed, so it is not
      // tried again.
      if (!pvt_FinishReset()) SetFailed();
      SetFinished();
      return;
    case INTEGRITY_STEP_FINISH:
      if (!pvt_Finish()) SetFailed();
      SetFinished();
      return;
    // Reached in the idle step, for example when the action is run after Stop.
    default:
      SetFinished();
      return;
  }
}

// --- step 1: the update information ----------------------------------------------

bool ActionIntegrity::pvt_GetInfo(bool& done) {
  const std::int32_t level = pvt_FailureLevel();
  if (!pvt_subActionStarted) {
    Log(LOG_INFO, L"Obtain integrity information...");
    if (pvt_patchInfoUrls.empty()) {
      Log(level, L"Update service's URL is not specified in configuration file");
      pvt_ReportError(L"INTEGRITY_ERROR_INFO");
      return false;
    }
    auto requests = std::make_unique<ActionHttpDataRequests>(GetName());
    // Each address gets its own request in the same sub-action, so they are alternatives: the
    // first usable answer ends the step, and one address that fails does no harm while another can
    // still answer.
    for (const String& base : pvt_patchInfoUrls) {
      StatisticsCollector::Report([&](StatisticsCollector& c) { c.SetEventsUrl(base.ToUtf8()); });
      const String url = ActionGetUpdateInfo::makeRequestUrl(base);
      const std::uint32_t id = requests->AddRequest(url, qx::http::INET_VERB_GET, qx::http::fetch_kind::answer);
      Log(LOG_INFO, String(String::Format(L"prepare http request(id = %u):", id) + String::Format(L" url=\"%s\"", url)));
    }
    pvt_subAction = std::move(requests);
    pvt_subActionStarted = true;
    pvt_PostStartStatus(L"INTEGRITY_TARGET_STATE_GET_INFO");
  }
  auto& requests = static_cast<ActionHttpDataRequests&>(*pvt_subAction);
  requests.Run();
  // An answer that can't be used leaves done false, so the loop goes on to the next alert. Once
  // done is true the remaining alerts stay unread and go away with the sub-action.
  while (!done) {
    const std::unique_ptr<qx::Alert> alert = requests.PopAlert();
    if (!alert) break;
    const auto id = static_cast<std::uint32_t>(alert->GetContext());
    if (alert->GetCategory() == qx::ALERT_CATEGORY_PROGRESS) {
      Log(LOG_INFO, String::Format(L"%s: %s", alert->GetName(), alert->GetDetail()));
      if (dynamic_cast<const qx::http_request_complete_alert*>(alert.get()) != nullptr) {
        Log(LOG_INFO, String::Format(L"http request(id = %u): SUCCESS", id));
        done = pvt_ParseInfo(requests.GetData(id), requests.GetDataSize(id));
      }
    } else if (alert->GetCategory() == qx::ALERT_CATEGORY_ERROR) {
      Log(level, String::Format(L"http request(id = %u): what=\"%s\", msg=\"%s\"", id, alert->GetName(),
                                alert->GetDetail()));
      Log(level, String::Format(L"http request(id = %u): FAIL", id));
    }
  }
  // Only when every request has ended, and its alerts are read, has none given a usable answer.
  bool result = true;
  if (!done && requests.IsFinished()) {
    pvt_ReportError(L"INTEGRITY_ERROR_INFO");
    result = false;
  }
  // Must stay the last use of requests, which refers to the object deleted here.
  if (done || requests.IsFinished()) pvt_DeleteSubAction();
  return result;
}

bool ActionIntegrity::pvt_ParseInfo(const char* body, std::uint32_t size) {
  const std::int32_t level = pvt_FailureLevel();
  // An empty answer is no answer: the check could not learn where its lists are.
  const std::string bytes = body != nullptr ? std::string(body, size) : std::string();
  const String text(bytes.c_str());
  const auto info = bytes.empty() ? std::nullopt : ActionGetUpdateInfo::parseUpdateInfo(text, false);
  // An answer that parses but names no reference repository counts as unusable too, because the
  // check list's address is built from it.
  if (!info || info->reference_repository.empty()) {
    Log(level, String::Format(L"invalid XML data: \r\nxml:\r\n%s", String(qx::http::BodyExcerpt(bytes).c_str())));
    return false;
  }
  if (!info->dynamic_content.empty()) PageState::Current().SetDynCont(info->dynamic_content);
  pvt_referenceRepository = info->reference_repository;
  if (!info->archives.empty()) pvt_privatePtp = info->archives.back()->IsPrivatePtpEnabled();

  String tag = GetName();
  if (qx::Content::IsLangDependentPart(GetName()))
    tag += String::Format(L"_%s", qx::utils::LauncherInfoSingle::GetLocked()->GetLang());
  // With the repository "R/", installed version "7" and part "client" this gives
  // "R/altv_7_client"; a language-dependent part with language "xx" gives "R/altv_7_client_xx".
  // The list step appends ".filelist.txt" to it.
  const String base =
      String::Format(L"%s%s_%s_%s", pvt_referenceRepository, L"altv", integrity::InstalledVersion(GetName()), tag);
  Log(LOG_INFO, String::Format(L"Adding integrity repot: %s", base));
  pvt_reports.push_back(IntegrityReport{base, std::nullopt});
  return true;
}

// --- step 2: the check lists ------------------------------------------------------

bool ActionIntegrity::pvt_GetCheckLists(bool& done) {
  const std::int32_t level = pvt_FailureLevel();
  if (!pvt_subActionStarted) {
    Log(LOG_INFO, L"Get integrity check list");
    auto requests = std::make_unique<ActionHttpDataRequests>(GetName());
    StatisticsCollector::Report([](StatisticsCollector& c) { c.OnIntegrityStarted(); });
    // The request id is kept in the report because it is the only link from an answer back to its
    // base address; pvt_ParseCheckList looks the report up by it.
    for (IntegrityReport& report : pvt_reports) {
      const String url = report.base + L".filelist.txt";
      report.requestId = requests->AddRequest(url, qx::http::INET_VERB_GET, qx::http::fetch_kind::check_list);
      Log(LOG_INFO, String::Format(L"prepare http request(id = %u): url=\"%s\"", *report.requestId, url));
    }
    pvt_subAction = std::move(requests);
    pvt_subActionStarted = true;
    pvt_PostStartStatus(L"INTEGRITY_TARGET_STATE_CHECK_INIT");
    pvt_progress.Reset();
  }
  auto& requests = static_cast<ActionHttpDataRequests&>(*pvt_subAction);
  requests.Run();
  bool result = true;
  while (const std::unique_ptr<qx::Alert> alert = requests.PopAlert()) {
    const auto id = static_cast<std::uint32_t>(alert->GetContext());
    if (dynamic_cast<const qx::http_request_complete_alert*>(alert.get()) != nullptr) {
      Log(LOG_INFO, String::Format(L"http request(id = %u): SUCCESS", id));
      pvt_ParseCheckList(id, requests.GetDataSize(id), requests.GetData(id));
    } else if (alert->GetCategory() == qx::ALERT_CATEGORY_ERROR) {
      Log(level, String::Format(L"http request(id = %u): what=\"%s\", msg=\"%s\"", id, alert->GetName(),
                                alert->GetDetail()));
      Log(level, String::Format(L"http request(id = %u): FAIL", id));
      // Unlike in the information step, one failed request ends the whole step: the lists are not
      // alternatives, and without one of them the set of files would be incomplete.
      pvt_ReportError(L"INTEGRITY_ERROR_INFO");
      result = false;
      break;
    }
  }
  if (!result) {
    pvt_DeleteSubAction();
    return false;
  }
  if (requests.IsFinished()) {
    done = true;
    pvt_DeleteSubAction();
  }
  return true;
}

void ActionIntegrity::pvt_ParseCheckList(std::uint32_t requestId, std::uint32_t size, const char* body) {
  if (body == nullptr || size == 0) return;
  // The indexes run from 0 without gaps, so the number of files held is also the next free index:
  // after a list that gave 3 files (0, 1, 2) the next list starts at 3.
  std::int32_t nextIndex = static_cast<std::int32_t>(pvt_files.size());
  const IntegrityReport* report = nullptr;
  for (const IntegrityReport& candidate : pvt_reports) {
    if (candidate.requestId == requestId) report = &candidate;
  }
  // Names already held, by folder and name, for the duplicate test.
  const auto keyOf = [](const IntegrityFile& file) { return file.localFolder + L'/' + file.name; };
  std::unordered_map<std::wstring, const IntegrityFile*> held;
  // The plain pointers stay valid while the map grows, because the map holds owning pointers and
  // the file objects themselves do not move.
  for (const auto& [index, file] : pvt_files) held.emplace(keyOf(*file), file.get());
  const String root = qx::utils::PathVariables::Instance().GetWorkingDirUnc();

  ReadCheckListFiles(std::string_view(body, size), root, [&](std::unique_ptr<IntegrityFile> file) {
    if (report == nullptr) {
      Log(LOG_ERROR, String::Format(L"Can't find http request for id = %u", requestId));
      return;
    }
    file->reportBase = report->base;
    const std::wstring key = keyOf(*file);
    // The first entry for a folder and name wins. A later one is logged and dropped before it
    // takes an index or adds to the total, so the indexes keep no gaps and no size is counted
    // twice.
    if (const auto it = held.find(key); it != held.end()) {
      Log(LOG_ERROR, String::Format(L"Found duplicate: file=\"%s\", crc1=%.0f, crc2=%.0f", file->name,
                                    static_cast<double>(file->checksum), static_cast<double>(it->second->checksum)));
      return;
    }
    file->index = nextIndex++;
    pvt_totalBytes.Add(file->size);
    // Has to come before the next line, which hands the file over to pvt_files and leaves this
    // pointer null. Without this entry a repeat within the same list would go unnoticed.
    held.emplace(key, file.get());
    pvt_files.emplace(file->index, std::move(file));
  });
}
