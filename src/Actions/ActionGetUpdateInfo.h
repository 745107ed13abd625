#pragma once
// The update query: asks the update service what the selected chain's parts need,
// trying the configured service addresses in turn, fills the caller's description
// from the answer, keeps the answer as update.xml in the part's work folder, and
// registers which volume files are on disk and which packages are unpacked. A
// stored update.xml that still fits the installed version spares the query.
//
// The static pieces (the query address, the version texts, the answer's reader)
// keep no state, so any thread may call them.
#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <vector>

#include "Actions/Action.h"
#include "Actions/PageState.h"
#include "Actions/PatchInfo.h"
#include "Base/qxString.h"
#include "Config/qxLauncherInfo.h"

namespace qx::http {
class http_request_data_helper;
}

class ActionGetUpdateInfo : public Action {
 public:
  // How a failed attempt is to be shown.
  struct QueryFailure {
    enum : std::int32_t { CODE_TRY_NEXT = 0, CODE_STOP = 1 };
    std::int32_t code = CODE_TRY_NEXT;  // CODE_STOP: already shown, stop at once
    qx::String message;                 // the status line, or the critical box's text
    qx::String title;
    STATUS_TYPE status_type = STATUS_TYPE_ERROR;
    bool retry = true;  // a status line and the retry timer rather than a critical box
    std::uint32_t created_tick = 0;
  };

  enum StoredState : std::int32_t {
    STORED_NONE = 0,       // ask normally
    STORED_REUSED = 1,     // the stored answer is used; the service is asked for dynamic content only
    STORED_UNUSABLE = 2,   // nothing usable stored (never held)
    STORED_OTHER = 3,      // a stored answer of another version, kept for comparison
  };

  // patchInfo is filled by the action and outlives it.
  ActionGetUpdateInfo(qx::PatchInfo* patchInfo, bool postDynamicContent);
  // Gives up a request in flight, waiting 100 ms for it.
  ~ActionGetUpdateInfo() override;

  void OnRun() override;

  bool IsDynamicContentPosted() const { return pvt_dynamicContentPosted; }
  // True when the description is up to date or every package is unpacked already.
  // Throws qx::utils::SysFOException for an unpack marker that is a folder.
  bool RegisterUpdate();

  // The query address: the base followed by protocol_ver, install_id, target (the
  // chain's parts joined by ","), "<part>_ver" for each part and lang, unescaped.
  static qx::String makeRequestUrl(const qx::String& base);
  // The version text as the update service and the preferences compare it
  // (UpdateVersionText::Normalize).
  static qx::String normalizeVersion(const qx::String& part, const qx::String& version);
  // Reads update.xml (UpdateXmlReader) for the transport and the selected chain;
  // nothing when the text is empty or unusable (an unusable text is logged by its
  // beginning). With normalize the versions go through normalizeVersion.
  static std::optional<qx::PatchInfo> parseUpdateInfo(const qx::String& text, bool normalize,
                                                      TRANSPORT_TYPE transport, const std::vector<qx::String>& chain);
  // The same with the transport and the chain the preferences hold now.
  static std::optional<qx::PatchInfo> parseUpdateInfo(const qx::String& text, bool normalize);

 private:
  bool pvt_QueryStep(bool& done);
  void pvt_SendRequest();
  std::shared_ptr<QueryFailure> pvt_ProcessResponse(bool& done);
  std::shared_ptr<QueryFailure> pvt_HttpFailure();
  std::shared_ptr<QueryFailure> pvt_HandleAnswer(const qx::String& body);
  std::shared_ptr<QueryFailure> pvt_ExceptionFailure(const qx::Exception* error, const char* what);
  void pvt_PostDynamicContent(const qx::PatchInfo& answer);
  StoredState pvt_CheckStoredAnswer(const qx::String& part, const qx::String& text);
  bool pvt_PreparePartFolder(const qx::String& folder);
  bool pvt_CleanPartFolder(const qx::String& folder);
  bool pvt_CheckDiskSpace();
  void pvt_ReleaseRequest();

  void pvt_ShowCriticalFailure(const qx::String& title, const qx::String& message);
  void pvt_ShowFileError();
  void pvt_ShowPendingFailure(const QueryFailure& failure);

  bool pvt_postDynamicContent;
  bool pvt_dynamicContentPosted = false;
  std::list<qx::String> pvt_urls;
  StoredState pvt_storedState = STORED_NONE;
  std::optional<qx::PatchInfo> pvt_storedPatchInfo;
  qx::PatchInfo* pvt_patchInfo;
  std::unique_ptr<qx::http::http_request_data_helper> pvt_request;
  std::uint32_t pvt_startTick;
  std::shared_ptr<QueryFailure> pvt_pendingFailure;
};
