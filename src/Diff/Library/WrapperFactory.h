#pragma once
// Which engine a method name (also a diff file's extension) or an encode
// candidate stands for.
#include <memory>
#include <string>

#include "Diff/Library/BaseWrapper.h"

namespace pnxdiff {

// "bdiff", "rdiff", "rdiff512", "rdiff8192", "xdiff", "xdiff512" (exact case);
// null for any other name.
std::unique_ptr<BaseWrapper> CreateWrapperByMethod(const std::wstring& method, const std::wstring& engineFolder);

// 0: rsync "rdiff"; 1: xdelta "xdiff"; null for any other index.
std::unique_ptr<BaseWrapper> CreateEncodeCandidates(unsigned index, const std::wstring& engineFolder);

}  // namespace pnxdiff
