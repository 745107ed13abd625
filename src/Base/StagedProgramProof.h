#pragma once
// What a staged program file (a new launcher, the tray companion, a module the
// launcher loads) must show before it takes the place of the one in use: a file
// that cannot run or load never replaces one that can. Each kind of file has its
// own proof; a size and Adler-32 sum from a check list can be asked for on top.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Base/qxString.h"

namespace qx::utils {

class StagedProgramProof {
 public:
  // How long a program has to answer its usage question; a working launcher takes
  // milliseconds, the rest is room for a busy machine.
  static constexpr std::uint32_t kUsageDeadlineMs = 5000;

  // A program that, started with "-h" in a child process, ends with status 0 within
  // the deadline (the launcher: its usage question touches nothing).
  static StagedProgramProof AnswersUsage(std::uint32_t deadlineMs = kUsageDeadlineMs);
  // A program others start, which cannot be asked (the tray companion): an image
  // the system can start, looked at without starting it.
  static StagedProgramProof Startable();
  // A module that loads with every symbol bound and has the entries; the version
  // entry, when named (an int function without arguments), is called and must answer.
  static StagedProgramProof Loads(std::vector<std::string> entries, std::string versionEntry = std::string());

  // A file a check list names: its size and Adler-32 sum, nothing more.
  static StagedProgramProof AsListed(std::uint64_t size, std::uint32_t adler32);
  // The file must also have this size and Adler-32 sum.
  StagedProgramProof& Listed(std::uint64_t size, std::uint32_t adler32);

  // Empty when the file at the path shows what is asked; else why it does not, in
  // words for the log ("ended with status 127", "truncated: ...").
  String Problem(const String& path) const;

 private:
  enum class Kind { AnswersUsage, Startable, Loads, AsListed };
  explicit StagedProgramProof(Kind kind) : pvt_kind(kind) {}

  String pvt_ListedProblem(const String& path) const;
  String pvt_UsageProblem(const String& path) const;
  String pvt_LoadProblem(const String& path) const;

  Kind pvt_kind;
  std::uint32_t pvt_deadlineMs = kUsageDeadlineMs;
  std::vector<std::string> pvt_entries;
  std::string pvt_versionEntry;
  struct ListedFile {
    std::uint64_t size;
    std::uint32_t adler32;
  };
  std::optional<ListedFile> pvt_listed;
};

// Whether the file staged for the path (the path followed by ".update") shows the
// proof, before it may take the path's place. One that does not is set aside as
// "<staged file>.bad", so that no later start takes it up; the log and standard
// error name it and say why: false, and the file at the path stays as it is.
bool ProveStagedFile(const String& path, const StagedProgramProof& proof);

}  // namespace qx::utils
