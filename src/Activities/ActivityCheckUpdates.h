#pragma once
// The check of the check-updates run: asks the update service, one configured
// address after the other, whether the selected chain has updates, and hands
// the answer to the shell as the run's exit-code word. It shows nothing.
#include <cstddef>
#include <list>
#include <memory>

#include "Actions/UpdateContext.h"
#include "Activities/Activity.h"
#include "Base/ExitCode.h"
#include "Base/qxString.h"

namespace qx::http {
class http_request_data_helper;
}

class ActivityCheckUpdates : public Activity {
 public:
  // The check results carried in the word's result field.
  static constexpr std::uint32_t kResultUpToDate = 100;
  static constexpr std::uint32_t kResultUpdatesExist = 200;
  static constexpr std::uint32_t kResultInterrupted = 300;
  static constexpr std::uint32_t kResultFailed = 400;

  // Takes the update-service addresses from the preferences.
  ActivityCheckUpdates();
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
  void OnFinish(bool stopped) override;

 private:
  enum Handled { HANDLED_ANSWER = 1, HANDLED_FAILURE = 2 };

  bool StartNextRequest();
  Handled HandleResponse(qx::String& text, bool& found);
  void ReleaseRequest();

  std::unique_ptr<qx::http::http_request_data_helper> request;
  // The chain, the addresses and the rest the query names, taken when the check is made.
  UpdateContext context;
  std::list<qx::String> urls;
  ExitCode exitCode;
};
