#pragma once
// The third engine ("bdiff"), a module loaded from the engine folder when the
// engine is made. It reports progress and its stages through callbacks.
#include <string>

#include "Diff/Engines/EngineEntries.h"
#include "Diff/Library/BaseWrapper.h"
#include "Platform/DynamicLibrary.h"

namespace pnxdiff {

class DeltaMaxWrapper : public BaseWrapper {
 public:
  // With progress, both option records name the progress and message callbacks.
  DeltaMaxWrapper(const std::wstring& engineFolder, bool progress);
  ~DeltaMaxWrapper() override;

  std::wstring getMethodName() const override;
  int apply(const std::wstring& source, const std::wstring& target, const std::wstring& diff,
            const std::wstring& extra) override;
  int make(const std::wstring& source, const std::wstring& target, const std::wstring& diff,
           const std::wstring& extra) override;
  // Through the module's summing decode where it has one.
  int applySummed(const std::wstring& source, const std::wstring& target, const std::wstring& diff,
                  std::optional<std::uint32_t>& sum) override;
  // From the module's own reading of the frame header; a module without that entry cannot tell.
  int decodeNeeds(const std::wstring& source, const std::wstring& diff, DecodeNeeds& needs) override;
  bool isLoaded() const override;
  int getLoadError() const override;
  int translateResult(int result) const override;

  // context is the wrapper. Stores the percentage and writes a line at each
  // multiple of 20; answers false (stop) once the engine was cancelled.
  static bool ProgressCallback(double percent, void* context);
  // Writes the stage's text; always answers true.
  static bool MessageCallback(int code, void* context);
  // The text of a stage code; empty for codes outside the table.
  static std::wstring MessageText(int code);

 private:
  engines::InitDecodeOptionsFn pvt_initDecodeOptions = nullptr;
  engines::InitEncodeOptionsFn pvt_initEncodeOptions = nullptr;
  engines::DecodeFn pvt_decode = nullptr;
  engines::EncodeFn pvt_encode = nullptr;
  engines::DecodeNeedsFn pvt_decodeNeeds = nullptr;  // optional
  engines::DecodeWithSumFn pvt_decodeWithSum = nullptr;  // optional
  qx::platform::DynamicLibrary pvt_library;
  // apply, summing into sum when it is set (the module then has the summing decode).
  int pvt_Apply(const std::wstring& source, const std::wstring& target, const std::wstring& diff,
                std::uint32_t* sum);

  bool pvt_loaded = false;
  engines::DeltaMaxDecodeOptions pvt_decodeOptions{};
  engines::DeltaMaxEncodeOptions pvt_encodeOptions{};
};

}  // namespace pnxdiff
