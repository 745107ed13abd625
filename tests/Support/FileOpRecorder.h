#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Base/qxFileOps.h"

namespace qx::test {

// Collects the reports of a file or folder operation; answers false from the report
// numbered stopAt on (counting from 1; 0: never).
struct FileOpRecorder {
  struct Report {
    utils::SYS_FILE_OPERATION operation;
    std::wstring source;
    std::wstring destination;
    bool inProgress;
    std::int64_t total;
    std::int64_t done;
  };

  std::vector<Report> reports;
  std::size_t stopAt = 0;

  // The callback that records into this object.
  utils::SYS_FILE_CALLBACK Callback() {
    return [this](utils::SYS_FILE_OPERATION operation, const wchar_t* source, const wchar_t* destination,
                  bool inProgress, std::int64_t total, std::int64_t done) {
      reports.push_back(Report{operation, source ? source : L"", destination ? destination : L"", inProgress, total,
                               done});
      return stopAt == 0 || reports.size() < stopAt;
    };
  }

  // The completion reports as "operation:source>destination", paths relative to root.
  std::vector<std::wstring> Completions(const std::wstring& root) const {
    std::vector<std::wstring> out;
    const auto relative = [&](const std::wstring& p) {
      return p.compare(0, root.size(), root) == 0 ? p.substr(root.size()) : p;
    };
    for (const Report& r : reports) {
      if (r.inProgress) continue;
      std::wstring line = std::to_wstring(r.operation) + L":" + relative(r.source);
      if (!r.destination.empty()) line += L">" + relative(r.destination);
      out.push_back(line);
    }
    return out;
  }
};

// Runs the body and gives the SysFOException it throws (a test failure when it throws none).
template <typename F>
utils::SysFOException CatchFo(F body) {
  try {
    body();
  } catch (const utils::SysFOException& e) {
    return e;
  }
  ADD_FAILURE() << "no SysFOException";
  return utils::SysFOException(0, utils::SYS_FO_SCAN, L"", L"", L"", 0, L"");
}

}  // namespace qx::test
