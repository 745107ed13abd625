#include "Diff/Library/WrapperFactory.h"

#include "Diff/Library/DeltaMaxWrapper.h"
#include "Diff/Library/rSyncWrapper.h"
#include "Diff/Library/xDeltaWrapper.h"

namespace pnxdiff {
namespace {

constexpr const char* kSourceWindow64M = "-B67108864";
constexpr const char* kSourceWindow512M = "-B536870912";

}  // namespace

std::unique_ptr<BaseWrapper> CreateWrapperByMethod(const std::wstring& method, const std::wstring& engineFolder) {
  if (method == L"bdiff") return std::make_unique<DeltaMaxWrapper>(engineFolder, true);
  if (method == L"rdiff") return std::make_unique<rSyncWrapper>(engineFolder, L"rdiff", 2048, 8);
  if (method == L"rdiff512") return std::make_unique<rSyncWrapper>(engineFolder, L"rdiff512", 512, 8);
  if (method == L"rdiff8192") return std::make_unique<rSyncWrapper>(engineFolder, L"rdiff8192", 8192, 8);
  if (method == L"xdiff") return std::make_unique<xDeltaWrapper>(kSourceWindow64M, L"xdiff");
  if (method == L"xdiff512") return std::make_unique<xDeltaWrapper>(kSourceWindow512M, L"xdiff512");
  return nullptr;
}

std::unique_ptr<BaseWrapper> CreateEncodeCandidates(unsigned index, const std::wstring& engineFolder) {
  switch (index) {
    case 0: return std::make_unique<rSyncWrapper>(engineFolder, L"rdiff", 2048, 8);
    case 1: return std::make_unique<xDeltaWrapper>(kSourceWindow64M, L"xdiff");
    default: return nullptr;
  }
}

}  // namespace pnxdiff
