/*
 * Draws 32-bit values and turns them into file name suffixes and temporary paths. Each draw hashes
 * 28 bytes made of the time, a counter, the process id and a per-process seed. The counter and the
 * test source are shared state under one lock, while the hashing runs outside it on local bytes.
 */
#include "Base/qxUniqueNames.h"

#include <random>

#include "Base/qxPathVariables.h"
#include "Platform/Paths.h"
#include "Platform/System.h"
#include "Platform/Time.h"

namespace qx::utils {
namespace {

// Moves the caller's pointer past the written bytes, so successive calls fill one buffer. Shifting
// keeps the order independent of the machine: 0x0102 in 2 bytes gives 02 01.
void AppendLittleEndian(unsigned char*& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) *out++ = static_cast<unsigned char>(value >> (8 * i));
}

}  // namespace

UniqueNames& UniqueNames::Instance() {
  static UniqueNames names;
  return names;
}

UniqueNames::UniqueNames() {
  std::random_device device;
  pvt_seed = (static_cast<std::uint64_t>(device()) << 32) ^ device();
}

std::uint32_t UniqueNames::OneAtATime(const unsigned char* bytes, std::size_t length) {
  std::uint32_t hash = 0;
  for (std::size_t i = 0; i < length; ++i) {
    hash += bytes[i];
    hash += hash << 10;
    hash ^= hash >> 6;
  }
  hash += hash << 3;
  hash ^= hash >> 11;
  hash += hash << 15;
  return hash;
}

void UniqueNames::SetSourceForTesting(std::function<std::uint32_t()> source) {
  std::lock_guard lock(pvt_lock);
  pvt_testSource = std::move(source);
}

std::uint32_t UniqueNames::Next() {
  std::uint64_t counter;
  {
    std::lock_guard lock(pvt_lock);
    // The test source runs with the lock held, so it must not call back into this object. Its
    // draws leave the counter alone.
    if (pvt_testSource) return pvt_testSource();
    // The counter gives draws within the same second different hash input.
    counter = ++pvt_counter;
  }
  // The time and the counter, then the process id and the seed, least significant byte first.
  unsigned char bytes[28];
  unsigned char* out = bytes;
  AppendLittleEndian(out, static_cast<std::uint64_t>(platform::GetUnixTime()), 8);
  AppendLittleEndian(out, counter, 8);
  // Read on every draw: a child forked after the first draw has an id of its own.
  AppendLittleEndian(out, platform::GetCurrentProcessId(), 4);
  AppendLittleEndian(out, pvt_seed, 8);
  return OneAtATime(bytes, sizeof bytes);
}

String UniqueNames::NextKillSuffix() { return String::Format(L".%08x.killme", Next()); }

String UniqueNames::NextTempSuffix() { return String::Format(L".%08x.temp", Next()); }

String MakeKillmeName() { return UniqueNames::Instance().NextKillSuffix(); }

String MakeTempName() { return UniqueNames::Instance().NextTempSuffix(); }

String MakeTempFilePath(const wchar_t* path) {
  String name(path);
  const std::size_t slash = name.find_last_of(L"\\/");
  // Both separators count: "a\b/c.dll" leaves "c.dll", and a path without any stays whole.
  if (slash != std::wstring::npos) name.erase(0, slash + 1);
  const wchar_t* sep = platform::kPathSeparatorText;
  return String::Format(L"%s%s%s%s%s%s", PathVariables::Instance().GetWorkingDirUnc(), sep,
                        String::Format(L"UpdatesData%stemp", sep), sep, name, MakeTempName());
}

}  // namespace qx::utils
