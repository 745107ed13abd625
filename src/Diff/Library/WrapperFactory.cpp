/*
 * Makes engines from a table of creation functions built from the same rows that describe them.
 * Both lookups find a row, turn it into its position and call the function there, so table and
 * rows must stay in step. The caller owns the result and must check it for null.
 */
#include "Diff/Library/WrapperFactory.h"

#include "Diff/DiffEngines.h"
#include "Diff/Library/DeltaMaxWrapper.h"
#include "Diff/Library/rSyncWrapper.h"
#include "Diff/Library/xDeltaWrapper.h"

namespace pnxdiff {
namespace {

using MakeFn = std::unique_ptr<BaseWrapper> (*)(const std::wstring& folder);

// Each row's engine, by the row's position.
#define PNXDIFF_ENGINE_MAKER(method, listed, make, memory, work, encode) \
  []([[maybe_unused]] const std::wstring& folder) { return std::unique_ptr<BaseWrapper>(new make); },
// The lambdas capture nothing, so they convert to plain function pointers.
const MakeFn kMakers[] = {PNXDIFF_DIFF_ENGINES(PNXDIFF_ENGINE_MAKER)};
#undef PNXDIFF_ENGINE_MAKER
static_assert(std::size(kMakers) == kDiffEngineCount);

// The subtraction needs a reference to the row inside the array; a copied DiffEngine would give a
// meaningless position.
std::size_t RowOf(const DiffEngine& engine) { return static_cast<std::size_t>(&engine - DiffEngines()); }

}  // namespace

std::unique_ptr<BaseWrapper> CreateWrapperByMethod(const std::wstring& method, const std::wstring& engineFolder) {
  const DiffEngine* engine = FindDiffEngine(method);
  return engine ? kMakers[RowOf(*engine)](engineFolder) : nullptr;
}

std::unique_ptr<BaseWrapper> CreateEncodeCandidates(unsigned index, const std::wstring& engineFolder) {
  unsigned candidate = 0;
  for (const DiffEngine& engine : DiffEngines()) {
    if (!engine.IsEncodeCandidate()) continue;
    // candidate counts only rows that pass the test above, so index 1 skips one candidate and
    // takes the next, however many other rows lie between.
    if (candidate++ == index) return kMakers[RowOf(engine)](engineFolder);
  }
  return nullptr;
}

}  // namespace pnxdiff
