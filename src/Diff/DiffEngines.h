#pragma once
// The diff engines, one row each. A row is all an engine is to the diff library and
// to the launcher: its method name (the extension of its difference files), whether
// the library lists it among the extensions it decodes, the engine the library makes
// for it, what the launcher estimates a decode of it holds, how long its decodes take
// and whether an encode tries it. The library's factory (WrapperFactory) and its list
// of decodable extensions, and the launcher's recognition of difference files and its
// estimates (ActionInstall, BinDiffRebuilder), all come from these rows.
//
//   DIFF_ENGINE(method, listed, make, memory, work, encode)
//     method  the method's name and its files' extension, without the dot; names
//             are compared exactly, case included
//     listed  Listed: getValidDecodeExtList names it, in the rows' order, before the
//             full copy; Unlisted: it is applied all the same
//     make    the engine for one apply or make: the type and the arguments of a
//             new-expression over the engine folder `folder`; only the library, which
//             holds the engines' classes (its WrapperFactory includes their headers),
//             expands it
//     memory  what a decode holds in memory at once, by estimate, where the library
//             cannot read it from the difference file (an older library, a header it
//             cannot read): Streams(bytes), whatever the files; WholeSource(times), the
//             installed file so many times over; SourceWindow(window, bytes), at most
//             window bytes of the installed file, and bytes besides
//     work    how long a decode takes per byte rebuilt, relative to the others: the
//             larger decodes ahead start first
//     encode  Candidate(weight): an encode candidate, in the rows' order, its diff's
//             size taken times weight when the smallest diff is chosen; NoCandidate
//
// A new engine is one row here, its own engine class (src/Diff/Library) and module
// (src/Diff/Engines) with their build lines, and its tests.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string_view>

// clang-format off
#define PNXDIFF_DIFF_ENGINES(DIFF_ENGINE)                                          \
  DIFF_ENGINE(L"rdiff",     Listed,   rSyncWrapper(folder, L"rdiff", 2048, 8),     \
              Streams(8 * kMiB),                   1, Candidate(1.0))              \
  DIFF_ENGINE(L"bdiff",     Listed,   DeltaMaxWrapper(folder, true),               \
              WholeSource(3),                      3, NoCandidate)                 \
  DIFF_ENGINE(L"xdiff",     Listed,   xDeltaWrapper("-B67108864", L"xdiff"),       \
              SourceWindow(64 * kMiB, 16 * kMiB),  2, Candidate(1.6))              \
  DIFF_ENGINE(L"xdiff512",  Listed,   xDeltaWrapper("-B536870912", L"xdiff512"),   \
              SourceWindow(512 * kMiB, 16 * kMiB), 2, NoCandidate)                 \
  DIFF_ENGINE(L"rdiff512",  Unlisted, rSyncWrapper(folder, L"rdiff512", 512, 8),   \
              Streams(8 * kMiB),                   1, NoCandidate)                 \
  DIFF_ENGINE(L"rdiff8192", Unlisted, rSyncWrapper(folder, L"rdiff8192", 8192, 8), \
              Streams(8 * kMiB),                   1, NoCandidate)
// clang-format on

namespace pnxdiff {

// A full copy of the target, which the library applies by moving it into place: no
// engine's method, though the library lists it last among the extensions it decodes.
inline constexpr const wchar_t* kFullCopyDottedExtension = L".pnxfc";
inline constexpr const wchar_t* kFullCopyExtension = kFullCopyDottedExtension + 1;

// What a decode holds in memory at once, by estimate, from the size of the
// installed file it rebuilds from: perSourceByte × min(source, sourceCap) + fixed.
struct DecodeMemoryEstimate {
  std::uint64_t perSourceByte = 0;
  std::uint64_t sourceCap = 0;
  std::uint64_t fixed = 0;

