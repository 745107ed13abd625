/*
 * Runs diffs through a module loaded at construction, whose functions are reached by pointers
 * looked up by name. The constructor decides whether the wrapper is usable, and pvt_loaded guards
 * the later calls into the module. Both forms of apply meet in pvt_Apply, which times the run,
 * records the target and keeps a reason for damage. Raw module codes are turned into library codes
 * last, since that step merges codes that DamageReason tells apart. During a run the module calls
 * back with percentages and stages, and the answer to a percentage carries the cancel request.
 */
#include "Diff/Library/DeltaMaxWrapper.h"

#include <iterator>
#include <sstream>

#include "Diff/Library/DiffFiles.h"
#include "Diff/Library/pnxdiffGlobals.h"
#include "Diff/pnxdiffInterface.h"
#include "Platform/Time.h"

namespace pnxdiff {
namespace {

// The position in the table is the stage code, so entries must keep their order: code 14 reads
// "Done." and code 15 "Preparing to decode."
constexpr const wchar_t* kMessageTexts[] = {
    L"DELTAMAX_MSG_ENCODE_ALL_START",
    L"DELTAMAX_MSG_ENCODE_PASS_START",
    L"DELTAMAX_MSG_ENCODE_OPENING_FILES",
    L"DELTAMAX_MSG_ENCODE_ALLOCATING_MEMORY",
    L"DELTAMAX_MSG_ENCODE_WRITING_DIFF_HEADER",
    L"DELTAMAX_MSG_ENCODE_ENCODING_EMPTY_TARGET_FILE",
    L"DELTAMAX_MSG_ENCODE_ENCODING_WHOLE_TARGET_FILE",
    L"DELTAMAX_MSG_ENCODE_PRELOADING_SOURCE_FILE",
    L"DELTAMAX_MSG_ENCODE_BUILDING_HASH_TABLE",
    L"DELTAMAX_MSG_ENCODE_DIFFERENCING",
    L"DELTAMAX_MSG_ENCODE_WRITING_DATA",
    L"DELTAMAX_MSG_ENCODE_DIFF_FILE_CREATED",
    L"DELTAMAX_MSG_ENCODE_DEALLOCATING_MEMORY",
    L"DELTAMAX_MSG_ENCODE_PASS_DONE",
    L"Done.",
    L"Preparing to decode.",
    L"Opening files.",
    L"Reading diff header.",
    L"Pre-sizing target file.",
    L"Allocating memory.",
    L"Pre-loading source file.",
    L"Decoding.",
    L"Target file created.",
    L"Deallocating memory.",
    L"Done.",
};

constexpr const wchar_t* kNotLoaded = L"DeltaMax is not loaded";

// What the module's codes for a damaged diff, all read as a bad stream, say.
std::wstring DamageReason(int result) {
  switch (result) {
    case engines::kDeltaMaxBadInput: return L"not a zstd frame, or a frame's data is damaged";
    case engines::kDeltaMaxBadWindow:
      return L"a frame asks for a window beyond what the installed and the rebuilt file need";
    case engines::kDeltaMaxBeyondDeclared: return L"a frame rebuilds more than its header declares";
    case engines::kDeltaMaxCutOff: return L"the file ends inside a frame";
    // An unnamed code from kDeltaMaxBadInput upwards is at least shown by number. Lower codes give
    // an empty text, so they leave no reason.
    default: return result >= engines::kDeltaMaxBadInput ? L"damaged (code " + std::to_wstring(result) + L")" : L"";
  }
}

}  // namespace

DeltaMaxWrapper::DeltaMaxWrapper(const std::wstring& engineFolder, bool progress) {
  // Folder and file name are joined as they stand; no separator is added here.
  pvt_library = qx::platform::DynamicLibrary::Load(engineFolder + DeltaMaxModuleFileName());
  if (!pvt_library.IsLoaded()) {
    WriteLine(kNotLoaded);
    return;
  }
  pvt_initDecodeOptions =
      reinterpret_cast<engines::InitDecodeOptionsFn>(pvt_library.Symbol(engines::kInitDecodeOptionsEntry));
  pvt_initEncodeOptions =
      reinterpret_cast<engines::InitEncodeOptionsFn>(pvt_library.Symbol(engines::kInitEncodeOptionsEntry));
  pvt_decode = reinterpret_cast<engines::DecodeFn>(pvt_library.Symbol(engines::kDecodeEntry));
  pvt_encode = reinterpret_cast<engines::EncodeFn>(pvt_library.Symbol(engines::kEncodeEntry));
  pvt_decodeNeeds = reinterpret_cast<engines::DecodeNeedsFn>(pvt_library.Symbol(engines::kDecodeNeedsEntry));
  pvt_decodeWithSum = reinterpret_cast<engines::DecodeWithSumFn>(pvt_library.Symbol(engines::kDecodeWithSumEntry));
  // These four entries are required. The other two may stay null and are tested where they are
  // used.
  if (!pvt_initDecodeOptions || !pvt_initEncodeOptions || !pvt_decode || !pvt_encode) {
    WriteLine(kNotLoaded);
    // The pointers found so far lead into the module being freed. pvt_loaded is still false, which
    // keeps the other methods from calling through them.
    pvt_library.Free();
    return;
  }
  pvt_loaded = true;
  // The module fills in its defaults first; run after the callbacks are set, these calls could
  // overwrite them.
  pvt_initDecodeOptions(&pvt_decodeOptions);
  pvt_initEncodeOptions(&pvt_encodeOptions);
  if (progress) {
    pvt_decodeOptions.progress = &ProgressCallback;
    pvt_decodeOptions.message = &MessageCallback;
    // The module hands this pointer back to ProgressCallback, so the wrapper must stay alive and
    // in place while the module runs.
    pvt_decodeOptions.context = this;
    pvt_encodeOptions.progress = &ProgressCallback;
    pvt_encodeOptions.message = &MessageCallback;
    pvt_encodeOptions.context = this;
  }
}

DeltaMaxWrapper::~DeltaMaxWrapper() = default;

std::wstring DeltaMaxWrapper::getMethodName() const { return L"bdiff"; }

int DeltaMaxWrapper::apply(const std::wstring& source, const std::wstring& target, const std::wstring& diff,
                           const std::wstring&) {
  return pvt_Apply(source, target, diff, nullptr);
}

int DeltaMaxWrapper::applySummed(const std::wstring& source, const std::wstring& target, const std::wstring& diff,
                                 std::optional<std::uint32_t>& sum) {
  sum.reset();
  // Without the summing entry the target is still rebuilt; sum stays empty and tells the caller
  // that nothing was summed.
  if (!pvt_decodeWithSum) return pvt_Apply(source, target, diff, nullptr);
  std::uint32_t summed = 0;
  const int r = pvt_Apply(source, target, diff, &summed);
  // After a failure the number may cover only part of a target, so it is dropped.
  if (r == RESULT_SUCCESS) sum = summed;
  return r;
}

int DeltaMaxWrapper::pvt_Apply(const std::wstring& source, const std::wstring& target, const std::wstring& diff,
                               std::uint32_t* sum) {
  if (!pvt_loaded) return getLoadError();
  const std::uint64_t start = qx::platform::GetTickCount64();
  const int r = sum ? pvt_decodeWithSum(source.c_str(), target.c_str(), diff.c_str(), &pvt_decodeOptions, sum)
                    : pvt_decode(source.c_str(), target.c_str(), diff.c_str(), &pvt_decodeOptions);
  // Set after each run from the untranslated code, so a run without damage also clears the reason
  // of an earlier one.
  setFailureReason(DamageReason(r));
  if (r == 0) {
    setElapsedTime(static_cast<std::int64_t>(qx::platform::GetTickCount64() - start));
    // Recording the target as the second file lets cleanUp remove it, even when cleanUp is told to
    // keep the diff.
    setSecondFile(target);
  } else {
    setElapsedTime(-1);
  }
  return translateResult(r);
}

int DeltaMaxWrapper::make(const std::wstring& source, const std::wstring& target, const std::wstring& diff,
                          const std::wstring&) {
  if (!pvt_loaded) return getLoadError();
  int r = pvt_encode(source.c_str(), target.c_str(), diff.c_str(), &pvt_encodeOptions);
  // Recorded before the cancel check, so that cleanUp can find a diff that was completed just as
  // cancel arrived.
  if (r == 0) setDiffFile(diff);
  // A cancel outweighs whatever the module returned, success included.
  if (isCancelled()) r = engines::kDeltaMaxAborted;
  return translateResult(r);
}

int DeltaMaxWrapper::decodeNeeds(const std::wstring& source, const std::wstring& diff, DecodeNeeds& needs) {
  if (!pvt_loaded) return getLoadError();
  if (!pvt_decodeNeeds) return RESULT_UNIMPLEMENTED;
  // The first field carries the record's own size; the results start at zero.
  engines::DeltaMaxDecodeNeeds found{sizeof(engines::DeltaMaxDecodeNeeds), 0, 0, 0};
  const int r = pvt_decodeNeeds(source.c_str(), diff.c_str(), &found);
  // needs is written only after success, so a failure leaves the caller's values as they were.
  if (r != 0) return translateResult(r);
  needs.memory = found.memory;
  needs.resultSize = found.resultSize;
  needs.resultKnown = found.resultKnown;
  return RESULT_SUCCESS;
}

bool DeltaMaxWrapper::isLoaded() const { return pvt_loaded; }

int DeltaMaxWrapper::getLoadError() const { return RESULT_DELTAMAX_NOT_LOADED; }

int DeltaMaxWrapper::translateResult(int result) const {
  // The two named codes are tested before the ranges, so they keep their meaning wherever their
  // numbers lie. After that, 150 becomes an I/O error, 206 out of memory and 300 a bad magic.
  // Codes below 113 pass unchanged, which keeps 0 as success.
  if (result == engines::kDeltaMaxAborted) return RESULT_CANCELLED;
  if (result == engines::kDeltaMaxDiskFull) return RESULT_DISK_FULL;
  if (result >= 113 && result <= 205) return RESULT_IO_ERROR;
  if (result >= 206 && result <= 299) return RESULT_OUT_OF_MEMORY;
  if (result >= 300) return RESULT_BAD_MAGIC;
  return result;
}

bool DeltaMaxWrapper::ProgressCallback(double percent, void* context) {
  auto* self = static_cast<DeltaMaxWrapper*>(context);
  // Truncation decides which calls write a line: 39.9 becomes 39 and writes none, while 40.7
  // becomes 40 and writes "Progress: 40.7 %". 0 counts as a multiple too.
  const int whole = static_cast<int>(percent);
  self->setReportedProgress(whole);
  if (whole % 20 == 0) {
    std::wostringstream line;
    line << L"Progress: " << percent << L" %";
    WriteLine(line.str());
  }
  // This answer is how a cancel from another thread reaches the running module, so it takes effect
  // at the next progress call.
  return !self->isCancelled();
}

bool DeltaMaxWrapper::MessageCallback(int code, void*) {
  WriteLine(L"--Message: " + MessageText(code));
  return true;
}

std::wstring DeltaMaxWrapper::MessageText(int code) {
  // The bounds check covers negative codes as well as those past the table; MessageCallback then
  // writes its prefix with no text.
  if (code < 0 || code >= static_cast<int>(std::size(kMessageTexts))) return {};
  return kMessageTexts[code];
}

}  // namespace pnxdiff
