#pragma once
// The xdelta3 engine (VCDIFF). Debian ships xdelta3 as a program only, so each
// apply or make runs it as a child process with a fixed argument vector; cancel
// ends the child, and progress follows the bytes the child has read.
#include <cstdint>
#include <string>
#include <vector>

#include "Diff/Library/BaseWrapper.h"

namespace pnxdiff {

class xDeltaWrapper : public BaseWrapper {
 public:
  // sourceWindow: xdelta3's source-window option, for example "-B67108864".
  xDeltaWrapper(std::string sourceWindow, std::wstring methodName);

  std::wstring getMethodName() const override;
  int apply(const std::wstring& source, const std::wstring& target, const std::wstring& diff,
            const std::wstring& extra) override;
  int make(const std::wstring& source, const std::wstring& target, const std::wstring& diff,
           const std::wstring& extra) override;
  // The source window (at most the source), the input window and the largest
  // target window the diff's windows declare; the rebuilt file is what they declare
  // together.
  int decodeNeeds(const std::wstring& source, const std::wstring& diff, DecodeNeeds& needs) override;
  int getProgress() const override;
  int translateResult(int result) const override;

 private:
  std::int64_t pvt_decodeCounter = 0;
  std::int64_t pvt_encodeCounter = 0;
  std::int64_t pvt_total = 0;
  std::string pvt_sourceWindow;
  std::wstring pvt_methodName;
};

// xdelta3's code for input it cannot decode.
inline constexpr int kXdeltaInvalidInput = -17712;
// Ours: the run wrote more than its limit allowed, and was ended.
inline constexpr int kXdeltaBeyondDeclared = -17800;

// A file that a run writes, and the most it may hold.
struct OutputLimit {
  std::wstring path;
  std::uint64_t bytes = 0;
};

// Runs xdelta3 with args, a vector whose first entry stands for the program and
// whose three "1" placeholders at the end take the three paths in order. Polls
// *cancel while it runs and ends the child when it turns 1; *counter follows the
// bytes the child has read. With a limit, the child is ended as soon as its output
// file is seen holding more (kXdeltaBeyondDeclared). Returns 0,
// kXdeltaInvalidInput, kXdeltaBeyondDeclared, a Windows error number (112 disk
// full, 12 out of memory) or another non-zero number.
int RunXdelta3(const std::vector<std::string>& args, const int* cancel, std::int64_t* counter,
               const std::wstring& first, const std::wstring& second, const std::wstring& third,
               const OutputLimit* limit = nullptr);

// What the windows of a VCDIFF stream (RFC 3284) declare, read from their headers.
struct VcdiffTargets {
  std::uint64_t total = 0;          // the target windows' lengths added up: the rebuilt file
  std::uint64_t largestWindow = 0;  // the longest target window
  std::uint64_t windows = 0;
};
// Walks the file's header and every window header, seeking over the windows' data;
// false when the file cannot be read, is no VCDIFF stream, or a window is cut off.
bool ReadVcdiffTargets(const std::wstring& path, VcdiffTargets& targets);

// The result of a failed run, read from xdelta3's error output.
int XdeltaErrorFromOutput(const std::string& errorOutput);

}  // namespace pnxdiff
