/*
 * Makes the step object for an id known at compile time: StepClass maps the id to its class, and
 * MakeStep builds that class from the run and, where the step takes one, its input. The explicit
 * instantiations at the end let other source files link to MakeStep without the headers of the
 * step classes.
 */
#include "Activities/UpdateHandOff.h"

#include <type_traits>
#include <utility>

#include "Activities/UpdateClearSteps.h"
#include "Activities/UpdateCompleteStep.h"
#include "Activities/UpdateFetchStep.h"
#include "Activities/UpdateInstallSteps.h"
#include "Activities/UpdateIntegritySteps.h"
#include "Activities/UpdateQuerySteps.h"
#include "Activities/UpdateUnpackStep.h"

namespace {

// The class of each step; none for Idle and End.
template <UpdateStepId Step>
struct StepClass {
  using type = void;
};
// An id without a line below keeps the void type: MakeStep still compiles for it but returns null,
// which the driver takes as no step to run.
#define QX_STEP_CLASS(step, Class) \
  template <>                      \
  struct StepClass<UpdateStepId::step> { using type = Class; }
QX_STEP_CLASS(Prepare, PrepareStep);
QX_STEP_CLASS(ClearOldFiles, ClearOldFilesStep);
QX_STEP_CLASS(Complete, CompleteStep);
QX_STEP_CLASS(PartStart, PartStartStep);
QX_STEP_CLASS(PartQuery, PartQueryStep);
QX_STEP_CLASS(IntegrityInfo, IntegrityInfoStep);
QX_STEP_CLASS(IntegrityLists, IntegrityListsStep);
QX_STEP_CLASS(IntegrityCompare, IntegrityCompareStep);
QX_STEP_CLASS(IntegrityFetch, IntegrityFetchStep);
QX_STEP_CLASS(IntegrityFinish, IntegrityFinishStep);
QX_STEP_CLASS(Fetch, FetchStep);
QX_STEP_CLASS(Unpack, UnpackStep);
QX_STEP_CLASS(Install, InstallStep);
QX_STEP_CLASS(PartFinish, PartFinishStep);
#undef QX_STEP_CLASS

}  // namespace

// The input's type picks the constructor: std::monostate stands for no input and is dropped, while
// UnpackStep, for one, gets the run and the answer moved into it.
template <UpdateStepId Step>
std::unique_ptr<UpdateStep> MakeStep(UpdateRun& run, StepInputOf<Step> input) {
  using Class = typename StepClass<Step>::type;
  if constexpr (std::is_void_v<Class>) {
    return nullptr;
  } else if constexpr (std::is_same_v<StepInputOf<Step>, std::monostate>) {
    static_assert(std::is_constructible_v<Class, UpdateRun&>, "a step that takes nothing is made from the run alone");
    return std::make_unique<Class>(run);
  } else {
    static_assert(std::is_constructible_v<Class, UpdateRun&, StepInputOf<Step>>, "a step is made from what it takes");
    return std::make_unique<Class>(run, std::move(input));
  }
}

// Each id needs its line here as well, or a call from another source file does not link.
#define QX_MAKE_STEP(step) \
  template std::unique_ptr<UpdateStep> MakeStep<UpdateStepId::step>(UpdateRun&, StepInputOf<UpdateStepId::step>)
QX_MAKE_STEP(Prepare);
QX_MAKE_STEP(ClearOldFiles);
QX_MAKE_STEP(Complete);
QX_MAKE_STEP(PartStart);
QX_MAKE_STEP(PartQuery);
QX_MAKE_STEP(IntegrityInfo);
QX_MAKE_STEP(IntegrityLists);
QX_MAKE_STEP(IntegrityCompare);
QX_MAKE_STEP(IntegrityFetch);
QX_MAKE_STEP(IntegrityFinish);
QX_MAKE_STEP(Fetch);
QX_MAKE_STEP(Unpack);
QX_MAKE_STEP(Install);
QX_MAKE_STEP(PartFinish);
QX_MAKE_STEP(Idle);
QX_MAKE_STEP(End);
#undef QX_MAKE_STEP
