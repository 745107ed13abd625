#pragma once
// The check of the check-updates run: asks the update service, one configured
// address after the other, whether the selected chain has updates, and hands
// the answer to the shell as the run's exit-code word. It shows nothing.
#include <cstddef>

#include "Actions/Run/UpdateContext.h"
#include "Activities/Activity.h"
#include "Activities/UpdateStatistics.h"
#include "Base/ExitCode.h"
#include "Base/qxString.h"
#include "Http/UpdateServiceClient.h"

class LauncherControl;

class ActivityCheckUpdates : public Activity, private qx::http::UpdateServiceClient::Caller {
 public:
  // The check results carried in the word's result field.
  static constexpr std::uint32_t kResultUpToDate = 100;
  static constexpr std::uint32_t kResultUpdatesExist = 200;
  static constexpr std::uint32_t kResultInterrupted = 300;
  static constexpr std::uint32_t kResultFailed = 400;

  // Takes the update-service addresses from the preferences; the requests keep
  // the given time limits (the launcher's own by default). The requests carry the
  // installation id of the statistics given, and each one sent is counted there;
  // the word goes to the control's close at the end (the maker keeps them alive as
  // long as the activity).
  ActivityCheckUpdates(UpdateStatistics& statistics, LauncherControl& control, qx::utils::PreferencesRef preferences,
                       const qx::utils::PathVariables& paths, const qx::http::transfer_limits& limits = {});
  ~ActivityCheckUpdates() override;

  qx::String GetStateText() override { return L"Current state: Checking for updates"; }
  qx::String GetName() override { return L"ActivityCheckUpdates"; }

  // The word as it stands: mode 2, reason 18 and result 300 until the check ends.
  std::uint32_t GetExitCodeWord() const { return exitCode.Word(); }
  // The word a check-updates run ends with when no check result reached it.
  static std::uint32_t InterruptedWord();

  // True when the UTF-8 answer lists updates; throws qx::UsrException when it is
  // no update description, or one that the update would refuse.
  static bool pvt_checkResponseContainsUpdates(const char* bytes, std::size_t count, const UpdateContext& context);

 protected:
  bool OnStart() override;
  void OnStop() override {}
  bool Step() override;
  StepDelay NextStepDelay() const override;
  void OnFinish(bool stopped) override;

 private:
  using Client = qx::http::UpdateServiceClient;

  // The service is asked through the client; these say what each attempt logs and
  // counts, and what its reply means. Only the last failure is logged.
  Client::Verdict BeforeSend(Client::Attempt& attempt) override;
  void Sent(const Client::Attempt& attempt) override;
  void Failed(const Client::Attempt& attempt, const Client::Reply& reply) override;
  Client::Verdict Judge(const Client::Attempt& attempt, const Client::Reply& reply) override;

  UpdateStatistics& statistics;
  LauncherControl& control;
  // The chain, the addresses and the rest the query names, taken when the check is made.
  UpdateContext context;
  Client client;
  ExitCode exitCode;
  // The text of the last reply: its result, or why it failed.
  qx::String replyText;
  bool updatesFound = false;
};