  constexpr std::uint64_t For(std::uint64_t sourceSize) const {
    return perSourceByte * std::min(sourceSize, sourceCap) + fixed;
  }
};

// One row of PNXDIFF_DIFF_ENGINES, without the engine it makes.
struct DiffEngine {
  const wchar_t* method;
  bool listed;
  DecodeMemoryEstimate memory;
  std::uint64_t workPerByte;
  double encodeWeight;  // 0: no encode candidate

  bool IsEncodeCandidate() const { return encodeWeight > 0.0; }
  // How long decoding a file of this many rebuilt bytes takes, relatively.
  constexpr std::uint64_t DecodeWork(std::uint64_t rebuiltSize) const { return workPerByte * rebuiltSize; }
};

namespace engine_rows {

inline constexpr std::uint64_t kMiB = 1024 * 1024;
inline constexpr bool Listed = true;
inline constexpr bool Unlisted = false;
inline constexpr double NoCandidate = 0.0;
constexpr double Candidate(double weight) { return weight; }
constexpr DecodeMemoryEstimate Streams(std::uint64_t bytes) { return {0, 0, bytes}; }
constexpr DecodeMemoryEstimate WholeSource(std::uint64_t times) {
  return {times, std::numeric_limits<std::uint64_t>::max(), 0};
}
constexpr DecodeMemoryEstimate SourceWindow(std::uint64_t window, std::uint64_t bytes) { return {1, window, bytes}; }

#define PNXDIFF_ENGINE_ROW(method, listed, make, memory, work, encode) DiffEngine{method, listed, memory, work, encode},
inline constexpr DiffEngine kRows[] = {PNXDIFF_DIFF_ENGINES(PNXDIFF_ENGINE_ROW)};
#undef PNXDIFF_ENGINE_ROW

}  // namespace engine_rows

inline constexpr std::size_t kDiffEngineCount = std::size(engine_rows::kRows);

// Every engine, in the rows' order.
constexpr const auto& DiffEngines() { return engine_rows::kRows; }

// The engine of a method name, compared exactly; null for any other name.
constexpr const DiffEngine* FindDiffEngine(std::wstring_view method) {
  for (const DiffEngine& engine : engine_rows::kRows) {
    if (method == engine.method) return &engine;
  }
  return nullptr;
}

// The engine of a difference file's extension given with its dot (".bdiff"); null
// for any other text, one without the dot too.
constexpr const DiffEngine* FindDiffEngineByExtension(std::wstring_view extension) {
  if (extension.empty() || extension.front() != L'.') return nullptr;
  return FindDiffEngine(extension.substr(1));
}

// The extensions the library lists as decodable: the listed engines' in the rows'
// order, then the full copy.
constexpr std::size_t ListedExtensionCount() {
  std::size_t count = 1;
  for (const DiffEngine& engine : engine_rows::kRows) count += engine.listed ? 1 : 0;
  return count;
}
constexpr std::array<const wchar_t*, ListedExtensionCount()> ListedExtensions() {
  std::array<const wchar_t*, ListedExtensionCount()> list{};
  std::size_t next = 0;
  for (const DiffEngine& engine : engine_rows::kRows) {
    if (engine.listed) list[next++] = engine.method;
  }
  list[next] = kFullCopyExtension;
  return list;
}

// The encode candidates' weights, by the candidate's position among them.
constexpr std::size_t EncodeCandidateCount() {
  std::size_t count = 0;
  for (const DiffEngine& engine : engine_rows::kRows) count += engine.encodeWeight > 0.0 ? 1 : 0;
  return count;
}
constexpr std::array<double, EncodeCandidateCount()> EncodeWeights() {
  std::array<double, EncodeCandidateCount()> weights{};
  std::size_t next = 0;
  for (const DiffEngine& engine : engine_rows::kRows) {
    if (engine.encodeWeight > 0.0) weights[next++] = engine.encodeWeight;
  }
  return weights;
}

}  // namespace pnxdiff
