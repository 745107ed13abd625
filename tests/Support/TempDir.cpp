#include "Support/TempDir.h"

#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "Platform/Text.h"
#include "Support/WaitFor.h"

namespace qx::test {

TempDir::TempDir() {
  std::random_device rd;
  for (;;) {
    pvt_path = std::filesystem::temp_directory_path() / ("qx_test_" + std::to_string(rd()));
    if (std::filesystem::create_directory(pvt_path)) break;
  }
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(pvt_path, ec);
}

std::wstring TempDir::Wide(const std::string& name) const {
  const std::filesystem::path p = name.empty() ? pvt_path : pvt_path / name;
  // A path is bytes, which need not be UTF-8.
  return platform::FromSystemBytes(p.string());
}

std::wstring TempDir::WriteFile(const std::string& name, const std::string& bytes) const {
  const std::filesystem::path p = pvt_path / name;
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
  return Wide(name);
}

std::string TempDir::ReadFile(const std::string& name) const {
  std::ifstream in(pvt_path / name, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::string TempDir::WaitForFile(const std::string& name, std::chrono::milliseconds timeout) const {
  // Waits until the file has content and reads the same twice in a row: its
  // writer is another process that may still be busy with it.
  const auto deadline = std::chrono::steady_clock::now() + Deadline(timeout);
  std::string last;
  for (;;) {
    std::error_code ec;
    const bool present = std::filesystem::exists(pvt_path / name, ec) && std::filesystem::file_size(pvt_path / name, ec) > 0;
    if (present) {
      std::string now = ReadFile(name);
      if (!now.empty() && now == last) return now;
      last = std::move(now);
    }
    if (std::chrono::steady_clock::now() >= deadline) return present ? ReadFile(name) : std::string();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace qx::test
