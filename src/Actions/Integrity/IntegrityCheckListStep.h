#pragma once
// The second step of an integrity check: fetches the check lists and reads
// their files into the check state, each name once.
#include <cstdint>
#include <memory>

#include "Actions/Fetch/ActionHttpDataRequests.h"
#include "Actions/Integrity/IntegrityCheckState.h"
#include "Actions/Integrity/IntegrityStep.h"

class IntegrityCheckListStep : public IntegrityStep {
 public:
  explicit IntegrityCheckListStep(IntegrityCheckState& state) : pvt_state(state) {}

  StepResult Run() override;

 private:
  void pvt_Begin();
  void pvt_ReadCheckList(std::uint32_t requestId, std::uint32_t size, const char* body);

  IntegrityCheckState& pvt_state;
  std::unique_ptr<ActionHttpDataRequests> pvt_requests;
};
