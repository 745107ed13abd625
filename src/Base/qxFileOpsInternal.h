#pragma once
// What the file and folder operations share and nobody else needs.
#include <cstdint>
#include <functional>

#include "Base/qxFileOps.h"

namespace qx::utils::fileops {

// The path with every trailing slash and backslash removed.
String Strip(const wchar_t* path);
// The text before the last slash or backslash; empty when there is none.
String FolderOf(const String& path);
// The text after the last slash or backslash.
String NameOf(const String& path);
String Join(const String& folder, const String& name);

// A completion report; true (go on) without a callback.
bool Report(const SYS_FILE_CALLBACK& callback, SYS_FILE_OPERATION operation, const wchar_t* source,
            const wchar_t* destination);

// The system error an exception carries; 0 for one that carries none.
std::uint32_t ErrorOf(const Exception& e);
bool IsNotFound(std::uint32_t error);

// Tells the retry observer, if one is installed, that an attempt is tried again.
void NotifyRetry();

// What a retry loop does with a failure it does not try again.
enum class OnFailure { Retry, Rethrow, Return, LogAndReturn };

// Runs the attempt up to 6 times, 1 s apart; before each retry it logs
// "<head>, what=..., msg=... ... retrying in 1 sec (retry n of 5)" and marks the
// statistics phase interrupted. A failure with a not-found error is handled as
// whenNotFound says, the sixth failure as whenLast says (LogAndReturn: "... Giving up!").
void RetryLoop(const String& head, const std::function<void()>& attempt, OnFailure whenNotFound,
               OnFailure whenLast);

}  // namespace qx::utils::fileops
