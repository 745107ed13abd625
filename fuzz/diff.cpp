// A difference file applied to a fixed source file through the diff library, as
// the installation applies a package's differences (what its headers say the
// decode needs, then the decode); the engine is the one the file's extension names
// (QX_FUZZ_DIFF_METHOD). With QX_FUZZ_WRITE_SEEDS set to a
// folder, the program writes a few differences of that method there and ends.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Diff/Library/WrapperFactory.h"
#include "Diff/PnxdiffModule.h"
#include "FuzzWorld.h"
#include "Platform/DynamicLibrary.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kMethod = QX_FUZZ_DIFF_METHOD;

pnxdiff::PnxdiffModule& Module() {
  static pnxdiff::PnxdiffModule module;
  return module;
}

// 24 KiB that compress poorly but repeat in parts, so the engines find matches.
std::string SourceBytes() {
  std::string bytes;
  std::uint32_t state = 12345;
  for (int block = 0; block < 24; ++block) {
    std::string chunk(1024, '\0');
    for (char& c : chunk) {
      state = state * 1103515245u + 12345u;
      c = static_cast<char>(state >> 24);
    }
    bytes += chunk;
    if (block % 4 == 3) bytes += bytes.substr(0, 512);
  }
  return bytes;
}

// Where the build put the library and its engine modules (ASCII).
std::wstring ModuleFolder() {
  const std::string folder = PNXDIFF_MODULE_DIR;
  return std::wstring(folder.begin(), folder.end());
}

fs::path SourcePath() { return qx::fuzz::Folder() / "game" / "source.bin"; }

// Targets a little and a lot away from the source, each encoded with the method.
void WriteSeeds(const fs::path& folder) {
  const std::string source = SourceBytes();
  std::string edited = source;
  edited[100] ^= 0x55;
  edited.insert(5000, "inserted text");
  edited.erase(9000, 300);
  const std::string targets[] = {source, edited, source.substr(4096) + "tail", std::string("short")};
  fs::create_directories(folder);
  // The engine encodes as the sample game's builder does.
  const std::string method = kMethod;
  const auto engine = pnxdiff::CreateWrapperByMethod(std::wstring(method.begin(), method.end()), ModuleFolder());
  if (!engine || !engine->isLoaded()) {
    std::fprintf(stderr, "cannot load the %s engine\n", kMethod);
    std::exit(1);
  }
  int n = 0;
  for (const std::string& target : targets) {
    const fs::path targetPath = qx::fuzz::WriteFile("target.bin", target);
    const fs::path base = qx::fuzz::Folder() / "game" / "seed";
    const int code = engine->makeWithMethod(SourcePath().wstring(), targetPath.wstring(), base.wstring());
    const fs::path made = base.string() + "." + kMethod;
    if (code != 0 || !fs::exists(made)) {
      std::fprintf(stderr, "encode failed: %d\n", code);
      std::exit(1);
    }
    fs::rename(made, folder / ("seed" + std::to_string(++n)));
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  qx::fuzz::Prepare();
  if (!Module().Load(ModuleFolder())) {
    std::fprintf(stderr, "cannot load the diff library: %ls\n", Module().ErrorText().c_str());
    std::exit(1);
  }
  // The library loads an engine module for each decode and lets it go after; the
  // fuzzer keeps reading the coverage counters of a module it once saw, so the
  // modules stay loaded for the life of the process.
  static auto* const engines = new std::vector<qx::platform::DynamicLibrary>();
  for (const wchar_t* name : {L"pnxrsync.so", L"DeltaMAX.so"}) {
    engines->push_back(qx::platform::DynamicLibrary::Load(ModuleFolder() + name));
  }
  qx::fuzz::WriteFile("source.bin", SourceBytes());
  if (const char* seeds = std::getenv("QX_FUZZ_WRITE_SEEDS")) {
    WriteSeeds(seeds);
    std::exit(0);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fs::path diffPath = qx::fuzz::WriteFile(std::string("patch.") + kMethod, qx::fuzz::Bytes(data, size));
  const fs::path target = qx::fuzz::Folder() / "game" / "target.bin";
  pnxdiff::pnxdiffInterface* diff = Module().getPnxdiff();
  // What the decode would need, read from the file's headers alone, then the decode.
  pnxdiff::DecodeNeeds needs{sizeof(pnxdiff::DecodeNeeds), 0, 0, 0};
  Module().getDecodeNeeds(diff, SourcePath().wstring().c_str(), diffPath.wstring().c_str(), &needs);
  const int code =
      diff->decodeDefault(SourcePath().wstring().c_str(), target.wstring().c_str(), diffPath.wstring().c_str());
  int length = 0;
  diff->getErrorText(code, nullptr, &length);
  Module().getDecodeFailureReason(diff);
  Module().releasePnxDiff(diff);
  std::error_code ignored;
  fs::remove(target, ignored);
  return 0;
}
