#pragma once
// What the steps of a part hand on to each other: the answer with its volumes'
// progress (from the query through the fetch, whole at its end), the work folders
// of the unpacked packages (from the unpack), the part as installed (from the
// install). The end of a part hands the answer it leaves to the next part's query.
// A part's integrity check hands its own values from stage to stage
// (IntegrityHandOff.h), and the answer back to the part's query at its end.
//
// StepInput names, once for each step, what the step takes. A step that ends hands
// on a value of that type for the step its outcome names (UpdateHandOff::To, with
// the step known to the compiler), and the factory makes that step from it: a step
// handed what it does not take is a compile error, on either side.
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "Actions/Fetch/UpdateAnswer.h"
#include "Actions/Integrity/IntegrityHandOff.h"
#include "Actions/Run/PatchInfo.h"
#include "Activities/UpdateStepOrder.h"
#include "Base/qxString.h"

class UpdateStep;
struct UpdateRun;

struct WorkFolders {
  std::shared_ptr<const qx::PatchInfo> patchInfo;
  // One for each package of the answer, in its order; none when the updaters run alone.
  std::vector<qx::String> folders;
};

struct InstalledPart {
  // Its version_to is the part's version now, unless it is empty.
  std::shared_ptr<const qx::PatchInfo> patchInfo;
  bool updatersRan = false;
};

// What each step takes; nothing (std::monostate) unless named here.
template <UpdateStepId Step>
struct StepInput {
  using type = std::monostate;
};
template <>
struct StepInput<UpdateStepId::PartStart> {
  using type = UpdateAnswer;
};
template <>
struct StepInput<UpdateStepId::PartQuery> {
  using type = UpdateAnswer;
};
template <>
struct StepInput<UpdateStepId::IntegrityInfo> {
  using type = UpdateAnswer;
};
template <>
struct StepInput<UpdateStepId::IntegrityLists> {
  using type = IntegrityLists;
};
template <>
struct StepInput<UpdateStepId::IntegrityCompare> {
  using type = ListedFiles;
};
template <>
struct StepInput<UpdateStepId::IntegrityFetch> {
  using type = DamagedFiles;
};
template <>
struct StepInput<UpdateStepId::IntegrityFinish> {
  using type = RepairEnd;
};
template <>
struct StepInput<UpdateStepId::Fetch> {
  using type = UpdateAnswer;
};
template <>
struct StepInput<UpdateStepId::Unpack> {
  using type = UpdateAnswer;
};
template <>
struct StepInput<UpdateStepId::Install> {
  using type = WorkFolders;
};
template <>
struct StepInput<UpdateStepId::PartFinish> {
  using type = InstalledPart;
};
template <UpdateStepId Step>
using StepInputOf = typename StepInput<Step>::type;

// A new step of the run from its input; none for Idle and End. Made for every step
// in UpdateStepFactory.cpp.
template <UpdateStepId Step>
std::unique_ptr<UpdateStep> MakeStep(UpdateRun& run, StepInputOf<Step> input);

// The next step of a run with its input, kept until the step is made.
class UpdateHandOff {
 public:
  template <UpdateStepId Next>
  static UpdateHandOff To(StepInputOf<Next> input) {
    return UpdateHandOff(Next, std::make_unique<Held<Next>>(std::move(input)), &MakeFrom<Next>);
  }

  UpdateHandOff(UpdateHandOff&&) noexcept = default;
  UpdateHandOff& operator=(UpdateHandOff&&) noexcept = default;
  ~UpdateHandOff() = default;

  UpdateStepId Next() const { return pvt_next; }
  // The step, given what was handed on; once.
  std::unique_ptr<UpdateStep> Make(UpdateRun& run) && { return pvt_make(run, std::move(*this)); }
  // What was handed on, when the next step is the step named; nothing for another. Once.
  template <UpdateStepId Step>
  std::optional<StepInputOf<Step>> Take() && {
    if (pvt_next != Step || pvt_held == nullptr) return std::nullopt;
    std::unique_ptr<Holder> held = std::move(pvt_held);
    return std::move(static_cast<Held<Step>&>(*held).input);
  }

 private:
  struct Holder {
    virtual ~Holder() = default;
  };
  template <UpdateStepId Step>
  struct Held final : Holder {
    explicit Held(StepInputOf<Step> value) : input(std::move(value)) {}
    StepInputOf<Step> input;
  };
  using Maker = std::unique_ptr<UpdateStep> (*)(UpdateRun& run, UpdateHandOff&& handOff);

  template <UpdateStepId Step>
  static std::unique_ptr<UpdateStep> MakeFrom(UpdateRun& run, UpdateHandOff&& handOff) {
    return MakeStep<Step>(run, *std::move(handOff).Take<Step>());
  }

  UpdateHandOff(UpdateStepId next, std::unique_ptr<Holder> held, Maker make)
      : pvt_next(next), pvt_held(std::move(held)), pvt_make(make) {}

  UpdateStepId pvt_next;
  std::unique_ptr<Holder> pvt_held;
  Maker pvt_make;
};
