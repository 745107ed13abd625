#pragma once
// A part's integrity check, as steps of its update run: the update information
// (where the part's check list lies), the check lists, the comparison of the
// installed files with them, the fetch of the damaged files' originals (their
// sources, BitTorrent, the placing of what it brought, then the rest over HTTP,
// each as it comes), and the end, which takes the check off the preferences'
// options (and resets the part's version when the repair was given up). Each step takes what the one before it handed on (IntegrityHandOff.h)
// and hands its own value on; a failure ends the run with the check's error, which
// the run reports, the part given up. For a part that is not up to date yet, a failure to get the
// information or the lists is quiet: the check waits for the part's update, and
// the part's query comes next. Every wait is for a transfer's end, the torrent
// session's news or a due time.
#include <memory>
#include <optional>
#include <string>

#include "Actions/Fetch/ActionHttpDataRequests.h"
#include "Actions/Integrity/IntegrityComparison.h"
#include "Actions/Integrity/IntegrityHandOff.h"
#include "Actions/Integrity/OriginalsFetch.h"
#include "Activities/UpdateRun.h"
#include "Activities/UpdateStep.h"
#include "Http/UpdateServiceClient.h"

// Asks the update service for its information, each address in turn, and hands on
// where the installed version's check list lies.
class IntegrityInfoStep : public UpdateStepOf<UpdateStepId::IntegrityInfo>, private qx::http::UpdateServiceClient::Caller {
 public:
  IntegrityInfoStep(UpdateRun& run, UpdateAnswer answer);
  ~IntegrityInfoStep() override;

  // Marks the check as started in the preferences.
  std::optional<StepFailure> Begin() override;
  StepTurn Run() override;

 private:
  using Client = qx::http::UpdateServiceClient;

  // Announces a request for every service address; false when there is none.
  bool pvt_BeginRequests();
  StepTurn pvt_Fail();
  Client::Verdict BeforeSend(Client::Attempt& attempt) override;
  // Each attempt is logged by its number, as its request's id.
  void Failed(const Client::Attempt& attempt, const Client::Reply& reply) override;
  Client::Verdict Judge(const Client::Attempt& attempt, const Client::Reply& reply) override;
  // Whether the answer names a repository: its check list is then noted.
  bool pvt_ReadAnswer(const std::string& bytes);

  UpdateRun& pvt_run;
  IntegrityLists pvt_lists;
  // Failures are quiet for a part that is not up to date yet.
  bool pvt_quiet = false;
  std::unique_ptr<Client> pvt_client;
};

// Fetches the check lists and hands on their files, each name once.
class IntegrityListsStep : public UpdateStepOf<UpdateStepId::IntegrityLists> {
 public:
  IntegrityListsStep(UpdateRun& run, IntegrityLists lists);
  ~IntegrityListsStep() override;

  std::optional<StepFailure> Begin() override;
  StepTurn Run() override;

 private:
  void pvt_ReadCheckList(std::uint32_t requestId, std::uint32_t size, const char* body);

  UpdateRun& pvt_run;
  IntegrityLists pvt_lists;
  ListedFiles pvt_listed;
  bool pvt_quiet = false;
  std::vector<std::uint32_t> pvt_requestIds;  // by list
  std::unique_ptr<ActionHttpDataRequests> pvt_requests;
};

// Compares the files and decides: the fetch, the end with the repair given up, or
// the refusal for lack of disk space. A stop that breaks a checksum off leaves the
// files not compared yet for the next turn.
class IntegrityCompareStep : public UpdateStepOf<UpdateStepId::IntegrityCompare> {
 public:
  IntegrityCompareStep(UpdateRun& run, ListedFiles listed);

  StepTurn Run() override;

 private:
  UpdateRun& pvt_run;
  ListedFiles pvt_listed;
  IntegrityComparison pvt_comparison;
};

// The fetch of the damaged files' originals: one stage that drives one FetchRun
// (OriginalsFetch) through its sources in order, the files' torrent files or
// looks, their torrents, the placing of what BitTorrent brought, then HTTP, each
// original into place as it comes. Each source's turns come until it is done, then
// the next source's in the same turn; a turn never waits.
class IntegrityFetchStep : public UpdateStepOf<UpdateStepId::IntegrityFetch> {
 public:
  IntegrityFetchStep(UpdateRun& run, DamagedFiles damaged);
  ~IntegrityFetchStep() override;

  std::optional<StepFailure> Begin() override;
  StepTurn Run() override;

 private:
  enum class Source { TorrentFiles, Torrents, Place, Http };

  // Each source's beginning; false when it has nothing to do.
  bool pvt_Begin(Source source);
  StepTurn pvt_TorrentFiles();
  StepTurn pvt_Torrents();
  StepTurn pvt_Place();
  StepTurn pvt_Http();
  // The end of the fetch: every listed file valid, or the check's failure.
  StepTurn pvt_End();
  StepTurn pvt_GiveUp();
  StepTurn pvt_Fail(UpdateErrorCode code);
  StepTurn pvt_DiskFull(std::uint64_t stillToFetch);

  UpdateRun& pvt_run;
  DamagedFiles pvt_damaged;
  std::unique_ptr<OriginalsFetch> pvt_fetch;
  Source pvt_source = Source::TorrentFiles;
};

// The end of the check: its options cleared (and the part's version reset when the
// repair was given up), the statistics told, and the answer handed back to the query.
class IntegrityFinishStep : public UpdateStepOf<UpdateStepId::IntegrityFinish> {
 public:
  IntegrityFinishStep(UpdateRun& run, RepairEnd end);

  StepTurn Run() override;

 private:
  UpdateRun& pvt_run;
  RepairEnd pvt_end;
};
