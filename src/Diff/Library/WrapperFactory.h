#pragma once
// The engine a method name (also a difference file's extension) or an encode
// candidate stands for, made as the engine rows (Diff/DiffEngines.h) say.
#include <memory>
#include <string>

#include "Diff/Library/BaseWrapper.h"

namespace pnxdiff {

// The engine of a row's method name, compared exactly ("bdiff", "rdiff", "rdiff512",
// "rdiff8192", "xdiff", "xdiff512"); null for any other name.
std::unique_ptr<BaseWrapper> CreateWrapperByMethod(const std::wstring& method, const std::wstring& engineFolder);

// The engine of the index-th encode candidate among the rows (0: rsync "rdiff";
// 1: xdelta "xdiff"); null for any other index.
std::unique_ptr<BaseWrapper> CreateEncodeCandidates(unsigned index, const std::wstring& engineFolder);

}  // namespace pnxdiff
