/*
 * Splits the result field of an exit-code word into a status in hundreds and an error below 100,
 * and words both for the log. A result of 403 gives status 400 and error 3.
 */
#include "Base/CheckUpdatesExitCode.h"

#include <algorithm>

#include "Base/ExitCode.h"

std::uint32_t CheckUpdatesExitCode::GetStatus(std::uint32_t word) {
  const std::uint32_t result = ExitCode::GetResult(word);
  // Results of 500 and above count as 400: 512 becomes 500, then 400, while GetError still gives
  // 12.
  return std::min<std::uint32_t>(result - result % 100u, 400u);
}

std::uint32_t CheckUpdatesExitCode::GetError(std::uint32_t word) { return ExitCode::GetResult(word) % 100u; }

qx::String CheckUpdatesExitCode::StatusText(std::uint32_t status) {
  switch (status) {
    case 100: return L"up to date";
    case 200: return L"updates exist";
    case 300: return L"check interrupted";
    case 400: return L"check failed";
    default: return L"undefined";
  }
}

qx::String CheckUpdatesExitCode::ErrorText(std::uint32_t error) { return error == 0 ? L"undefined" : L"unknown"; }

qx::String CheckUpdatesExitCode::Describe(std::uint32_t word) {
  const std::uint32_t status = GetStatus(word);
  const std::uint32_t error = GetError(word);
  qx::String text = qx::String::Format(L"Exit status: %s.", StatusText(status));
  // The error is told only for a failed check; for a result of 207 the 7 shows only within the hex
  // code.
  if (status == 400 && error != 0) text += qx::String::Format(L" Error(%d): %s.", error, ErrorText(error));
  text += qx::String::Format(L" Code: 0x%08lx", word);
  return text;
}
