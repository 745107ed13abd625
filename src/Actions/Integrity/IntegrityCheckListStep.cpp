/*
 * Downloads a file list for each report and turns its entries into the files that later steps
 * compare. The first Run queues the requests; each Run then moves them on and drains their alerts,
 * and a finished body is parsed at once. The step is done when the requests have all finished, and
 * a single failed one ends it.
 */
#include "Actions/Integrity/IntegrityCheckListStep.h"

#include <unordered_map>

#include "Actions/Run/UpdateEvents.h"
#include "Actions/Run/qxAlertFamilies.h"
#include "Base/qxLog.h"

using qx::String;

StepResult IntegrityCheckListStep::Run() {
  if (!pvt_requests) pvt_Begin();
  ActionHttpDataRequests& requests = *pvt_requests;
  requests.Run();
  while (const std::unique_ptr<qx::Alert> alert = requests.PopAlert()) {
    const auto id = static_cast<std::uint32_t>(alert->GetContext());
    if (dynamic_cast<const qx::http_request_complete_alert*>(alert.get()) != nullptr) {
      Log(LOG_INFO, String::Format(L"http request(id = %u): SUCCESS", id));
      pvt_ReadCheckList(id, requests.GetDataSize(id), requests.GetData(id));
    } else if (alert->GetCategory() == qx::ALERT_CATEGORY_ERROR) {
      integrity::LogRequestFailure(pvt_state.InfoFailureLevel(), id, *alert);
      const StepResult failed = pvt_state.Fail(UpdateErrorCode::InfoUnavailable);
      // The local reference and the loop condition use this object, so the function must return
      // right after dropping it.
      pvt_requests.reset();
      return failed;
    }
  }
  if (!requests.IsFinished()) return StepResult::Continue;
  pvt_requests.reset();
  pvt_state.checkListReceived = true;
  return StepResult::Done;
}

void IntegrityCheckListStep::pvt_Begin() {
  Log(LOG_INFO, L"Get integrity check list");
  pvt_requests = std::make_unique<ActionHttpDataRequests>(pvt_state.part, pvt_state.context.fetch.pacing.transfer);
  pvt_state.context.Events().Emit(event::IntegrityStarted{});
  for (IntegrityReport& report : pvt_state.reports) {
    const String url = report.base + L".filelist.txt";
    // The id ties an answer to its report: the alert carries it, and pvt_ReadCheckList looks the
    // report up by it.
    report.requestId = pvt_requests->AddRequest(url, qx::http::INET_VERB_GET, qx::http::fetch_kind::check_list);
    Log(LOG_INFO, String::Format(L"prepare http request(id = %u): url=\"%s\"", *report.requestId, url));
  }
  pvt_state.context.Events().Emit(event::IntegrityCheckShown{});
  pvt_state.progress.Reset();
}

void IntegrityCheckListStep::pvt_ReadCheckList(std::uint32_t requestId, std::uint32_t size, const char* body) {
  // An empty list adds no files and is not a failure.
  if (body == nullptr || size == 0) return;
  auto& files = pvt_state.files;
  // Numbering goes on from the files already held: with 3 held, the next gets 3. Skipped entries
  // use up no number.
  std::int32_t nextIndex = static_cast<std::int32_t>(files.size());
  const IntegrityReport* report = nullptr;
  for (const IntegrityReport& candidate : pvt_state.reports) {
    if (candidate.requestId == requestId) report = &candidate;
  }
  // Names already held, by folder and name, for the duplicate test.
  const auto keyOf = [](const IntegrityFile& file) { return file.localFolder + L'/' + file.name; };
  // The pointers stay good when the owning unique_ptr moves into the map, for the file object
  // itself does not move.
  std::unordered_map<std::wstring, const IntegrityFile*> held;
  for (const auto& [index, file] : files) held.emplace(keyOf(*file), file.get());
  const String& root = pvt_state.context.gameFolder;

  ReadCheckListFiles(std::string_view(body, size), root, [&](std::unique_ptr<IntegrityFile> file) {
    if (report == nullptr) {
      Log(LOG_ERROR, String::Format(L"Can't find http request for id = %u", requestId));
      return;
    }
    file->reportBase = report->base;
    file->gameFolder = root;
    file->patchFolder = pvt_state.context.patchFolder;
    const std::wstring key = keyOf(*file);
    // The first entry wins, also within one list; a repeat is neither stored nor counted in
    // totalBytes, so its bytes are not expected twice.
    if (const auto it = held.find(key); it != held.end()) {
      Log(LOG_ERROR, String::Format(L"Found duplicate: file=\"%s\", crc1=%.0f, crc2=%.0f", file->name,
                                    static_cast<double>(file->checksum), static_cast<double>(it->second->checksum)));
      return;
    }
    file->index = nextIndex++;
    pvt_state.totalBytes.Add(file->size);
    held.emplace(key, file.get());
    files.emplace(file->index, std::move(file));
  });
}
