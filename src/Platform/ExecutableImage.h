#pragma once
// Whether a file is a program the system can start, found out without starting it:
// a regular file this user may run, either an ELF image of this machine's class whose
// headers and loadable segments lie whole inside the file, or a script whose "#!"
// line names a program this user may run. A truncated copy or one of zero bytes fails.
#include <string>

namespace qx::platform {

// Empty when the file is such a program; else what is wrong with it, in words.
std::string ExecutableImageProblem(const std::wstring& path);

}  // namespace qx::platform
