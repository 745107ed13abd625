#pragma once
// The one-line log text of a check-updates run's exit-code word.
#include <cstdint>

#include "Base/qxString.h"

class CheckUpdatesExitCode {
 public:
  // The status part of the result field: its hundreds, at most 400.
  static std::uint32_t GetStatus(std::uint32_t word);
  // The error part: the result field modulo 100.
  static std::uint32_t GetError(std::uint32_t word);
  static qx::String StatusText(std::uint32_t status);
  static qx::String ErrorText(std::uint32_t error);
  // "Exit status: %s.[ Error(%d): %s.] Code: 0x%08lx"
  static qx::String Describe(std::uint32_t word);
};
