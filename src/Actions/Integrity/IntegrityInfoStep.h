#pragma once
// The first step of an integrity check: asks the update service for its
// information and notes the address of the installed version's check list.
#include <memory>
#include <string>

#include "Actions/Integrity/IntegrityCheckState.h"
#include "Actions/Integrity/IntegrityStep.h"
#include "Http/UpdateServiceClient.h"

class IntegrityInfoStep : public IntegrityStep, private qx::http::UpdateServiceClient::Caller {
 public:
  explicit IntegrityInfoStep(IntegrityCheckState& state) : pvt_state(state) {}

  StepResult Run() override;

 private:
  using Client = qx::http::UpdateServiceClient;

  // Announces a request for every service address; false when there is none.
  bool pvt_Begin();
  // The statistics events go to the address about to be asked.
  Client::Verdict BeforeSend(Client::Attempt& attempt) override;
  // Each attempt is logged by its number, as its request's id.
  void Failed(const Client::Attempt& attempt, const Client::Reply& reply) override;
  Client::Verdict Judge(const Client::Attempt& attempt, const Client::Reply& reply) override;
  // Whether the answer names a repository: its check list is then noted.
  bool pvt_ReadAnswer(const std::string& bytes);

  IntegrityCheckState& pvt_state;
  std::unique_ptr<Client> pvt_client;
};
