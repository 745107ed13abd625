#pragma once
// One diff engine, made by the diff library for one apply (source + diff ->
// target) or one make (source + target -> diff) and released after it.
// getProgress and cancel may come from another thread while the engine runs.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "Diff/pnxdiffInterface.h"

namespace pnxdiff {

class BaseWrapper {
 public:
  BaseWrapper() = default;
  virtual ~BaseWrapper();
  BaseWrapper(const BaseWrapper&) = delete;
  BaseWrapper& operator=(const BaseWrapper&) = delete;

  virtual std::wstring getMethodName() const = 0;
  virtual int apply(const std::wstring& source, const std::wstring& target, const std::wstring& diff,
                    const std::wstring& extra) = 0;
  virtual int make(const std::wstring& source, const std::wstring& target, const std::wstring& diff,
                   const std::wstring& extra) = 0;
  // apply, and the Adler-32 (zlib's) of the target as the engine wrote it, into sum,
  // where the engine writes the target through the library; sum stays empty where it
  // does not (the default: apply alone).
  virtual int applySummed(const std::wstring& source, const std::wstring& target, const std::wstring& diff,
                          std::optional<std::uint32_t>& sum);
  // What applying diff to source needs, from the diff's header: a result code, 0
  // with needs filled in. The engine's default cannot tell (RESULT_UNIMPLEMENTED).
  virtual int decodeNeeds(const std::wstring& source, const std::wstring& diff, DecodeNeeds& needs);
  // Whether the last made diff is larger than percent of its target.
  virtual bool isTooLarge(int percent) const;
  // Removes the produced files; the diff survives when keep.
  virtual void cleanUp(bool keep);
  virtual int getProgress() const;
  virtual bool isLoaded() const;
  virtual int getLoadError() const;
  virtual void cancel();
  // The engine's own result as a diff library result code.
  virtual int translateResult(int result) const = 0;
  virtual std::wstring getDiffFile() const;
  virtual std::wstring getSecondFile() const;
  // Stores the path and measures the file; returns its size.
  virtual std::int64_t setDiffFile(const std::wstring& path);
  virtual void setSecondFile(const std::wstring& path);
  virtual void setSizeRatio(double ratio);

  // apply/make with the diff file diffBase + "." + the method name. An exception
  // escaping apply becomes 507; one escaping make passes through.
  int applyWithMethod(const std::wstring& source, const std::wstring& target, const std::wstring& diffBase);
  // The same with applySummed.
  int applyWithMethod(const std::wstring& source, const std::wstring& target, const std::wstring& diffBase,
                      std::optional<std::uint32_t>& sum);
  int makeWithMethod(const std::wstring& source, const std::wstring& target, const std::wstring& diffBase);

  double getSizeRatio() const { return pvt_sizeRatio; }
  // Milliseconds of the last apply (-1 when it failed where the engine says so).
  std::int64_t getElapsedTime() const { return pvt_elapsed; }
  std::int64_t getDiffSize() const { return pvt_diffSize; }
  bool isCancelled() const;
  // What was wrong with the diff of the last apply that failed on it, beyond what
  // its result code tells; empty when there is nothing more to say.
  const std::wstring& getFailureReason() const { return pvt_failureReason; }

 protected:
  // The flag the running engine polls: 0, or 1 once cancel was called.
  int* cancelFlag() { return &pvt_cancel; }
  void setElapsedTime(std::int64_t milliseconds) { pvt_elapsed = milliseconds; }
  // The percentage an engine reported itself (engines that count bytes override getProgress).
  void setReportedProgress(int percent);
  void setFailureReason(std::wstring reason) { pvt_failureReason = std::move(reason); }

 private:
  double pvt_sizeRatio = 0.0;
  int pvt_cancel = 0;
  std::int64_t pvt_elapsed = 0;
  std::int64_t pvt_diffSize = 0;
  std::wstring pvt_diffFile;
  std::wstring pvt_secondFile;
  int pvt_reportedProgress = 0;
  std::wstring pvt_failureReason;
};

// Progress of an engine that counts bytes: counter * 100 / total, truncated, at
// most 99 while running; 0 for a total of 0.
int CounterProgress(std::int64_t counter, std::int64_t total);

// Reads and writes of the counters and flags that cross threads.
int LoadShared(const int& value);
std::int64_t LoadShared(const std::int64_t& value);
void StoreShared(int& value, int newValue);
void StoreShared(std::int64_t& value, std::int64_t newValue);

}  // namespace pnxdiff
