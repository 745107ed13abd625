#pragma once
// Unique suffixes for files about to be deleted (".%08x.killme") and files being
// written (".%08x.temp"). One process-wide generator; safe across threads, and two
// processes started in the same second draw different values (the process id and
// a random seed are mixed in). A collision is still possible in 32 bits, so files
// named with these suffixes are created exclusively.
#include <cstdint>
#include <functional>
#include <mutex>

#include "Base/qxString.h"

namespace qx::utils {

class UniqueNames {
 public:
  static UniqueNames& Instance();

  std::uint32_t Next();
  String NextKillSuffix();
  String NextTempSuffix();

  // Tests script the drawn values; an empty function restores the generator.
  void SetSourceForTesting(std::function<std::uint32_t()> source);

  // Bob Jenkins' one-at-a-time hash of the given bytes.
  static std::uint32_t OneAtATime(const unsigned char* bytes, std::size_t length);

 private:
  UniqueNames();
  std::mutex pvt_lock;
  std::uint64_t pvt_counter = 0;
  std::uint64_t pvt_seed = 0;
  std::function<std::uint32_t()> pvt_testSource;
};

// Each draws a new value; the suffix is the caller's own copy.
String MakeKillmeName();
String MakeTempName();
// WORKING_DIR_UNC/UpdatesData/temp/<name of the path><temp suffix>; the folder is not created.
String MakeTempFilePath(const wchar_t* path);

}  // namespace qx::utils
