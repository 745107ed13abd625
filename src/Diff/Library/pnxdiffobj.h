#pragma once
// The diff library's object behind pnxdiffInterface: it picks an engine by
// method name and drives it; it never differences files itself.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Diff/Library/BaseWrapper.h"
#include "Diff/pnxdiffInterface.h"

namespace pnxdiff {

// Its base's destructor is not virtual by design (see pnxdiffInterface); the
// object is only ever destroyed as itself.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
class pnxdiffobj final : public pnxdiffInterface {
 public:
  pnxdiffobj() = default;
  ~pnxdiffobj();
  pnxdiffobj(const pnxdiffobj&) = delete;
  pnxdiffobj& operator=(const pnxdiffobj&) = delete;

  void setEngineFolder(const wchar_t* folder) override;
  int encode(const wchar_t* source, const wchar_t* target, const wchar_t* diffBase, unsigned mode, unsigned count,
             int verbosity, int threshold) override;
  int encodeDefault(const wchar_t* source, const wchar_t* target, const wchar_t* diffBase) override;
  int decode(const wchar_t* source, const wchar_t* target, const wchar_t* diff, int verbosity) override;
  int decodeDefault(const wchar_t* source, const wchar_t* target, const wchar_t* diff) override;
  bool getProgress(int* percent) override;
  void cancel() override;
  void getErrorText(int code, wchar_t* buffer, int* length) override;

  // What decoding diff onto source needs, from the header, by the engine of
  // diff's extension in this object's engine folder (getDecodeNeeds).
  int decodeNeeds(const wchar_t* source, const wchar_t* diff, DecodeNeeds* needs) const;
  // decodeDefault, with the rebuilt file's sum where its engine gives it (decodeWithChecksum).
  int decodeWithChecksum(const wchar_t* source, const wchar_t* target, const wchar_t* diff, DecodeChecksum* checksum);
  // What was wrong with the diff of the last decode that failed, beyond its result
  // code (getDecodeFailureReason); empty after a decode that went through.
  const std::wstring& failureReason() const { return pvt_failureReason; }

 private:
  // The folder given, or this library's own folder when none was.
  std::wstring pvt_EngineFolder() const;
  int pvt_FullCopy(const std::wstring& diffBase);
  // decode; sum, when given, gets the engine's sum of what it wrote, where it gives one.
  int pvt_Decode(const wchar_t* source, const wchar_t* target, const wchar_t* diff, int verbosity,
                 std::optional<std::uint32_t>* sum);

  // Guards the current engine: getProgress and cancel come from other threads
  // and must not reach an engine that decode is releasing.
  std::mutex pvt_engineLock;
  // The engine of the decode in progress; null at all other times.
  BaseWrapper* pvt_currentEngine = nullptr;
  std::wstring pvt_engineFolder;
  std::wstring pvt_sourcePath;
  std::wstring pvt_targetPath;
  std::wstring pvt_diffPath;
  std::wstring pvt_failureReason;
};
#pragma GCC diagnostic pop

// The winning candidate of an encode, by diff sizes in the order the candidates
// were made: the smallest size times the candidate's weight, an earlier
// candidate staying on a tie. -1 when there is none.
int ChooseEncodeWinner(const std::vector<std::int64_t>& diffSizes);

// The text of a result code; the file-opening codes quote the path concerned.
std::wstring ResultText(int code, const std::wstring& source, const std::wstring& target, const std::wstring& diff);

}  // namespace pnxdiff
