/*
 * Supplies the behaviour shared by the diff engines: the names of produced files, progress,
 * cancellation and the fallbacks for optional abilities. The applyWithMethod and makeWithMethod
 * functions append the method name to the diff path and hand over to the engine's virtual
 * functions. The engine records what it produced through setDiffFile and setSecondFile, and
 * cleanUp later works from those paths. Progress and the cancel flag pass between threads through
 * LoadShared and StoreShared.
 */
#include "Diff/Library/BaseWrapper.h"

#include <atomic>

#include "Diff/Library/DiffFiles.h"
#include "Diff/pnxdiffInterface.h"

namespace pnxdiff {

// atomic_ref needs a non-const object, hence the const_cast; the load itself writes nothing.
// Relaxed order makes only this value atomic, so a reader must not infer from it that other data
// is ready.
int LoadShared(const int& value) {
  return std::atomic_ref<int>(const_cast<int&>(value)).load(std::memory_order_relaxed);
}

std::int64_t LoadShared(const std::int64_t& value) {
  return std::atomic_ref<std::int64_t>(const_cast<std::int64_t&>(value)).load(std::memory_order_relaxed);
}

void StoreShared(int& value, int newValue) {
  std::atomic_ref<int>(value).store(newValue, std::memory_order_relaxed);
}

void StoreShared(std::int64_t& value, std::int64_t newValue) {
  std::atomic_ref<std::int64_t>(value).store(newValue, std::memory_order_relaxed);
}

int CounterProgress(std::int64_t counter, std::int64_t total) {
  if (total <= 0 || counter <= 0) return 0;
  // Reaching the total still reports 99, because the engine may have work left after the last
  // byte.
  if (counter >= total) return 99;
  // counter < total, so the quotient stays below 100 without overflow.
  const auto percent = static_cast<std::int64_t>(static_cast<long double>(counter) * 100 / total);
  // Rounding in the division could lift a counter just below a huge total to 100, so the limit is
  // applied again. For example, 199 of 200 gives 99.5, truncated to 99.
  return percent > 99 ? 99 : static_cast<int>(percent);
}

BaseWrapper::~BaseWrapper() = default;

int BaseWrapper::applySummed(const std::wstring& source, const std::wstring& target, const std::wstring& diff,
                             std::optional<std::uint32_t>& sum) {
  // Clearing first keeps a sum left from an earlier call from being taken for this target's.
  sum.reset();
  return apply(source, target, diff, std::wstring());
}

int BaseWrapper::decodeNeeds(const std::wstring&, const std::wstring&, DecodeNeeds&) { return RESULT_UNIMPLEMENTED; }

// The ratio is a fraction: at 0.5, a limit of 40 gives 40 < 50 and so true. With the initial ratio
// of 0.0, no limit from 0 upwards is exceeded.
bool BaseWrapper::isTooLarge(int percent) const { return percent < pvt_sizeRatio * 100; }

void BaseWrapper::cleanUp(bool keep) {
  // An empty path means nothing was recorded. keep protects the diff alone; the second file goes
  // either way.
  if (!pvt_diffFile.empty() && !keep) DeleteFileIfPresent(pvt_diffFile);
  if (!pvt_secondFile.empty()) DeleteFileIfPresent(pvt_secondFile);
}

int BaseWrapper::getProgress() const { return LoadShared(pvt_reportedProgress); }

void BaseWrapper::setReportedProgress(int percent) { StoreShared(pvt_reportedProgress, percent); }

bool BaseWrapper::isLoaded() const { return true; }

int BaseWrapper::getLoadError() const { return 0; }

void BaseWrapper::cancel() { StoreShared(pvt_cancel, 1); }

bool BaseWrapper::isCancelled() const { return LoadShared(pvt_cancel) == 1; }

std::wstring BaseWrapper::getDiffFile() const { return pvt_diffFile; }

std::wstring BaseWrapper::getSecondFile() const { return pvt_secondFile; }

std::int64_t BaseWrapper::setDiffFile(const std::wstring& path) {
  pvt_diffFile = path;
  pvt_diffSize = GetFileSize(path);
  return pvt_diffSize;
}

void BaseWrapper::setSecondFile(const std::wstring& path) { pvt_secondFile = path; }

void BaseWrapper::setSizeRatio(double ratio) { pvt_sizeRatio = ratio; }

int BaseWrapper::applyWithMethod(const std::wstring& source, const std::wstring& target,
                                 const std::wstring& diffBase) {
  try {
    return apply(source, target, diffBase + L"." + getMethodName(), std::wstring());
  } catch (...) {
    return RESULT_INTERNAL_ERROR;
  }
}

int BaseWrapper::applyWithMethod(const std::wstring& source, const std::wstring& target, const std::wstring& diffBase,
                                 std::optional<std::uint32_t>& sum) {
  sum.reset();
  try {
    return applySummed(source, target, diffBase + L"." + getMethodName(), sum);
  } catch (...) {
    // The engine may have filled in sum before it threw, and a failed apply must not hand one out.
    sum.reset();
    return RESULT_INTERNAL_ERROR;
  }
}

int BaseWrapper::makeWithMethod(const std::wstring& source, const std::wstring& target,
                                const std::wstring& diffBase) {
  return make(source, target, diffBase + L"." + getMethodName(), std::wstring());
}

}  // namespace pnxdiff
