#pragma once
// The first step of an integrity check: asks the update service for its
// information and notes the address of the installed version's check list.
#include <cstdint>
#include <memory>

#include "Actions/ActionHttpDataRequests.h"
#include "Actions/IntegrityCheckState.h"
#include "Actions/IntegrityStep.h"

class IntegrityInfoStep : public IntegrityStep {
 public:
  explicit IntegrityInfoStep(IntegrityCheckState& state) : pvt_state(state) {}

  StepResult Run() override;

 private:
  // Sends a request to every service address; false when there is none.
  bool pvt_Begin();
  // Whether the answer names a repository: its check list is then noted.
  bool pvt_ReadAnswer(const char* body, std::uint32_t size);

  IntegrityCheckState& pvt_state;
  std::unique_ptr<ActionHttpDataRequests> pvt_requests;
};
