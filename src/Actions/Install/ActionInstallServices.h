#pragma once
// The install steps' services over the install action's own state: progress kept
// under the action's lock, alerts into its queue, its stop flag and its diff object.
#include "Actions/Install/ActionInstall.h"
#include "Actions/Install/InstallServices.h"

class ActionInstall::Services final : public install::Progress,
                                      public install::Alerts,
                                      public install::Stop,
                                      public install::Decoder {
 public:
  explicit Services(ActionInstall& owner) : pvt_owner(owner) {}

  // install::Progress
  void SetSource(install::PROGRESS_SOURCE source) override;
  void SetStep(const install::StepProgress& step) override;
  void SetItem(unsigned index, float fraction) override;
  void AddDoneUnits(std::int32_t units) override;
  void FinishStep() override;

  // install::Alerts
  void Post(const qx::Alert& alert) override;
  void LogAndPost(const qx::Alert& alert) override;
  void Forward(const qx::Alert& alert) override;
  void ReportFailure(const qx::Exception& error, const qx::String& path, std::uint64_t needed) override;
  bool MarkForIntegrity(const qx::Alert& alert) override;
  void UpdatersRan() override;

  // install::Stop
  bool Requested() const override;
  bool Pause(std::uint32_t milliseconds) const override;

  // install::Decoder
  std::int32_t Decode(const qx::String& source, const qx::String& target, const qx::String& diff,
                      std::optional<std::uint32_t>& sum) override;
  qx::String ErrorText(const qx::String& extension, std::int32_t code) override;
  const pnxdiff::PnxdiffModule& Module() const override;
  unsigned Threads() const override;

 private:
  ActionInstall& pvt_owner;
};
