/*
 * Drives the diff engines through BaseWrapper to encode or decode a difference file, and turns
 * result codes into text. An encode runs its candidates in order, picks a winner by weighted diff
 * size, and copies the whole target instead when that diff is too large. A decode picks its engine
 * by the diff's extension, or moves a full copy into place. While an engine applies, a pointer to
 * it is published under a lock so that progress and cancel calls can reach it. The paths of the
 * latest call stay in the object for the error texts.
 */
#include "Diff/Library/pnxdiffobj.h"

#include <cerrno>
#include <cstring>
#include <limits>
#include <memory>

#include "Diff/Library/DiffFiles.h"
#include "Diff/Library/WrapperFactory.h"
#include "Diff/Library/pnxdiffGlobals.h"
#include "Platform/DynamicLibrary.h"
#include "Platform/Text.h"

namespace pnxdiff {
namespace {

// A null path becomes an empty string, because building a std::wstring from a null pointer is
// undefined.
std::wstring Text(const wchar_t* text) { return text ? std::wstring(text) : std::wstring(); }

std::wstring ErrorNumberText(int number) {
  return qx::platform::FromUtf8(std::strerror(number)) + L"\n";
}

// The comparison is strict: verbosity 0 prints nothing, 1 prints the level 0 lines, and 2 adds
// those of level 1.
void Say(int verbosity, int level, const std::wstring& text) {
  if (verbosity > level) WriteLine(text);
}

}  // namespace

int ChooseEncodeWinner(const std::vector<std::int64_t>& diffSizes) {
  double best = static_cast<double>(std::numeric_limits<std::uint64_t>::max());
  int winner = -1;
  for (std::size_t i = 0; i < diffSizes.size(); ++i) {
    const double weight = i < std::size(kEncodeWeights) ? kEncodeWeights[i] : 1.0;
    // A size of -1 becomes about 1.8e19 here, which is not below the starting best at a weight of
    // 1 or more, so it cannot win.
    const auto size = static_cast<double>(static_cast<std::uint64_t>(diffSizes[i]));
    // The weighted size is compared with the unweighted size of the best so far. With a weight of
    // 1.1 for the second candidate, sizes 1000 and 950 keep the first (1045 is not below 1000),
    // while 900 wins (990).
    if (best > size * weight) {
      winner = static_cast<int>(i);
      best = size;
    }
  }
  return winner;
}

std::wstring ResultText(int code, const std::wstring& source, const std::wstring& target, const std::wstring& diff) {
  switch (code) {
    case RESULT_SUCCESS: return L"Completed successfully";
    case RESULT_CANCELLED: return L"The encode or decode operation was canceled";
    case RESULT_FULL_COPY: return L"Diff file created was too large, full file copy was performed";
    case RESULT_IO_ERROR: return L"IO error";
    case RESULT_BAD_SYNTAX: return L"bad command line syntax";
    case RESULT_OUT_OF_MEMORY: return L"out of memory";
    case RESULT_INPUT_ENDED: return L"unexpected end of input";
    case RESULT_BAD_MAGIC: return L"bad magic number at start of stream";
    case RESULT_UNIMPLEMENTED: return L"unimplemented case";
    case RESULT_CORRUPT: return L"stream corrupt";
    case RESULT_INTERNAL_ERROR: return L"library internal error";
    case RESULT_BLOCKED: return L"blocked waiting for input or output buffers";
    case RESULT_UNKNOWN_METHOD: return L"Unknown diff method, or diff file not found";
    case RESULT_DELTAMAX_NOT_LOADED: return L"DeltaMAX.dll wasn't loaded correctly, it's probably missing";
    case RESULT_RSYNC_NOT_LOADED: return L"librsync.dll wasn't loaded correctly, it's probably missing";
    case RESULT_DISK_FULL: return L"Not enough space left on a device";
    default: break;
  }
  // The hundreds name the file and the rest is the errno: 202 quotes the source path with the text
  // of error 2, and 413 the diff path with that of 13. The named codes above are matched first.
  if (code > 100 && code < 200) return L"Error opening some file: " + ErrorNumberText(code - 100);
  if (code >= 200 && code < 300)
    return L"Error opening source file ( " + source + L" ) : " + ErrorNumberText(code % 100);
  if (code >= 300 && code < 400)
    return L"Error opening destination file ( " + target + L" ) : " + ErrorNumberText(code % 100);
  if (code >= 400 && code < 500)
    return L"Error opening diff file ( " + diff + L" ) : " + ErrorNumberText(code % 100);
  return L"unexplained problem";
}

pnxdiffobj::~pnxdiffobj() = default;

void pnxdiffobj::setEngineFolder(const wchar_t* folder) { pvt_engineFolder = Text(folder); }

std::wstring pnxdiffobj::pvt_EngineFolder() const {
  if (!pvt_engineFolder.empty()) return pvt_engineFolder;
  // The address of a function in this library leads the lookup to the library's own module rather
  // than to the host program.
  return qx::platform::ModuleFolderOf(reinterpret_cast<const void*>(&ResultText));
}

int pnxdiffobj::encode(const wchar_t* source, const wchar_t* target, const wchar_t* diffBase, unsigned mode,
                       unsigned count, int verbosity, int threshold) {
  if (threshold < 0) threshold = 50;
  pvt_sourcePath = Text(source);
  pvt_targetPath = Text(target);
  pvt_diffPath = Text(diffBase);
  Say(verbosity, 0, L" Started encoding process...");

  const std::wstring folder = pvt_EngineFolder();
  // Mode 2 tries the first count candidates, the others the one of that index.
  constexpr auto kCandidates = static_cast<unsigned>(EncodeCandidateCount());
  // In mode 2 a count above the number of candidates is cut down to it, and a count of 0 leaves
  // nothing to try. In other modes count is ignored and mode itself is the candidate's index.
  const unsigned number = mode == 2 ? (count < kCandidates ? count : kCandidates) : 1;
  // Without a candidate nothing is written, which must not pass for a full copy.
  int result = number == 0 ? RESULT_UNKNOWN_METHOD : RESULT_FULL_COPY;
  std::vector<std::unique_ptr<BaseWrapper>> candidates;
  // Used on the early returns, so that diffs already made by earlier candidates are not left
  // behind.
  const auto dropAll = [&candidates]() {
    for (auto& c : candidates) c->cleanUp(false);
    candidates.clear();
  };

  for (unsigned i = 0; i < number; ++i) {
    std::unique_ptr<BaseWrapper> candidate = CreateEncodeCandidates(mode == 2 ? i : mode, folder);
    if (!candidate) {
      dropAll();
      return RESULT_UNKNOWN_METHOD;
    }
    const std::wstring method = candidate->getMethodName();
    Say(verbosity, 1, L" Created " + method + L" encoding method...");
    if (!candidate->isLoaded()) {
      // Read before the move below, which leaves candidate null.
      const int loadError = candidate->getLoadError();
      candidates.push_back(std::move(candidate));
      dropAll();
      return loadError;
    }
    Say(verbosity, 1, L" " + method + L" encoding... ");
    result = candidate->makeWithMethod(pvt_sourcePath, pvt_targetPath, pvt_diffPath);
    candidates.push_back(std::move(candidate));
    // One failure ends the whole encode. The failed candidate is already in the list, so the final
    // clean-up covers its leftovers too.
    if (result != RESULT_SUCCESS) break;
  }

  int winner = -1;
  if (result == RESULT_SUCCESS) {
    std::vector<std::int64_t> sizes;
    for (const auto& c : candidates) {
      Say(verbosity, 1, L" " + c->getMethodName() + L" diff size:" + std::to_wstring(c->getDiffSize()));
      sizes.push_back(c->getDiffSize());
    }
    winner = ChooseEncodeWinner(sizes);
    if (winner < 0) {
      result = RESULT_UNKNOWN_METHOD;
    } else if (candidates[winner]->isTooLarge(threshold)) {
      Say(verbosity, 0, L" Diff file too large, performing full copy... ");
      result = pvt_FullCopy(pvt_diffPath);
      // The full copy replaces every candidate's diff, so none of them is kept.
      winner = -1;
    }
  }

  Say(verbosity, 1, L" cleaning up all temp files... ");
  // With winner at -1 no index matches, and every candidate is told to drop its files.
  for (std::size_t i = 0; i < candidates.size(); ++i) candidates[i]->cleanUp(static_cast<int>(i) == winner);
  candidates.clear();
  Say(verbosity, 0, L" Encoding process finished.");
  return result;
}

// Copies the target, not the source, under the full copy extension by which pvt_Decode recognises
// it. Success is reported as RESULT_FULL_COPY, so callers must not take every code other than
// RESULT_SUCCESS for a failure.
int pnxdiffobj::pvt_FullCopy(const std::wstring& diffBase) {
  int error = 0;
  if (CopyFileOver(pvt_targetPath, diffBase + L"." + kFullCopyExtension, &error)) return RESULT_FULL_COPY;
  return IsDiskFullError(error) ? RESULT_DISK_FULL : RESULT_IO_ERROR;
}

int pnxdiffobj::encodeDefault(const wchar_t* source, const wchar_t* target, const wchar_t* diffBase) {
  return encode(source, target, diffBase, 2, 2, 1, 50);
}

int pnxdiffobj::decode(const wchar_t* source, const wchar_t* target, const wchar_t* diff, int verbosity) {
  return pvt_Decode(source, target, diff, verbosity, nullptr);
}

int pnxdiffobj::decodeWithChecksum(const wchar_t* source, const wchar_t* target, const wchar_t* diff,
                                   DecodeChecksum* checksum) {
  // The size field must match this build's structure before anything is written to it; on a
  // mismatch the caller's structure stays untouched.
  if (!checksum || checksum->size != sizeof(DecodeChecksum)) return RESULT_BAD_SYNTAX;
  std::optional<std::uint32_t> sum;
  const int result = pvt_Decode(source, target, diff, 0, &sum);
  // A decode can succeed without a sum, as a full copy does, since it is moved without being read.
  // Then known and adler32 are both 0.
  checksum->known = result == RESULT_SUCCESS && sum ? 1 : 0;
  checksum->adler32 = checksum->known ? *sum : 0;
  return result;
}

int pnxdiffobj::pvt_Decode(const wchar_t* source, const wchar_t* target, const wchar_t* diff, int verbosity,
                           std::optional<std::uint32_t>* sum) {
  pvt_sourcePath = Text(source);
  pvt_targetPath = Text(target);
  pvt_diffPath = Text(diff);
  pvt_failureReason.clear();
  const std::wstring extension = GetExtension(pvt_diffPath);
  if (extension.empty()) return RESULT_UNKNOWN_METHOD;

  if (extension == kFullCopyExtension) {
    DeleteFileIfPresent(pvt_targetPath);
    int error = 0;
    // The diff itself is moved, so it no longer exists under its old name after a success. No
    // engine is made and the source is not used.
    if (RenameFile(pvt_diffPath, pvt_targetPath, &error)) return RESULT_SUCCESS;
    // A missing diff ends as RESULT_UNKNOWN_METHOD, whose text also covers a diff file that was
    // not found.
    return error == EACCES || error == EPERM ? RESULT_IO_ERROR : RESULT_UNKNOWN_METHOD;
  }

  std::unique_ptr<BaseWrapper> engine = CreateWrapperByMethod(extension, pvt_EngineFolder());
  if (!engine) return RESULT_UNKNOWN_METHOD;
  Say(verbosity, 0, L" Started decoding process...");
  if (!engine->isLoaded()) return engine->getLoadError();

  Say(verbosity, 1, L" Decoder created, starting...");
  {
    // The lock covers only the publishing of the pointer. Holding it through the apply below would
    // keep getProgress and cancel waiting until the decode had ended.
    std::lock_guard<std::mutex> lock(pvt_engineLock);
    pvt_currentEngine = engine.get();
  }
  // The engine gets the diff path without its extension, the same form of base path that encode
  // passes to makeWithMethod.
  const int result = sum ? engine->applyWithMethod(pvt_sourcePath, pvt_targetPath, RemoveExtension(pvt_diffPath), *sum)
                         : engine->applyWithMethod(pvt_sourcePath, pvt_targetPath, RemoveExtension(pvt_diffPath));
  if (result != RESULT_SUCCESS) pvt_failureReason = engine->getFailureReason();
  if (result == RESULT_SUCCESS)
    Say(verbosity, 0, L"Decoding finished successfully in " + std::to_wstring(engine->getElapsedTime()) + L"  ms");
  else
    Say(verbosity, 0, L"Decoding failed with error code :" + std::to_wstring(result));
  {
    // The pointer must be null before the engine is released below, or a cancel from another
    // thread could reach a destroyed object.
    std::lock_guard<std::mutex> lock(pvt_engineLock);
    pvt_currentEngine = nullptr;
  }
  engine.reset();
  Say(verbosity, 0, L" Decoding process finished.");
  return result;
}

int pnxdiffobj::decodeDefault(const wchar_t* source, const wchar_t* target, const wchar_t* diff) {
  return decode(source, target, diff, 0);
}

int pnxdiffobj::decodeNeeds(const wchar_t* source, const wchar_t* diff, DecodeNeeds* needs) const {
  if (!needs || needs->size != sizeof(DecodeNeeds)) return RESULT_BAD_SYNTAX;
  const std::wstring diffPath = Text(diff);
  const std::wstring extension = GetExtension(diffPath);
  if (extension.empty()) return RESULT_UNKNOWN_METHOD;
  if (extension == kFullCopyExtension) {
    // Moved into place: it needs no memory, and is the rebuilt file itself.
    needs->memory = 0;
    needs->resultSize = static_cast<std::uint64_t>(GetFileSize(diffPath));
    needs->resultKnown = 1;
    return RESULT_SUCCESS;
  }
  std::unique_ptr<BaseWrapper> engine = CreateWrapperByMethod(extension, pvt_EngineFolder());
  if (!engine) return RESULT_UNKNOWN_METHOD;
  if (!engine->isLoaded()) return engine->getLoadError();
  // The engine fills a local copy, so the caller's structure changes only on success.
  DecodeNeeds found{sizeof(DecodeNeeds), 0, 0, 0};
  const int result = engine->decodeNeeds(Text(source), diffPath, found);
  if (result == RESULT_SUCCESS) *needs = found;
  return result;
}

bool pnxdiffobj::getProgress(int* percent) {
  // Held through the call into the engine, so the decode cannot release it meanwhile. Outside an
  // engine's apply the result is false and percent is left alone.
  std::lock_guard<std::mutex> lock(pvt_engineLock);
  if (!pvt_currentEngine) return false;
  if (percent) *percent = pvt_currentEngine->getProgress();
  return true;
}

// Without a current engine this does nothing, and the request is not remembered for a later
// decode.
void pnxdiffobj::cancel() {
  std::lock_guard<std::mutex> lock(pvt_engineLock);
  if (pvt_currentEngine) pvt_currentEngine->cancel();
}

// Meant to be called twice: a null buffer gives the length needed, terminator included, and the
// second call fills the buffer. "IO error" asks for 9; with a length of only 3 the buffer gets
// "IO" and the terminator.
void pnxdiffobj::getErrorText(int code, wchar_t* buffer, int* length) {
  if (!length) return;
  const std::wstring text = ResultText(code, pvt_sourcePath, pvt_targetPath, pvt_diffPath);
  if (!buffer) {
    *length = static_cast<int>(text.size()) + 1;
    return;
  }
  if (*length <= 0) return;
  // Never beyond the buffer the caller sized, even when it is too short.
  const std::size_t room = static_cast<std::size_t>(*length) - 1;
  const std::size_t n = text.size() < room ? text.size() : room;
  text.copy(buffer, n);
  buffer[n] = L'\0';
}

}  // namespace pnxdiff
