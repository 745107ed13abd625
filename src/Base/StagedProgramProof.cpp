/*
 * Tests a staged file before it replaces the one in use and tells in words why it fails; an empty
 * string means it passed. A factory picks the kind of proof, and Listed can add a size and
 * checksum to it. Problem runs the listed check first and then the one for the kind;
 * ProveStagedFile applies it to the ".update" file and sets a failing one aside.
 */
#include "Base/StagedProgramProof.h"

#include "Base/qxAlert.h"
#include "Base/qxChecksum.h"
#include "Base/qxFileOps.h"
#include "Base/qxLog.h"
#include "Base/qxSystem.h"
#include "Base/qxTextHelpers.h"
#include "Platform/ChildProcess.h"
#include "Platform/DynamicLibrary.h"
#include "Platform/Errors.h"
#include "Platform/ExecutableImage.h"
#include "Platform/Text.h"

namespace qx::utils {
namespace {

// What a failing program says is kept to its first line, and that short.
constexpr std::size_t kLongestSaidLine = 200;

// Without a newline find gives npos and substr keeps the whole text. The cut to 200 counts bytes,
// before the conversion to wide characters.
String FirstLine(const std::string& said) {
  std::string line = said.substr(0, said.find('\n'));
  if (line.size() > kLongestSaidLine) line.resize(kLongestSaidLine);
  return String(platform::FromSystemBytes(line));
}

// What is set aside is kept for a look, under one name: an older one goes.
void SetAsideStagedFile(const String& staged) {
  const String aside = staged + L".bad";
  try {
    RenameFileSafe(staged.c_str(), aside.c_str());
    Log(LOG_WARNING, String::Format(L"The staged file '%s' is kept as '%s'", staged, aside));
  } catch (const Exception& e) {
    // Left where it is, it is proved again, and refused again, by the next one that finds it.
    Log(LOG_ERROR, String::Format(L"%s: %s", e.GetName(), e.GetDetail()));
  }
}

// A path without a slash is its own file name.
String FileName(const String& path) {
  const std::size_t slash = path.rfind(L'/');
  return slash == String::npos ? path : String(path.substr(slash + 1));
}

}  // namespace

StagedProgramProof StagedProgramProof::AnswersUsage(std::uint32_t deadlineMs) {
  StagedProgramProof proof(Kind::AnswersUsage);
  proof.pvt_deadlineMs = deadlineMs;
  return proof;
}

StagedProgramProof StagedProgramProof::Startable() { return StagedProgramProof(Kind::Startable); }

StagedProgramProof StagedProgramProof::Loads(std::vector<std::string> entries, std::string versionEntry) {
  StagedProgramProof proof(Kind::Loads);
  proof.pvt_entries = std::move(entries);
  proof.pvt_versionEntry = std::move(versionEntry);
  return proof;
}

StagedProgramProof StagedProgramProof::AsListed(std::uint64_t size, std::uint32_t adler32) {
  StagedProgramProof proof(Kind::AsListed);
  // The listed data is the whole proof here: Problem adds no further check for this kind.
  proof.Listed(size, adler32);
  return proof;
}

StagedProgramProof& StagedProgramProof::Listed(std::uint64_t size, std::uint32_t adler32) {
  pvt_listed = ListedFile{size, adler32};
  return *this;
}

String StagedProgramProof::Problem(const String& path) const {
  // The listed check comes first, so a file with the wrong size or sum is never started or loaded.
  String problem = pvt_ListedProblem(path);
  if (!problem.empty()) return problem;
  switch (pvt_kind) {
    case Kind::AnswersUsage:
      // What cannot start at all is told as such, not as a failed exec.
      problem = String(platform::FromSystemBytes(platform::ExecutableImageProblem(path)));
      return problem.empty() ? pvt_UsageProblem(path) : problem;
    case Kind::Startable:
      return String(platform::FromSystemBytes(platform::ExecutableImageProblem(path)));
    case Kind::Loads:
      return pvt_LoadProblem(path);
    case Kind::AsListed:
      return String();
  }
  return String();
}

String StagedProgramProof::pvt_ListedProblem(const String& path) const {
  if (!pvt_listed) return String();
  bool exists = false;
  const std::uint64_t size = SysGetFileSize(path.c_str(), &exists);
  // The flag tells a missing file from one of 0 bytes.
  if (!exists) return L"missing";
  // The size is compared first, as a mismatch spares reading the whole file for its sum.
  if (size != pvt_listed->size) {
    return String::Format(L"%llu bytes where its check list has %llu", static_cast<unsigned long long>(size),
                          static_cast<unsigned long long>(pvt_listed->size));
  }
  const FileChecksum sum = GetFileChecksum(path.c_str(), CHECKSUM_ADLER32, kGameFileChecksumChunkMiB);
  if (!sum.Ok()) return L"cannot be read";
  if (sum.value != pvt_listed->adler32) {
    return String::Format(L"checksum %08x where its check list has %08x", sum.value, pvt_listed->adler32);
  }
  return String();
}

// The program gets its bare file name as the first argument and -h as the second. Starting, ending
// in time and the status are checked in this order, since the status means something only once the
// program has ended.
String StagedProgramProof::pvt_UsageProblem(const String& path) const {
  // No descriptor of this process reaches it: it must not hold the folder's lock.
  const platform::ChildProcess::Outcome outcome =
      platform::ChildProcess::RunWithin(path, {FileName(path), L"-h"}, pvt_deadlineMs);
  if (!outcome.started) return String(L"cannot be started: ") + GetSystemErrorText(platform::GetLastError());
  // Rounded up to whole seconds: 1500 ms is told as 2 s, 5000 ms as 5 s.
  if (!outcome.ended) return String::Format(L"gave no answer to -h within %u s", (pvt_deadlineMs + 999) / 1000);
  const int status = outcome.exitCode;
  if (status == 0) return String();
  // By shell convention a status above 128 stands for 128 plus the signal, so 139 is told as
  // signal 11.
  String problem = status > 128 ? String::Format(L"ended by signal %d when asked -h", status - 128)
                                : String::Format(L"ended with status %d when asked -h", status);
  const String line = FirstLine(outcome.errorOutput);
  if (!line.empty()) problem += String(L": ") + line;
  return problem;
}

String StagedProgramProof::pvt_LoadProblem(const String& path) const {
  // Before the load: a truncated module may load, and fault when its code is reached.
  const String image(platform::FromSystemBytes(platform::LoadableImageProblem(path)));
  if (!image.empty()) return image;
  platform::DynamicLibrary library = platform::DynamicLibrary::Load(path);
  if (!library.IsLoaded()) return String(L"cannot be loaded: ") + String(library.ErrorText());
  for (const std::string& entry : pvt_entries) {
    if (library.Symbol(entry.c_str()) == nullptr) {
      return String(L"lacks its entry ") + String(platform::FromSystemBytes(entry));
    }
  }
  // Without a version entry the proof ends here, and none of the entries looked up has been
  // called.
  if (pvt_versionEntry.empty()) return String();
  using VersionFn = int (*)();
  const auto version = reinterpret_cast<VersionFn>(library.Symbol(pvt_versionEntry.c_str()));
  if (version == nullptr) return String(L"lacks its entry ") + String(platform::FromSystemBytes(pvt_versionEntry));
  // Only a negative version is refused; 0 passes.
  if (version() < 0) return L"answers no version";
  return String();
}

bool ProveStagedFile(const String& path, const StagedProgramProof& proof) {
  const String staged = path + L".update";
  const String problem = proof.Problem(staged);
  if (problem.empty()) return true;
  // The reason is logged before the rename, and the answer is false even when the rename fails
  // with an Exception.
  LogAndSay(LOG_ERROR, String::Format(L"The staged file '%s' does not replace '%s': %s", staged, path, problem));
  SetAsideStagedFile(staged);
  return false;
}

}  // namespace qx::utils
