// The proof a staged program file gives before it replaces the one in use: real
// programs and broken copies of them in a temporary folder.
#include "Base/StagedProgramProof.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <string>

#include "Support/TempDir.h"

namespace {

using qx::String;
using qx::utils::StagedProgramProof;
namespace fs = std::filesystem;

constexpr const char* kProgram = "/bin/true";

std::string ReadAll(const fs::path& path) {
  std::string bytes;
  if (FILE* file = std::fopen(path.c_str(), "rb")) {
    char buffer[65536];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;) bytes.append(buffer, got);
    std::fclose(file);
  }
  return bytes;
}

class StagedProgramProofTest : public ::testing::Test {
 protected:
  // A file of the bytes, runnable unless told.
  std::wstring Make(const std::string& name, const std::string& bytes, bool runnable = true) const {
    const std::wstring path = dir.WriteFile(name, bytes);
    fs::permissions(dir.Path() / name, runnable ? fs::perms::owner_all : fs::perms::owner_read | fs::perms::owner_write,
                    fs::perm_options::replace);
    return path;
  }
  static std::string Program() { return ReadAll(kProgram); }

  qx::test::TempDir dir;
};

// The damaged launchers a self-update can bring, and what each proof says of them.
TEST_F(StagedProgramProofTest, AProgramThatCannotRunOrAnswerIsRefusedWithTheReason) {
  struct Case {
    const char* name;
    std::string bytes;
    bool runnable;
    const wchar_t* usage;      // what the usage proof says; empty: proven
    const wchar_t* startable;  // what the start proof says
  };
  const std::string program = Program();
  ASSERT_GT(program.size(), 1000u);
  const Case cases[] = {
      {"a whole program", program, true, L"", L""},
      {"half its size", program.substr(0, program.size() / 2), true, L"truncated", L"truncated"},
      {"zero bytes", "", true, L"empty", L"empty"},
      {"run bit missing", program, false, L"not runnable", L"not runnable"},
      {"exits 127 at once", "#!/bin/sh\necho broken >&2\nexit 127\n", true,
       L"ended with status 127 when asked -h: broken", L""},
      {"killed by a signal", "#!/bin/sh\nkill -9 $$\n", true, L"ended by signal 9", L""},
      {"neither program nor script", "MZ\x90\x00 not for this system", true, L"neither an ELF image nor a script",
       L"neither an ELF image nor a script"},
      {"a script whose interpreter is missing", "#!/nonexistent/sh\nexit 0\n", true, L"its interpreter",
       L"its interpreter"},
      {"a script that answers", "#!/bin/sh\nexit 0\n", true, L"", L""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::wstring path = Make("staged", c.bytes, c.runnable);
    const String usage = StagedProgramProof::AnswersUsage().Problem(path);
    const String startable = StagedProgramProof::Startable().Problem(path);
    if (*c.usage == L'\0') {
      EXPECT_EQ(usage, String()) << usage.ToUtf8();
    } else {
      EXPECT_NE(usage.find(c.usage), String::npos) << usage.ToUtf8();
    }
    if (*c.startable == L'\0') {
      EXPECT_EQ(startable, String()) << startable.ToUtf8();
    } else {
      EXPECT_NE(startable.find(c.startable), String::npos) << startable.ToUtf8();
    }
  }
}

// One that never ends is ended at the deadline; whatever it started with exec goes with it.
TEST_F(StagedProgramProofTest, AProgramThatNeverAnswersIsEndedAtTheDeadline) {
  const std::wstring path = Make("staged", "#!/bin/sh\nexec sleep 600\n");
  const String problem = StagedProgramProof::AnswersUsage(200).Problem(path);
  EXPECT_NE(problem.find(L"gave no answer to -h within 1 s"), String::npos) << problem.ToUtf8();
}

TEST_F(StagedProgramProofTest, AListedFileMustHaveItsSizeAndSum) {
  const std::string program = Program();
  const std::wstring path = Make("staged", program);
  const auto sum = static_cast<std::uint32_t>(
      adler32(adler32(0, nullptr, 0), reinterpret_cast<const Bytef*>(program.data()), static_cast<uInt>(program.size())));
  struct Case {
    std::uint64_t size;
    std::uint32_t sum;
    const wchar_t* problem;
  };
  for (const Case& c : {Case{program.size(), sum, L""}, Case{program.size() + 1, sum, L"bytes where its check list has"},
                        Case{program.size(), sum ^ 1u, L"checksum"}}) {
    const String problem = StagedProgramProof::Startable().Listed(c.size, c.sum).Problem(path);
    if (*c.problem == L'\0') {
      EXPECT_EQ(problem, String()) << problem.ToUtf8();
    } else {
      EXPECT_NE(problem.find(c.problem), String::npos) << problem.ToUtf8();
    }
  }
  EXPECT_EQ(StagedProgramProof::Startable().Listed(1, 1).Problem(dir.Wide("missing")), String(L"missing"));
  // Only what the list says: the bytes need not be a program.
  EXPECT_EQ(StagedProgramProof::AsListed(3, 0x024d0127).Problem(dir.WriteFile("text", "abc")), String());
}

// A staged file that fails its proof is set aside under one name, an older one replaced;
// one that passes stays staged for its swap.
TEST_F(StagedProgramProofTest, AFailedStagedFileIsSetAsideAndThePathKeepsItsFile) {
  Make("program", "the one in use");
  const std::wstring target = dir.Wide("program");
  for (const char* bytes : {"", "#!/bin/sh\nexit 3\n"}) {
    Make("program.update", bytes);
    EXPECT_FALSE(qx::utils::ProveStagedFile(target, StagedProgramProof::AnswersUsage()));
    EXPECT_FALSE(fs::exists(dir.Path() / "program.update"));
    EXPECT_EQ(dir.ReadFile("program.update.bad"), bytes);
    EXPECT_EQ(dir.ReadFile("program"), "the one in use");
  }
  Make("program.update", Program());
  EXPECT_TRUE(qx::utils::ProveStagedFile(target, StagedProgramProof::AnswersUsage()));
  EXPECT_TRUE(dir.ReadFile("program.update") == Program());
}

}  // namespace
