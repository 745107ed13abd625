#pragma once
// The update query: asks the update service what the selected chain's parts need,
// trying the service addresses in turn (qx::http::UpdateServiceClient), gives the
// answer (never changed once read) as its result, keeps it as update.xml in the part's
// work folder, and registers in the result's progress which volume files are on disk
// and which packages are unpacked (PatchFilesOnDisk). A stored update.xml that still fits the installed
// version spares the query (StoredUpdateAnswer). What the run gives it (folders,
// addresses, transport, chain) comes in its context.
//
// The static pieces (the query address, the version texts, the answer's reader)
// keep no state, so any thread may call them.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "Actions/Fetch/UpdateAnswer.h"
#include "Actions/Fetch/VolumeProgress.h"
#include "Actions/Query/PatchFilesOnDisk.h"
#include "Actions/Query/StoredUpdateAnswer.h"
#include "Actions/Run/Action.h"
#include "Actions/Run/PatchInfo.h"
#include "Actions/Run/UpdateContext.h"
#include "Actions/Run/UpdateError.h"
#include "Base/qxString.h"
#include "Config/qxLauncherInfo.h"
#include "Http/UpdateServiceClient.h"

class ActionGetUpdateInfo : public Action, private qx::http::UpdateServiceClient::Caller {
 public:
  using StoredState = StoredUpdateAnswer::State;
  // A failed attempt, kept until the query ends with it (or gives it up for another).
  struct QueryFailure {
    // What the query does next: try the next address, or stop at once.
    enum class Next { TryNext, Stop };
    Next next = Next::TryNext;
    // Of category QueryRetry while the failure may wait for the retry timer.
    UpdateError error{.category = UpdateErrorCategory::QueryRetry, .code = UpdateErrorCode::AnswerUnusable};
    std::uint32_t created_tick = 0;
  };

  // previous: the answer the last part left, which names the target of failures
  // until another comes.
  ActionGetUpdateInfo(UpdateAnswer previous, bool postDynamicContent, const UpdateContext& context);
  // Gives up a request in flight, waiting 100 ms for it.
  ~ActionGetUpdateInfo() override;

  void OnRun() override;

  bool IsDynamicContentPosted() const { return pvt_dynamicContentPosted; }
  // A request is in flight and nothing else is due: the action wakes its owner
  // (WakeOwnerWith) when the reply is in.
  bool AwaitsReply() const { return pvt_client.IsInFlight() && !pvt_pendingFailure; }
  // When the action next has work of its own, while it awaits no reply: the next
  // address is asked at once, the failure after the last is shown once its pause is over.
  std::chrono::steady_clock::time_point NextDue() const;
  // The action's result once it has finished without failing: the answer taken and
  // its volumes' progress.
  const UpdateAnswer& Answer() const { return pvt_result; }
  // Why the action failed, once it has: a failure of category Query stops the run at
  // once, one of category QueryRetry is asked again when the retry timer ends. Its
  // part is the answer's target (none for the service itself).
  UpdateError Failure() const;

  // The query address: the base followed by protocol_ver, install_id, target (the
  // chain's parts joined by ","), "<part>_ver" for each part and lang, unescaped.
  // The chain, the installation id and the protocol version are the context's; the
  // installed versions and the language are read now through its live view.
  static qx::String makeRequestUrl(const qx::String& base, const UpdateContext& context);
  // The version text as the update service and the preferences compare it
  // (UpdateVersionText::Normalize).
  static qx::String normalizeVersion(const qx::String& part, const qx::String& version);
  // Reads update.xml (UpdateXmlReader) for the transport and the selected chain;
  // nothing when the text is empty or unusable (an unusable text is logged by its
  // beginning). With normalize the versions go through normalizeVersion.
  static std::optional<qx::PatchInfo> parseUpdateInfo(const qx::String& text, bool normalize,
                                                      TRANSPORT_TYPE transport, const std::vector<qx::String>& chain);

  // Why a readable answer still cannot be used: its target is no part of the chain it
  // was read for, or it contradicts itself or the installed version (it is not up to
  // date yet lists nothing, two of its volumes share a name, its update starts at
  // another version). The text is the log line that says so.
  struct AnswerRefusal {
    enum class Kind { UnsupportedTarget, InvalidData };
    Kind kind = Kind::InvalidData;
    qx::String text;
  };
  static std::optional<AnswerRefusal> refuseAnswer(const qx::PatchInfo& answer, const UpdateContext& context);

 private:
  using Client = qx::http::UpdateServiceClient;

  const qx::PatchInfo& pvt_Answer() const;
  bool pvt_QueryStep(bool& done);
  // How the query that ran out of addresses ends: the last failure, shown after the
  // delay with the retry timer, or at once. False when the action fails at once.
  bool pvt_GiveUp();

  // The client's attempts. Before each: the stored answer looked at (a failure
  // there passes the address over), then the request announced. After each: the
  // failure record of the attempt, or the answer taken.
  Client::Verdict BeforeSend(Client::Attempt& attempt) override;
  void Sent(const Client::Attempt& attempt) override;
  void Failed(const Client::Attempt& attempt, const Client::Reply& reply) override;
  Client::Verdict Judge(const Client::Attempt& attempt, const Client::Reply& reply) override;

  // The record of a request that failed, logged as the last attempt's at level 2
  // (with the body) or as a warning while addresses are left.
  std::shared_ptr<QueryFailure> pvt_HttpFailure(const Client::Attempt& attempt, const Client::Reply& reply);
  std::shared_ptr<QueryFailure> pvt_ProcessResponse(const qx::String& body);
  std::shared_ptr<QueryFailure> pvt_HandleAnswer(const qx::String& body);
  // Why an answer cannot be used; null when it can.
  std::shared_ptr<QueryFailure> pvt_RefuseAnswer(const qx::PatchInfo& answer);
  std::shared_ptr<QueryFailure> pvt_StoreAnswer(const qx::String& body);
  std::shared_ptr<QueryFailure> pvt_ExceptionFailure(const qx::Exception* error, const char* what);
  void pvt_PostDynamicContent(const qx::PatchInfo& answer);
  bool pvt_PreparePartFolder(const qx::String& folder);
  bool pvt_CleanPartFolder(const qx::String& folder);
  bool pvt_CheckDiskSpace();

  // The failure the action ends with.
  void pvt_FailWith(UpdateError error);
  void pvt_FailWithFileError();

  const UpdateContext pvt_context;
  const PatchFilesOnDisk pvt_files;
  const StoredUpdateAnswer pvt_storedAnswer;
  bool pvt_postDynamicContent;
  bool pvt_dynamicContentPosted = false;
  StoredState pvt_storedState = StoredUpdateAnswer::State::None;
  std::optional<qx::PatchInfo> pvt_storedPatchInfo;
  UpdateAnswer pvt_result;
  Client pvt_client;
  std::uint32_t pvt_startTick;
  // Why the last attempt failed.
  std::shared_ptr<QueryFailure> pvt_lastFailure;
  std::shared_ptr<QueryFailure> pvt_pendingFailure;
  std::optional<UpdateError> pvt_failure;
};
