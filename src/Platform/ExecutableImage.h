#pragma once
// Whether a file is a program the system can start, found out without starting it:
// a regular file this user may run, either an ELF image of this machine's class whose
// headers and loadable segments lie whole inside the file, or a script whose "#!"
// line names a program this user may run. A truncated copy or one of zero bytes fails.
#include <string>

namespace qx::platform {

// Empty when the file is such a program; else what is wrong with it, in words.
std::string ExecutableImageProblem(const std::wstring& path);

// The same for a module to load (a shared library): a regular file that is an ELF
// image of this machine's class, whole as above; it need not be runnable. A module
// whose segments reach past its end would load, and fault at the first touch there.
std::string LoadableImageProblem(const std::wstring& path);

}  // namespace qx::platform
